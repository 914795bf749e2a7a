#pragma once

// Control map of the profile window (design name — role — caption). The
// boxes are numbered by the file's lines, not by their rows on screen.
//   Form2    profile window         "Профайл пользователя Telvoro"
//   Frame1   frame                  "Ваши персональные данные"
//   Label2   surname caption        "Фамилия"          Text2  LastName (first row)
//   Label1   first-name caption     "Имя"              Text1  FirstName
//   Label3   patronymic caption     "Отчество"         Text3  Patronymic
//   Label4   e-mail caption         "E-mail"           Text4  Email
//   Label5   phone caption          "Сотовый телефон"  Text5  MobilePhone
//   Label6   save command           "внести изменения" ("изменения внесены" once saved)
//   Label7   close command          "закрыть форму"

#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;

namespace telvoro {

// The object names of the controls above, for the constructor and the tests.
namespace Form2Names {
constexpr auto Window = "Form2";
constexpr auto Frame = "Frame1";
constexpr auto LastNameCaption = "Label2";
constexpr auto LastName = "Text2";
constexpr auto FirstNameCaption = "Label1";
constexpr auto FirstName = "Text1";
constexpr auto PatronymicCaption = "Label3";
constexpr auto Patronymic = "Text3";
constexpr auto EmailCaption = "Label4";
constexpr auto Email = "Text4";
constexpr auto MobilePhoneCaption = "Label5";
constexpr auto MobilePhone = "Text5";
constexpr auto Save = "Label6";
constexpr auto Close = "Label7";
}  // namespace Form2Names

class CommandLabel;

// The profile window "Профайл пользователя Telvoro": shows the five fields of
// the profile file and writes them back. A save reaches the main window only
// at the next start of the program.
class Form2 : public QWidget
{
    Q_OBJECT
public:
    explicit Form2(const QString &folder);
    ~Form2() override;

    // Reads the profile into the boxes; runs once, before the window is
    // shown. Returns false when the window was destroyed meanwhile.
    bool Form_Load();

    // Whether the file was read at load, so that a save may replace it.
    bool canSave() const { return m_loaded; }

signals:
    // The window is closing (its command or its close box).
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Label6_Click();  // внести изменения
    void Label7_Click();  // закрыть форму

    QGroupBox *Frame1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Text2 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *Text3 = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *Text4 = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *Text5 = nullptr;
    CommandLabel *Label6 = nullptr;
    CommandLabel *Label7 = nullptr;

    QString m_folder;
    bool m_loaded = false;
};

}  // namespace telvoro
