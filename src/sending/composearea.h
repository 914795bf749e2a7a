#pragma once

// Control map of the compose area, the upper half of the main window
// (design name — role — caption):
//   Frame3      recipient and sender frame   "Информационное поле"
//   Label2      phone caption                "Номер телефона"
//   Label1      phone example                "Например: (7333*******)"
//   txtPhone    recipient's phone box
//   Image1      address-book picture button  tool tip "Выбрать из адресной книги"
//   Label3      name caption                 "Ваше имя"
//   txtName     sender's name box            (the profile's first name at start)
//   Command1    send button                  "отправить сообщение адресату"
//   Frame2      message frame                "Текст сообщения"
//   Label7      counter caption              "Осталось символов:"
//   lbCount     characters left              "200"
//   txtMessage  message box, 200 at most
//   Frame1      status strip                 (no caption)
//   lbStat      status line                  "ожидается ввод вашего сообщения"
//   mClean      clear after delivery         "Очистка формы после доставки" (in Form1's menu)
//   Inet1       the gateway request

#include <QObject>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <optional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QColor;
class QWidget;

namespace telvoro {

class CommandLabel;
class Inet;
class MessageEdit;

struct SendSettings
{
    QUrl gatewayBase;                             // scheme and host (and port), no path
    std::chrono::milliseconds timeout{60'000};    // hard limit for one request
    std::chrono::milliseconds statusHold{3'000};  // "delivered" or "not sent" stays up this long
    // Whom an https gateway must prove itself to; unset: the system's trust
    // store, looked up at the first secure send.
    std::optional<QSslConfiguration> tls;
};

// The upper half of the main window: phone, sender name, message with its
// counter, the send button and the status strip. Builds its frames as
// children of frame99 at their fixed positions and runs the send command.
// After a failed send the status line's tool tip gives the reason.
class ComposeArea : public QObject
{
    Q_OBJECT
public:
    ComposeArea(const SendSettings &settings, QWidget *frame99);
    ~ComposeArea() override;

    QGroupBox *Frame3 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *txtPhone = nullptr;
    CommandLabel *Image1 = nullptr;  // the picture button: opens the address book
    QLabel *Label3 = nullptr;
    QLineEdit *txtName = nullptr;
    QPushButton *Command1 = nullptr;

    QGroupBox *Frame2 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *lbCount = nullptr;
    MessageEdit *txtMessage = nullptr;

    QGroupBox *Frame1 = nullptr;
    QLabel *lbStat = nullptr;

    // "Очистка формы после доставки": checkable, checked at every start.
    // The main window puts it into its menu.
    QAction *mClean = nullptr;

    Inet *Inet1 = nullptr;

    // Status line texts, one per state.
    static const QString kWaiting;
    static const QString kSending;
    static const QString kDelivered;
    static const QString kNotSent;

signals:
    // A click on Image1, the picture beside the phone box.
    void addressBookRequested();
    // After each change of the status line (its colour, then its text).
    void statusChanged(const QString &text);

public slots:
    void Command1_Click();

private:
    void showStatus(const QColor &color, const QString &text);
    // "not sent" for a while, then waiting; false when the program is ending.
    // The line's tool tip tells why until the next send.
    bool showFailure(const QString &reason);

    QUrl m_endpoint;
    std::chrono::milliseconds m_statusHold;
};

}  // namespace telvoro
