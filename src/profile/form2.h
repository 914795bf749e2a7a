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

#include <QPointer>
#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;

namespace telvoro {

class CommandLabel;

// The profile window "Профайл пользователя Telvoro": shows the five fields of
// the profile file and writes them back. A save reaches the main window only
// at the next start of the program.
class Form2 : public QWidget
{
    Q_OBJECT
public:
    // mainWindow gets one harmless request when this window closes.
    explicit Form2(const QString &folder, QWidget *mainWindow = nullptr);
    ~Form2() override;

    // Reads the profile into the boxes; runs once, before the window is
    // shown. Returns false when the window was destroyed meanwhile.
    bool Form_Load();

    // Whether the file was read at load, so that a save may replace it.
    bool canSave() const { return m_loaded; }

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
    QPointer<QWidget> m_mainWindow;
    bool m_loaded = false;
};

}  // namespace telvoro
