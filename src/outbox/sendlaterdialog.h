#pragma once

// Controls of the send-later dialog (name — role — caption):
//   SendLaterDialog  the window                "Отправить позже"
//   lbWhat           what will be sent         "Кому: …" (or "Получателей: …")
//   whenCaption      the time's caption        "Время отправки:"
//   dtWhen           date and time box         (now plus an hour, rounded up to 5 minutes)
//   inHourCommand    now plus an hour          "через час"
//   tomorrowCommand  tomorrow morning          "завтра в 9:00"
//   scheduleCommand  schedule at dtWhen        "запланировать"
//   closeCommand     close                     "закрыть форму"

#include <QDateTime>
#include <QWidget>

#include <functional>

class QDateTimeEdit;
class QLabel;

namespace telvoro {

class CommandLabel;

namespace SendLaterNames {
inline constexpr char Window[] = "SendLaterDialog";
inline constexpr char What[] = "lbWhat";
inline constexpr char WhenCaption[] = "whenCaption";
inline constexpr char When[] = "dtWhen";
inline constexpr char InHour[] = "inHourCommand";
inline constexpr char Tomorrow[] = "tomorrowCommand";
inline constexpr char Schedule[] = "scheduleCommand";
inline constexpr char Close[] = "closeCommand";
}  // namespace SendLaterNames

// Asks for the time of a send later. Modal over the application while it
// is up (shown, not run: no loop of its own), destroyed when it closes. A
// refused time is answered in a box that says why; a good one is handed to
// timeChosen, and the opener closes the dialog once the outbox has it.
class SendLaterDialog : public QWidget
{
    Q_OBJECT
public:
    // what: the line that says what is scheduled. now: the clock.
    SendLaterDialog(const QString &what, std::function<QDateTime()> now, QWidget *owner);
    ~SendLaterDialog() override;

    QDateTime time() const;
    void setTime(const QDateTime &time);
    // While the outbox takes the item: the command does not run twice.
    void setBusy(bool busy);

signals:
    void timeChosen(qint64 msSinceEpoch);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void inHourCommand_Click();
    void tomorrowCommand_Click();
    void scheduleCommand_Click();

    QLabel *lbWhat = nullptr;
    QLabel *whenCaption = nullptr;
    QDateTimeEdit *dtWhen = nullptr;
    CommandLabel *inHourCommand = nullptr;
    CommandLabel *tomorrowCommand = nullptr;
    CommandLabel *scheduleCommand = nullptr;
    CommandLabel *closeCommand = nullptr;

    std::function<QDateTime()> m_now;
    bool m_busy = false;
};

}  // namespace telvoro
