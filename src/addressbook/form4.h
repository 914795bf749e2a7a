#pragma once

// Control map of the add-subscriber window (design name — role — caption):
//   Form4    add-subscriber window  "Адресная книга"
//   Frame1   frame                  "Добавление абонента"
//   Label1   first-name caption     "Имя"              Text1  FirstName
//   Label2   surname caption        "Фамилия"          Text2  LastName
//   Label3   phone caption          "Сотовый телефон"  Text3  MobilePhone
//   Label4   e-mail caption         "E-mail адрес"     Text4  Email (may stay empty)
//   Label5   add command            "добавить абонента"
//   Label7   close command          "закрыть форму"

#include "addressbook/addressbookfile.h"

#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;

namespace telvoro {

// The object names of the controls above, for the constructor and the tests.
namespace Form4Names {
constexpr auto Window = "Form4";
constexpr auto Frame = "Frame1";
constexpr auto FirstNameCaption = "Label1";
constexpr auto FirstName = "Text1";
constexpr auto LastNameCaption = "Label2";
constexpr auto LastName = "Text2";
constexpr auto MobilePhoneCaption = "Label3";
constexpr auto MobilePhone = "Text3";
constexpr auto EmailCaption = "Label4";
constexpr auto Email = "Text4";
constexpr auto Add = "Label5";
constexpr auto Close = "Label7";
}  // namespace Form4Names

class CommandLabel;

// The add-subscriber window "Адресная книга": appends one subscriber per add
// to the address-book file and stays open for the next one. Closing it (its
// command or the close box) asks for the address-book window.
class Form4 : public QWidget
{
    Q_OBJECT
public:
    explicit Form4(const QString &folder);
    ~Form4() override;

signals:
    // After a successful append, so that an open address-book window shows it.
    void entryAdded(const AddressBookEntry &entry, const SaveResult &added);
    // The window is closing by its own command or close box (not when the
    // program ends and destroys it).
    void addressBookRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Label5_Click();  // добавить абонента
    void Label7_Click();  // закрыть форму

    QGroupBox *Frame1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Text2 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *Text3 = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *Text4 = nullptr;
    CommandLabel *Label5 = nullptr;
    CommandLabel *Label7 = nullptr;

    QString m_folder;
};

}  // namespace telvoro
