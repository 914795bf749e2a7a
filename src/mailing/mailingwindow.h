#pragma once

// Controls of the several-recipients window (name — role — caption):
//   MailingWindow     the window                  "Рассылка" ("Рассылка: 12 из 40" while it sends)
//   recipientsFrame   frame                       "Получатели"
//   nameCaption, phoneCaption, textCaption, lengthCaption, stateCaption
//                     "Имя", "Номер", "Текст", "Символов", "Состояние"
//   grdRecipients     the recipients, each one's final text (its first line),
//                     its length and the status
//   lbJournal         records the journal refused "в журнал не записано: …" (hidden when none)
//   lbRecipients      how many, how many merged   "Получателей: …" ("Рассылка останавливается: …" while it stops)
//   numberCaption     typed-number caption        "Номер:"
//   txtNumber         a number to add
//   addNumberCommand  add the typed number        "добавить номер"
//   addBookCommand    tick entries of the book    "из адресной книги"
//   addGroupCommand   a group's members           "из группы…" (GroupPicker, "Выбор группы")
//   removeCommand     remove the selected rows    "удалить выбранных"
//   messageFrame      frame                       "Сообщение (из главного окна)"
//   senderCaption     sender caption              "Отправитель:"
//   lbSender          the main window's txtName
//   counterCaption    counter caption             "Осталось символов:"
//   lbLeft            characters left (of the longest final text)
//   txtText           the main window's txtMessage, read-only
//   lbFields          what is wrong with the fields ("неизвестное поле {Отчество}")
//   sendCommand       send to the waiting rows    "отправить"
//   laterCommand      the waiting rows, later     "отправить позже…"
//   stopCommand       stop after the one in flight "Остановить"
//   retryCommand      send the not-sent again     "Повторить неотправленные"
//   chkUnknown        and the unknown ones        "и с неизвестным исходом"
//   closeCommand      close                       "закрыть форму"

#include "mailing/mailing.h"
#include "sending/composedraft.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace telvoro {

namespace MailingWindowNames {
constexpr auto Window = "MailingWindow";
constexpr auto RecipientsFrame = "recipientsFrame";
constexpr auto NameCaption = "nameCaption";
constexpr auto PhoneCaption = "phoneCaption";
constexpr auto TextCaption = "textCaption";
constexpr auto LengthCaption = "lengthCaption";
constexpr auto StateCaption = "stateCaption";
constexpr auto Recipients = "grdRecipients";
constexpr auto RecipientCount = "lbRecipients";
constexpr auto NumberCaption = "numberCaption";
constexpr auto Number = "txtNumber";
constexpr auto AddNumber = "addNumberCommand";
constexpr auto AddFromBook = "addBookCommand";
constexpr auto AddFromGroup = "addGroupCommand";
constexpr auto Remove = "removeCommand";
constexpr auto MessageFrame = "messageFrame";
constexpr auto SenderCaption = "senderCaption";
constexpr auto Sender = "lbSender";
constexpr auto CounterCaption = "counterCaption";
constexpr auto Left = "lbLeft";
constexpr auto Text = "txtText";
constexpr auto Fields = "lbFields";
constexpr auto Send = "sendCommand";
constexpr auto SendLater = "laterCommand";
constexpr auto Stop = "stopCommand";
constexpr auto Retry = "retryCommand";
constexpr auto AlsoUnknown = "chkUnknown";
constexpr auto Close = "closeCommand";
}  // namespace MailingWindowNames

class BookPicker;
class GroupPicker;
struct ContactGroup;
class MailingWindow;
class CommandLabel;
class FixedRowGrid;
class MailingModel;

// What a send takes from the main window's compose area.
struct ComposeSnapshot
{
    QString name;  // txtName
    QString text;  // txtMessage, line breaks as CR LF (as sent)
};

struct MailingWindowSettings
{
    GatewayConfig gateway;
    MailingRetry retry;
    QString folder;  // the address book's
    // The main window's sender and text, read when a send starts and shown
    // as they change; null: both empty.
    QPointer<const ComposeDraft> draft;
    // "отправить позже…": the waiting rows' messages, each as its recipient
    // gets it, in list order, for the outbox; the opener asks for the time
    // and calls rowsScheduled() once they are queued. Empty: no command.
    std::function<void(MailingWindow *window, const QList<SendRequest> &messages)> sendLater;
};

