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

#include "core/sendoutcome.h"
#include "sending/gatewaysend.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QColor;
class QWidget;

namespace telvoro {

namespace ComposeAreaNames {
constexpr auto Area = "ComposeArea";
constexpr auto RecipientFrame = "Frame3";
constexpr auto PhoneCaption = "Label2";
constexpr auto PhoneExample = "Label1";
constexpr auto Phone = "txtPhone";
constexpr auto AddressBook = "Image1";
constexpr auto NameCaption = "Label3";
constexpr auto Name = "txtName";
constexpr auto Send = "Command1";
constexpr auto MessageFrame = "Frame2";
constexpr auto CounterCaption = "Label7";
constexpr auto Counter = "lbCount";
constexpr auto Message = "txtMessage";
constexpr auto StatusFrame = "Frame1";
constexpr auto Status = "lbStat";
constexpr auto Clean = "mClean";
constexpr auto Gateway = "GatewaySend";
constexpr auto Request = "Inet1";  // GatewaySend names its transport so
}  // namespace ComposeAreaNames

class CommandLabel;
class GatewaySend;
class Inet;
class MessageEdit;
struct GatewayConfig;

// The upper half of the main window: phone, sender name, message with its
// counter, the send button and the status strip. Builds its frames as
// children of frame99 at their fixed positions and runs the send command.
// After a failed send the status line's tool tip gives the reason, and so
// does its accessible description, for those who do not point; a record the
// journal could not take adds "в журнал не записано: …" there, whatever the
// outcome.
class ComposeArea : public QObject
{
    Q_OBJECT
public:
    // "delivered" or "not sent" stays up this long.
    static constexpr std::chrono::milliseconds DefaultStatusHold{3'000};

    ComposeArea(const GatewayConfig &gateway, QWidget *frame99,
                std::chrono::milliseconds statusHold = DefaultStatusHold);
    ~ComposeArea() override;

    // What the boxes hold, as the send reads them (the message with CR LF).
    QString recipient() const;
    QString sender() const;
    QString message() const;
    // Put into the boxes as the user would see them typed; a message with
    // CR LF (or lone CR) gets the box's own line breaks, cut to 200.
    void setRecipient(const QString &phone);
    void setSender(const QString &name);
    void setMessage(const QString &text);
    void focusSendButton();
    // The user has said to send this message to this number again although
    // the last attempt's outcome is unknown: the next press does not ask.
    void resendConfirmed(const QString &phone, const QString &text);
    // The send button, the last of the area in the focus order.
    QWidget *lastTabStop() const;
    // mClean, for the main window's menu.
    QAction *cleanAction() const { return mClean; }
    GatewaySend *gatewaySend() const { return m_send; }
    // What Command1 would send now, for a send later; nullopt after the box
    // that says a field is empty, as Command1 shows it.
    std::optional<SendRequest> requestForLater();
    // The message has been scheduled: the status line says text in the
    // waiting blue, and the boxes are cleared as after a delivery (mClean).
    void showScheduled(const QString &text);
    // Whether a press of Command1 is still in its pass (sending, holding).
    bool passRunning() const { return m_passes > 0; }

    // Status line texts, one per state.
    static const QString kWaiting;
    static const QString kSending;
    static const QString kDelivered;
    static const QString kNotSent;
    static const QString kUnknown;  // the gateway may have taken it
    // A press refused while the message before is still in flight.
    static const QString kStillSending;
    // A paste cut to the room left, in the waiting state's colour.
    static QString PasteCutText(int inserted, int offered);

signals:
    // A click on Image1, the picture beside the phone box.
    void addressBookRequested();
    // After each change of the status line (its colour, then its text).
    void statusChanged(const QString &text);
    // After an edit of what a send would carry besides the number: the
    // sender's name or the message (typed, or put in by the program).
    void composeChanged();

public slots:
    void Command1_Click();

private:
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

    Inet *Inet1 = nullptr;  // the transport of the send below

    void showStatus(const QColor &color, const QString &text);
    // "not sent" or "outcome unknown", held for at least the hold and then
    // until the user edits a box or presses Command1 again. The line's tool
    // tip and accessible description tell why until the next send.
    // busy: refused because the message before is still in flight.
    void showFailure(quint64 pass, SendOutcome outcome, const QString &reason, bool busy = false);
    void startSend(quint64 pass, const SendRequest &request);
    void onPasteCut(int inserted, int offered);
    void setReason(const QString &reason);
    void showReason();
    void onJournalFailed(const QString &error);
    // A box was edited: a failure held past its hold gives way.
    void onBoxEdited();
    void onSendFinished();
    // Runs then once the hold is over and the pass may go on (NestedOrder).
    void afterHold(quint64 pass, std::function<void()> then);
    quint64 beginPass();
    // Shows the waiting state, which ends every pass.
    void endPass(quint64 pass);

    GatewaySend *m_send = nullptr;
    quint64 m_sendingPass = 0;  // the pass whose request runs
    SendRequest m_sendingRequest;
    // The number and text of the last attempt whose outcome is unknown, until
    // one of the same ends either way.
    struct MaybeDelivered
    {
        QString phone, text;
    };
    std::optional<MaybeDelivered> m_maybeDelivered;
    quint64 m_stillSendingSerial = 0;  // the state that said the message before is in flight
    quint64 m_noteSerial = 0;          // the state that told of a cut paste
    int m_passes = 0;
    quint64 m_statusSerial = 0;    // counts the states shown
    QString m_reason;              // the last outcome's, for the tool tip
    QStringList m_journalErrors;   // what the journal could not take of this attempt, each cause once
    bool m_failureEdited = false;  // a box edited since the failure came up
    bool m_failureHeld = false;    // past its hold, waiting for an edit or a press
    std::chrono::milliseconds m_statusHold;
};

}  // namespace telvoro
