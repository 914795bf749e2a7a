#include "addressbook/form4.h"

#include "gui/commandlabel.h"
#include "gui/dialogparts.h"
#include "gui/look.h"
#include "gui/messagebox.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace telvoro {

Form4::Form4(const QString &folder)
    : QWidget(nullptr)
    , m_folder(folder)
{
    SetUpDialogWindow(this, Form4Names::Window, QStringLiteral("Адресная книга"), QStringLiteral("form4"), 4155, 2475);
    setFont(UiFont());

    Frame1 = new FrameBox(QStringLiteral("Добавление абонента"), this);
    Frame1->setObjectName(QLatin1String(Form4Names::Frame));
    Frame1->setGeometry(TwipsRect(60, 120, 4035, 2295));
    Frame1->setFont(UiFont(8.25, true));

    // Captions sit 60 twips below the top of their box.
    Label1 = MakeCaption(QStringLiteral("Имя"), Form4Names::FirstNameCaption, TwipsRect(120, 420, 330, 195), UiFont(),
                         Frame1);
    Text1 = MakeTextBox(Form4Names::FirstName, TwipsRect(1680, 360, 2235, 315), Frame1);
    Label2 = MakeCaption(QStringLiteral("Фамилия"), Form4Names::LastNameCaption, TwipsRect(120, 780, 735, 195),
                         UiFont(), Frame1);
    Text2 = MakeTextBox(Form4Names::LastName, TwipsRect(1680, 720, 2235, 315), Frame1);
    Label3 = MakeCaption(QStringLiteral("Сотовый телефон"), Form4Names::MobilePhoneCaption,
                         TwipsRect(120, 1140, 1350, 195), UiFont(), Frame1);
    Text3 = MakeTextBox(Form4Names::MobilePhone, TwipsRect(1680, 1080, 2235, 315), Frame1);
    Label4 = MakeCaption(QStringLiteral("E-mail адрес"), Form4Names::EmailCaption, TwipsRect(120, 1500, 915, 195),
                         UiFont(), Frame1);
    Text4 = MakeTextBox(Form4Names::Email, TwipsRect(1680, 1440, 2235, 315), Frame1);
    Label5 = MakeCommand(QStringLiteral("добавить абонента"), Form4Names::Add, TwipsRect(120, 1920, 1815, 255), Frame1);
    Label7 = MakeCommand(QStringLiteral("закрыть форму"), Form4Names::Close, TwipsRect(2100, 1920, 1815, 255), Frame1);

    // Screen readers name each box by its caption.
    Label1->setBuddy(Text1);
    Label2->setBuddy(Text2);
    Label3->setBuddy(Text3);
    Label4->setBuddy(Text4);

    // Top to bottom, then left to right.
    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Text4);
    setTabOrder(Text4, Label5);
    setTabOrder(Label5, Label7);
    Text1->setFocus();
    CloseOnEscape(this, Label7);

    connect(Label5, &CommandLabel::clicked, this, &Form4::Label5_Click);
    connect(Label7, &CommandLabel::clicked, this, &Form4::Label7_Click);
}

Form4::~Form4() = default;

void Form4::Label5_Click()
{
    const QString title = QStringLiteral("Ошибка добавления абонента.");
    const AddressBookEntry entry{Text1->text(), Text2->text(), Text3->text(), Text4->text()};
    // Only an empty text counts as empty: a box of spaces is filled. The
    // e-mail address may be left out.
    if (entry.FirstName.isEmpty() || entry.LastName.isEmpty() || entry.MobilePhone.isEmpty()) {
        ShowMessage(this, MessageIcon::Critical, title, QStringLiteral("Заполните все поля!"));
        return;
    }

    // A field the file cannot hold is refused before anything is written;
    // on any failure the boxes keep their texts so nothing typed is lost.
    const SaveResult added = AppendAddressBookEntry(m_folder, entry);
    if (!added) {
        ShowMessage(this, MessageIcon::Critical, title, added.error);
        return;
    }

    QPointer<Form4> self(this);
    emit entryAdded(entry, added);
    ShowMessage(this, MessageIcon::Information, QStringLiteral("Запись данных"),
                QStringLiteral("Абонент в адресную книгу успешно добавлен."));
    if (!self)
        return;  // the program ended while the box was up
    Text1->clear();
    Text2->clear();
    Text3->clear();
    Text4->clear();
    Text1->setFocus();  // ready for the next subscriber
}

void Form4::Label7_Click()
{
    close();
}

void Form4::closeEvent(QCloseEvent *event)
{
    QPointer<Form4> self(this);
    emit addressBookRequested();
    if (self)
        QWidget::closeEvent(event);
}

}  // namespace telvoro