// One message to several recipients. The text and the sender are the main
// window's, read when a send starts. A top-level window without an owner,
// destroyed when it closes; the program's end destroys it mid-mailing, which
// leaves the attempt in flight in the journal as one whose outcome is unknown.
class MailingWindow : public QWidget
{
    Q_OBJECT
public:
    MailingWindow(const MailingWindowSettings &settings, QWidget *mainWindow);
    ~MailingWindow() override;

    // Adds recipients (the address book's "отправить выбранным") and says
    // in lbRecipients how many were merged.
    void addRecipients(const QList<MailingRecipient> &recipients);
    // The waiting rows went into the outbox: they leave the list, and
    // lbRecipients says text.
    void rowsScheduled(const QString &text);

    Mailing *mailing() const { return m_mailing; }
    BookPicker *bookPicker() const;
    GroupPicker *groupPicker() const;
    // "Рассылка: 12 из 40" while a mailing runs or after it; empty before.
    QString progressText() const;
    // "Рассылка закончена: доставлено 38, не отправлено 2" once a mailing
    // has ended (unknown outcomes and a stop named too), said to screen
    // readers (the rows show it); empty before and while one runs.
    QString endText() const { return m_endText; }

signals:
    void progressChanged(const QString &text);  // empty: no mailing runs

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void addNumberCommand_Click();
    void addBookCommand_Click();
    void addGroupCommand_Click();
    // The group's members as the book has them, merged as any rows.
    void addGroup(const ContactGroup &group);
    void removeCommand_Click();
    void sendCommand_Click();
    void laterCommand_Click();
    void stopCommand_Click();
    void retryCommand_Click();
    void closeCommand_Click();
    // The draft changed: the shown text, sender and counter follow.
    void refreshCompose();
    ComposeSnapshot snapshot() const;
    void onProgress();
    void onFinished();
    void showJournalErrors();
    void updateCommands();
    void showCount(int merged);
    // lbRecipients: the count, or that the mailing is stopping.
    void showStatus();
    // Some row has been sent (or tried).
    bool hasResults() const;
    // Fails with the main window's box when a field is empty, and with a box
    // of its own when the text's fields cannot be filled.
    std::optional<ComposeSnapshot> composeForSend();
    // Says why nothing can go when no recipient waits; true then.
    bool refuseWithoutWaiting();
    // The book's names for the fields; false, said in a box when asked,
    // when the book cannot be read.
    bool loadNames(bool tell);

    QGroupBox *recipientsFrame = nullptr;
    FixedRowGrid *grdRecipients = nullptr;
    QLabel *lbJournal = nullptr;
    QLabel *lbRecipients = nullptr;
    QLabel *numberCaption = nullptr;
    QLineEdit *txtNumber = nullptr;
    CommandLabel *addNumberCommand = nullptr;
    CommandLabel *addBookCommand = nullptr;
    CommandLabel *addGroupCommand = nullptr;
    CommandLabel *removeCommand = nullptr;
    QGroupBox *messageFrame = nullptr;
    QLabel *lbSender = nullptr;
    QLabel *lbLeft = nullptr;
    QPlainTextEdit *txtText = nullptr;
    QLabel *lbFields = nullptr;
    CommandLabel *sendCommand = nullptr;
    CommandLabel *laterCommand = nullptr;
    CommandLabel *stopCommand = nullptr;
    CommandLabel *retryCommand = nullptr;
    QCheckBox *chkUnknown = nullptr;
    CommandLabel *closeCommand = nullptr;

    MailingWindowSettings m_settings;
    QPointer<QWidget> m_mainWindow;
    Mailing *m_mailing = nullptr;
    MailingModel *m_model = nullptr;
    QPointer<BookPicker> m_picker;
    QPointer<GroupPicker> m_groupPicker;
    bool m_closeWhenStopped = false;
    QString m_countText;
    bool m_namesLoaded = false;
    QString m_endText;
};

}  // namespace telvoro
