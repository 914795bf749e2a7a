#include "profile/form2.h"

#include "core/lifetime.h"
#include "gui/commandlabel.h"
#include "gui/dialogparts.h"
#include "gui/longtext.h"
#include "gui/look.h"
#include "gui/messagebox.h"
#include "profile/profilefile.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace telvoro {

Form2::Form2(const QString &folder)
    : QWidget(nullptr)
    , m_folder(folder)
{
    SetUpDialogWindow(this, Form2Names::Window, QStringLiteral("Профайл пользователя Telvoro"), QStringLiteral("form2"),
                      4515, 2895);
    setFont(UiFont());

    Frame1 = new FrameBox(QStringLiteral("Ваши персональные данные"), this);
    Frame1->setObjectName(QLatin1String(Form2Names::Frame));
    Frame1->setGeometry(TwipsRect(60, 120, 4395, 2655));
    Frame1->setFont(UiFont(8.25, true));

    // The rows run surname, first name, …; the box names follow the lines of
    // the file, so Text1 (line 1, the first name) is the second row.
    Label2 = MakeCaption(QStringLiteral("Фамилия"), Form2Names::LastNameCaption, TwipsRect(120, 420, 735, 195),
                         UiFont(), Frame1);
    Text2 = MakeTextBox(Form2Names::LastName, TwipsRect(1860, 360, 2415, 315), Frame1);
    Label1 = MakeCaption(QStringLiteral("Имя"), Form2Names::FirstNameCaption, TwipsRect(120, 780, 330, 195), UiFont(),
                         Frame1);
    Text1 = MakeTextBox(Form2Names::FirstName, TwipsRect(1860, 720, 2415, 315), Frame1);
    Label3 = MakeCaption(QStringLiteral("Отчество"), Form2Names::PatronymicCaption, TwipsRect(120, 1140, 705, 195),
                         UiFont(), Frame1);
    Text3 = MakeTextBox(Form2Names::Patronymic, TwipsRect(1860, 1080, 2415, 315), Frame1);
    Label4 = MakeCaption(QStringLiteral("E-mail"), Form2Names::EmailCaption, TwipsRect(120, 1500, 420, 195), UiFont(),
                         Frame1);
    Text4 = MakeTextBox(Form2Names::Email, TwipsRect(1860, 1440, 2415, 315), Frame1);
    Label5 = MakeCaption(QStringLiteral("Сотовый телефон"), Form2Names::MobilePhoneCaption,
                         TwipsRect(120, 1860, 1350, 195), UiFont(), Frame1);
    Text5 = MakeTextBox(Form2Names::MobilePhone, TwipsRect(1860, 1800, 2415, 315), Frame1);
    Label6 = MakeCommand(QStringLiteral("внести изменения"), Form2Names::Save, TwipsRect(120, 2280, 1995, 255), Frame1);
    Label7 = MakeCommand(QStringLiteral("закрыть форму"), Form2Names::Close, TwipsRect(2280, 2280, 1995, 255), Frame1);

    // Screen readers name each box by its caption.
    Label2->setBuddy(Text2);
    Label1->setBuddy(Text1);
    Label3->setBuddy(Text3);
    Label4->setBuddy(Text4);
    Label5->setBuddy(Text5);

    // Top to bottom, then left to right.
    setTabOrder(Text2, Text1);
    setTabOrder(Text1, Text3);
    setTabOrder(Text3, Text4);
    setTabOrder(Text4, Text5);
    setTabOrder(Text5, Label6);
    setTabOrder(Label6, Label7);
    Text2->setFocus();
    CloseOnEscape(this, Label7);

    connect(Label6, &CommandLabel::clicked, this, &Form2::Label6_Click);
    connect(Label7, &CommandLabel::clicked, this, &Form2::Label7_Click);
}

Form2::~Form2() = default;

bool Form2::Form_Load()
{
    QPointer<Form2> self(this);
    // A copy: the program may end, destroying this window, while a box is up.
    const QString folder = m_folder;
    // Boxes of the load come up before the window is on screen.
    const ProfileReadResult result = LoadProfile(folder, [](const QString &title, const QString &text) {
        ShowMessage(nullptr, MessageIcon::Information, title, text);
    });
    if (!self || AppLifetime::isShuttingDown())
        return false;

    if (!result.usable()) {
        // The boxes stay empty and the save is refused, so that a file that
        // could not be read is never replaced by empty fields.
        m_loaded = false;
        ShowMessage(
            nullptr, MessageIcon::Critical, QStringLiteral("Ошибка чтения профайла"),
            MessageLines({QStringLiteral("Профайл не удалось прочитать."), result.error,
                          QStringLiteral("Поля оставлены пустыми, сохранение отключено: файл останется как есть.")}));
        return bool(self);
    }

    // A short file shows the lines it has; a save writes all five.
    m_loaded = true;
    SetFieldText(Text1, result.profile.FirstName);
    SetFieldText(Text2, result.profile.LastName);
    SetFieldText(Text3, result.profile.Patronymic);
    SetFieldText(Text4, result.profile.Email);
    SetFieldText(Text5, result.profile.MobilePhone);
    return true;
}

void Form2::Label6_Click()
{
    if (!m_loaded) {
        ShowMessage(
            this, MessageIcon::Critical, QStringLiteral("Ошибка сохранения профайла"),
            MessageLines({QStringLiteral("Изменения не внесены: при открытии окна профайл не удалось прочитать."),
                          QStringLiteral("Файл остался без изменений.")}));
        return;
    }
    const UserProfile profile{FieldText(Text1), FieldText(Text2), FieldText(Text3), FieldText(Text4), FieldText(Text5)};
    // A field the file cannot hold is refused before anything is written;
    // on any failure the boxes keep their texts and no success is shown.
    const SaveResult saved = WriteProfile(m_folder, profile);
    if (!saved) {
        ShowMessage(this, MessageIcon::Critical, QStringLiteral("Ошибка сохранения профайла"), saved.error);
        return;
    }
    // The caption stays visible on the disabled label: a second save needs
    // the window to be opened again.
    Label6->setText(QStringLiteral("изменения внесены"));
    Label6->setEnabled(false);
}

void Form2::Label7_Click()
{
    close();
}

void Form2::closeEvent(QCloseEvent *event)
{
    emit closing();
    QWidget::closeEvent(event);
}

}  // namespace telvoro
