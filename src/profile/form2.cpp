#include "form2.h"

#include "commandlabel.h"
#include "lifetime.h"
#include "look.h"
#include "messagebox.h"
#include "profilefile.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>

#include <limits>

namespace {

QLabel *makeCaption(const QString &text, const char *name, QRect geometry, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFont(UiFont());
    SetTextColor(label, Colors::DarkBlue);
    // Grows to its text, as a self-sizing caption does, where the installed
    // sans is a little wider than the one the layout was made for.
    label->resize(qMax(label->width(), label->sizeHint().width()), label->height());
    return label;
}

QLineEdit *makeBox(const char *name, QRect geometry, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setFont(UiFont());
    box->setMaxLength(std::numeric_limits<int>::max());
    return box;
}

CommandLabel *makeCommand(const QString &text, const char *name, QRect geometry, QWidget *parent)
{
    auto *label = new CommandLabel(text, Colors::DarkGrey, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

// Boxes come up without a parent: a window destroyed at program end while
// its box is open must not take the box with it.
void showBox(MessageIcon icon, const QString &title, const QString &text)
{
    ShowMessage(nullptr, icon, title, text);
}

} // namespace

Form2::Form2(const QString &folder, QWidget *mainWindow)
    : QWidget(nullptr)
    , m_folder(folder)
    , m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("Form2"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A tool window has no taskbar button and stays up while the main
    // window is hidden in the tray; only the close box is in the title bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Профайл пользователя Telvoro"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/form2-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/form2.png"), QSize(32, 32));
    setWindowIcon(icon);
    setFixedSize(Twips(4515), Twips(2895));
    setFont(UiFont());

    Frame1 = new QGroupBox(QStringLiteral("Ваши персональные данные"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(TwipsRect(60, 120, 4395, 2655));
    Frame1->setFont(UiFont(8.25, true));

    // The rows run surname, first name, …; the box names follow the lines of
    // the file, so Text1 (line 1, the first name) is the second row.
    Label2 = makeCaption(QStringLiteral("Фамилия"), "Label2", TwipsRect(120, 420, 735, 195), Frame1);
    Text2 = makeBox("Text2", TwipsRect(1860, 360, 2415, 315), Frame1);
    Label1 = makeCaption(QStringLiteral("Имя"), "Label1", TwipsRect(120, 780, 330, 195), Frame1);
    Text1 = makeBox("Text1", TwipsRect(1860, 720, 2415, 315), Frame1);
    Label3 = makeCaption(QStringLiteral("Отчество"), "Label3", TwipsRect(120, 1140, 705, 195), Frame1);
    Text3 = makeBox("Text3", TwipsRect(1860, 1080, 2415, 315), Frame1);
    Label4 = makeCaption(QStringLiteral("E-mail"), "Label4", TwipsRect(120, 1500, 420, 195), Frame1);
    Text4 = makeBox("Text4", TwipsRect(1860, 1440, 2415, 315), Frame1);
    Label5 = makeCaption(QStringLiteral("Сотовый телефон"), "Label5", TwipsRect(120, 1860, 1350, 195), Frame1);
    Text5 = makeBox("Text5", TwipsRect(1860, 1800, 2415, 315), Frame1);
    Label6 = makeCommand(QStringLiteral("внести изменения"), "Label6", TwipsRect(120, 2280, 1995, 255), Frame1);
    Label7 = makeCommand(QStringLiteral("закрыть форму"), "Label7", TwipsRect(2280, 2280, 1995, 255), Frame1);

    setTabOrder(Text2, Text1);
    setTabOrder(Text1, Text3);
    setTabOrder(Text3, Text4);
    setTabOrder(Text4, Text5);
    Text2->setFocus();

    connect(Label6, &CommandLabel::clicked, this, &Form2::Label6_Click);
    connect(Label7, &CommandLabel::clicked, this, &Form2::Label7_Click);
}

Form2::~Form2() = default;

bool Form2::Form_Load()
{
    QPointer<Form2> self(this);
    // A copy: the program may end, destroying this window, while a box is up.
    const QString folder = m_folder;
    const ProfileReadResult result = LoadProfile(folder, [](const QString &title, const QString &text) {
        showBox(MessageIcon::Information, title, text);
    });
    if (!self || AppLifetime::isShuttingDown())
        return false;

    if (!result.usable()) {
        // The boxes stay empty and the save is refused, so that a file that
        // could not be read is never replaced by empty fields.
        m_loaded = false;
        showBox(MessageIcon::Critical, QStringLiteral("Ошибка чтения профайла"),
                MessageLines({QStringLiteral("Профайл не удалось прочитать."), result.error,
                              QStringLiteral("Поля оставлены пустыми, сохранение отключено: файл останется как есть.")}));
        return bool(self);
    }

    // A short file shows the lines it has; a save writes all five.
    m_loaded = true;
    Text1->setText(result.profile.FirstName);
    Text2->setText(result.profile.LastName);
    Text3->setText(result.profile.Patronymic);
    Text4->setText(result.profile.Email);
    Text5->setText(result.profile.MobilePhone);
    return true;
}

void Form2::Label6_Click()
{
    if (!m_loaded) {
        showBox(MessageIcon::Critical, QStringLiteral("Ошибка сохранения профайла"),
                MessageLines({QStringLiteral("Изменения не внесены: при открытии окна профайл не удалось прочитать."),
                              QStringLiteral("Файл остался без изменений.")}));
        return;
    }
    const UserProfile profile{Text1->text(), Text2->text(), Text3->text(), Text4->text(), Text5->text()};
    // A field the file cannot hold is refused before anything is written;
    // on any failure the boxes keep their texts and no success is shown.
    const SaveResult saved = WriteProfile(m_folder, profile);
    if (!saved) {
        showBox(MessageIcon::Critical, QStringLiteral("Ошибка сохранения профайла"), saved.error);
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
    // A repaint neither shows nor hides the main window, so it is harmless
    // while that window is hidden in the tray.
    if (m_mainWindow)
        m_mainWindow->update();
    QWidget::closeEvent(event);
}
