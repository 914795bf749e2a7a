#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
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
