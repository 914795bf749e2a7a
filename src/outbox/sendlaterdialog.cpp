/*
 * Builds the modal window that picks a moment for a delayed send and hands it on as milliseconds
 * since the epoch. The shortcut commands only fill the date box through setTime; the schedule
 * command and Enter in the box both end in scheduleCommand_Click, which checks the box against a
 * fresh reading of m_now and then emits timeChosen. The window does not close itself after the
 * signal: whoever listens does that, and can block a second request meanwhile with setBusy.
 */
#include "outbox/sendlaterdialog.h"

#include "gui/commandlabel.h"
#include "gui/dialogparts.h"
#include "gui/look.h"
#include "gui/messagebox.h"
#include "outbox/sendlatertime.h"

#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLabel>

namespace telvoro {

namespace {

// Sizes are in twips, 1440 to the inch. The layout keeps margins of 120, so closeCommand, 1800
// wide, starts at 5400 - 120 - 1800 = 3480.
constexpr int kWidth = 5400;
constexpr int kHeight = 1980;
const QString kTitle = QStringLiteral("Отправить позже");

}  // namespace

// An empty now falls back to the system clock, so m_now can be called without a check. The widget
// gets no parent; owner serves only for placing the window and returning the focus, and may be
// null, which skips both.
SendLaterDialog::SendLaterDialog(const QString &what, std::function<QDateTime()> now, QWidget *owner)
    : QWidget(nullptr)
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTime(); })
{
    SetUpDialogWindow(this, SendLaterNames::Window, kTitle, QStringLiteral("journal"), kWidth, kHeight);
    setFont(UiFont(8.25, true));
    // Nothing else is done meanwhile: the boxes it took stay as they were.
    setWindowModality(Qt::ApplicationModal);

    lbWhat = new QLabel(what, this);
    lbWhat->setObjectName(QLatin1String(SendLaterNames::What));
    lbWhat->setGeometry(TwipsRect(120, 120, kWidth - 240, 255));
    // Keeps Qt from guessing at rich text, so angle brackets in what are shown as typed.
    lbWhat->setTextFormat(Qt::PlainText);
    lbWhat->setFont(UiFont());

    whenCaption = MakeCaption(QStringLiteral("Время отправки:"), SendLaterNames::WhenCaption,
                              TwipsRect(120, 540, 1500, 195), UiFont(8.25, true), this);
    dtWhen = new QDateTimeEdit(this);
    dtWhen->setObjectName(QLatin1String(SendLaterNames::When));
    dtWhen->setGeometry(TwipsRect(1680, 480, 2100, 315));
    dtWhen->setFont(UiFont());
    dtWhen->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    dtWhen->setCalendarPopup(true);
    dtWhen->setTimeSpec(Qt::LocalTime);
    whenCaption->setBuddy(dtWhen);

    inHourCommand = MakeCommand(QStringLiteral("через час"), SendLaterNames::InHour, TwipsRect(1680, 900, 1000, 255),
                                this);
    tomorrowCommand = MakeCommand(QStringLiteral("завтра в 9:00"), SendLaterNames::Tomorrow,
                                  TwipsRect(2760, 900, 1300, 255), this);
    scheduleCommand = MakeCommand(QStringLiteral("запланировать"), SendLaterNames::Schedule,
                                  TwipsRect(120, 1560, 1800, 255), this, Colors::Navy);
    closeCommand = MakeCommand(QStringLiteral("закрыть форму"), SendLaterNames::Close,
                               TwipsRect(kWidth - 120 - 1800, 1560, 1800, 255), this);

    setTabOrder(dtWhen, inHourCommand);
    setTabOrder(inHourCommand, tomorrowCommand);
    setTabOrder(tomorrowCommand, scheduleCommand);
    setTabOrder(scheduleCommand, closeCommand);
    CloseOnEscape(this, closeCommand);
    // Three of the four captions begin with the same letter. Only closeCommand takes it as its
    // key; tomorrowCommand and scheduleCommand use a later letter of theirs, so that the four keys
    // stay distinct.
    inHourCommand->setAccessKey(QChar(u'Ч'));
    tomorrowCommand->setAccessKey(QChar(u'В'));
    scheduleCommand->setAccessKey(QChar(u'П'));
    closeCommand->setAccessKey(QChar(u'З'));
    // Enter in the box schedules, as a dialog's default button would.
    dtWhen->installEventFilter(this);

    connect(inHourCommand, &CommandLabel::clicked, this, &SendLaterDialog::inHourCommand_Click);
    connect(tomorrowCommand, &CommandLabel::clicked, this, &SendLaterDialog::tomorrowCommand_Click);
    connect(scheduleCommand, &CommandLabel::clicked, this, &SendLaterDialog::scheduleCommand_Click);
    connect(closeCommand, &CommandLabel::clicked, this, &QWidget::close);

    setTime(InAnHour(m_now()));
    dtWhen->setFocus();
    if (owner) {
        CentreOver(this, owner);
        // The dialog is a window of its own: once it is gone the window
        // manager would hand the focus to any window, often the main one,
        // not back to the mailing or outbox window it was asked from.
        QWidget *window = owner->window();
        // window is also the connection's context object: if it is destroyed first, Qt drops the
        // connection and the lambda never sees a dangling pointer.
        connect(this, &QObject::destroyed, window, [window] {
            if (window->isVisible()) {
                window->raise();
                window->activateWindow();
            }
        });
    }
}

SendLaterDialog::~SendLaterDialog() = default;

QDateTime SendLaterDialog::time() const
{
    return dtWhen->dateTime();
}

void SendLaterDialog::setTime(const QDateTime &time)
{
    dtWhen->setDateTime(time);
}

void SendLaterDialog::setBusy(bool busy)
{
    // Disabling the label is not enough, because Enter in dtWhen calls scheduleCommand_Click
    // directly. The flag stops that path too.
    m_busy = busy;
    scheduleCommand->setEnabled(!busy);
}

void SendLaterDialog::inHourCommand_Click()
{
    setTime(InAnHour(m_now()));
    dtWhen->setFocus();
}

void SendLaterDialog::tomorrowCommand_Click()
{
    setTime(TomorrowAtNine(m_now()));
    dtWhen->setFocus();
}

void SendLaterDialog::scheduleCommand_Click()
{
    if (m_busy)
        return;
    const QDateTime when = time();
    // The clock is read again here, since a time that was ahead when the dialog opened may have
    // passed while it stood open. A refusal leaves the dialog and the entered time in place for
    // correction.
    if (const QString refusal = SendLaterRefusal(when, m_now()); !refusal.isEmpty()) {
        ShowMessage(this, MessageIcon::Warning, kTitle, refusal);
        return;
    }
    emit timeChosen(when.toMSecsSinceEpoch());
}

bool SendLaterDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == dtWhen && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Key_Return is the main key, Key_Enter the keypad's. Returning true consumes the press,
        // so the date box does not handle it as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            scheduleCommand_Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace telvoro
