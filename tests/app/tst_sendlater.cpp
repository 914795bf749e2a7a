// Sending later through the real main window: the send-later dialog, the
// outbox windows and the close box's question while messages wait.
#include "appfixture.h"

#include "app/dialogs.h"
#include "app/form1.h"
#include "core/settings.h"
#include "gui/commandlabel.h"
#include "gui/fixedrowgrid.h"
#include "gui/messagebox.h"
#include "journal/journal.h"
#include "mailing/mailingwindow.h"
#include "outbox/outbox.h"
#include "outbox/outboxfile.h"
#include "outbox/outboxwindow.h"
#include "outbox/sendlaterdialog.h"
#include "platform/autostart.h"
#include "sending/composearea.h"
#include "sending/messageedit.h"
#include "support/testfiles.h"

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace std::chrono_literals;

namespace telvoro {

namespace {

// In milliseconds, the unit of OutboxItem::due, so that 60 * Minute is an hour, 3 600 000.
constexpr qint64 Minute = 60'000;

// Leaves the item's id unset; a test that needs ids takes them from the items the outbox holds.
OutboxItem Item(const QString &text, qint64 due, OutboxItem::State state = OutboxItem::State::Waiting)
{
    OutboxItem item;
    item.phone = QStringLiteral("+79001112233");
    item.name = QStringLiteral("Иван");
    item.text = text;
    item.due = due;
    item.state = state;
    return item;
}

}  // namespace

// Each test opens the real window on the fixture's folder and test server. Items meant to be there
// at the start go into the outbox file before start(). Boxes are recorded rather than shown:
// notices in m_boxes, yes/no questions in m_questions, and boxes with several named buttons in
// m_choices.
class TestSendLater : public QObject, public MainWindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emptyFieldsRefused();
    void schedulesTheComposedMessage();
    void refusedTimes_data();
    void refusedTimes();
    void quickChoices();
    void outboxWindowCommands();
    void sendAgainAsksFirst_data();
    void sendAgainAsksFirst();
    void missedWindowListsMissedOnly();
    void closeAsksWhileMessagesWait_data();
    void closeAsksWhileMessagesWait();
    void systemEndNeverAsks();
    void trayTipTellsTheQueue_data();
    void trayTipTellsTheQueue();
    void mailingLater();
    void startAtLoginItem();

private:
    Form1 *start();
    void fill();
    // Reads the file anew at each call, so it tells what is on the disk and not what the window's
    // model shows.
    QList<OutboxItem> fileItems() const { return OutboxFile(m_dir->path()).read().items; }
    template<class T>
    static T *child(QObject *window, const char *name)
    {
        // Both the object name and the type must match, else the result is null; a widget renamed
        // in the program has to be renamed here too.
        return window->findChild<T *>(QLatin1String(name));
    }

    // One entry for each choice box: its text first, then the captions of its buttons in order.
    QList<QStringList> m_choices;
    // The index of the button the handler presses, counted from 0; a test sets it before the step
    // that brings up the box.
    int m_choice = 0;
};

void TestSendLater::init()
{
    QVERIFY(prepare());
    m_server->setPage("/content.html", "<html><body>info</body></html>");
    recordBoxes();
    // One object runs all the tests, so what the test before recorded or chose has to be wiped, or
    // the counts would start above zero.
    m_choices.clear();
    m_choice = 0;
    // Answers at once in place of a real box, which would wait for a click. It captures this, so
    // cleanup() takes it away again.
    SetChoiceHandler([this](const MessageBoxRecord &box, const QStringList &buttons) {
        m_choices.append(QStringList{box.text} + buttons);
        return m_choice;
    });
}

void TestSendLater::cleanup()
{
    // The window is stopped first: a choice box coming up meanwhile would still find the handler
    // and be answered.
    stop();
    SetChoiceHandler({});
}

// Opens the main window and drops the boxes recorded so far, so that a test counts only those it
// causes itself.
Form1 *TestSendLater::start()
{
    Form1Options options = formOptions();
    options.gateway.timeout = 10s;
    // QVERIFY returns without a value and can't stand in a function that returns a pointer, so a
    // window that isn't exposed is only warned of here.
    if (!openForm(options))
        qWarning("main window not exposed");
    m_boxes.clear();  // the profile's first-start notice
    return m_form.get();
}

// Fills all three boxes, as scheduling is refused while one is empty. The tests compare these same
// values later, in the file or in the boxes left untouched.
void TestSendLater::fill()
{
    child<QLineEdit>(m_form.get(), "txtPhone")->setText(QStringLiteral("+79001112233"));
    child<QLineEdit>(m_form.get(), "txtName")->setText(QStringLiteral("Иван"));
    child<MessageEdit>(m_form.get(), "txtMessage")->setPlainText(QStringLiteral("Позже"));
}

void TestSendLater::emptyFieldsRefused()
{
    start();
    // The message stays empty, which is enough for the refusal: one notice, and no dialog is made.
    child<QLineEdit>(m_form.get(), "txtPhone")->setText(QStringLiteral("+79001112233"));
    child<QAction>(m_form.get(), "mSendLater")->trigger();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("Заполните все поля!"));
    QVERIFY(!m_form->sendLaterDialog());
}

void TestSendLater::schedulesTheComposedMessage()
{
    start();
    fill();
    QCOMPARE(child<QAction>(m_form.get(), "mSendLater")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    child<QAction>(m_form.get(), "mSendLater")->trigger();
    SendLaterDialog *dialog = m_form->sendLaterDialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Отправить позже"));
    QCOMPARE(dialog->time(), InAnHour(QDateTime::currentDateTime()));
    // Typed with the keys: a quarter to the next day's noon... the date box
    // takes its value as shown.
    const QDateTime when = TomorrowAtNine(QDateTime::currentDateTime()).addSecs(3600 * 3);
    // TomorrowAtNine plus 10 800 seconds, three hours later. It differs from the dialog's opening
    // value, so the check of the due time below can't pass with a time that was never taken over.
    dialog->setTime(when);
    child<CommandLabel>(dialog, SendLaterNames::Schedule)->click();
    // The click needn't finish the work before it returns; the dialog's going is the sign that the
    // item is stored, so the file is read only after it.
    QTRY_VERIFY(!m_form->sendLaterDialog());
    QCOMPARE(m_boxes.size(), 0);
    const QList<OutboxItem> items = fileItems();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].phone, QStringLiteral("+79001112233"));
    QCOMPARE(items[0].name, QStringLiteral("Иван"));
    QCOMPARE(items[0].text, QStringLiteral("Позже"));
    QCOMPARE(items[0].due, when.toMSecsSinceEpoch());
    auto *status = child<QLabel>(m_form.get(), "lbStat");
    // Compared right after the dialog has gone, because this text is only shown for a while before
    // the waiting status comes back.
    QCOMPARE(status->text(), QStringLiteral("сообщение запланировано на %1").arg(when.toString("dd.MM.yyyy HH:mm")));
    // As after a delivery: the boxes are cleared once the status has been read.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(m_form.get(), "txtPhone")->text(), QString(), 6000);
    QTRY_COMPARE(status->text(), ComposeArea::kWaiting);
    // Scheduling by itself must not reach the gateway: the item is only in the file.
    QCOMPARE(m_server->requestCount("POST"), 0);
}

void TestSendLater::refusedTimes_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("reasonPart");
    QTest::newRow("a minute ago") << qint64(-Minute) << QStringLiteral("уже прошло");
    // 367 days is one more than the longest year, so the row holds in leap years too. The product
    // is 31 708 800 000 ms, too large for 32 bits, hence the qint64 column.
    QTest::newRow("over a year ahead") << qint64(367) * 24 * 60 * Minute << QStringLiteral("на год");
}

// A refused time costs the user nothing: a notice gives the reason, the dialog stays open for
// another try, the file stays empty and the composed message is kept.
void TestSendLater::refusedTimes()
{
    QFETCH(qint64, offset);
    QFETCH(QString, reasonPart);
    start();
    fill();
    child<QAction>(m_form.get(), "mSendLater")->trigger();
    SendLaterDialog *dialog = m_form->sendLaterDialog();
    QVERIFY(dialog);
    dialog->setTime(QDateTime::currentDateTime().addMSecs(offset));
    child<CommandLabel>(dialog, SendLaterNames::Schedule)->click();
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes[0].text.contains(reasonPart), qPrintable(m_boxes[0].text));
    // There is no event to wait for when nothing should happen, so this gives a wrongly closing
    // dialog time to go before the checks.
    QTest::qWait(200);
    QVERIFY(m_form->sendLaterDialog());
    QVERIFY(fileItems().isEmpty());
    QCOMPARE(child<QLineEdit>(m_form.get(), "txtPhone")->text(), QStringLiteral("+79001112233"));
}

void TestSendLater::quickChoices()
{
    start();
    fill();
    child<QAction>(m_form.get(), "mSendLater")->trigger();
    SendLaterDialog *dialog = m_form->sendLaterDialog();
    QVERIFY(dialog);
    // Tomorrow is pressed first, since the dialog already opens at an hour from now; only after
    // another value does the InHour check show that the button works.
    child<CommandLabel>(dialog, SendLaterNames::Tomorrow)->click();
    QCOMPARE(dialog->time(), QDateTime(QDate::currentDate().addDays(1), QTime(9, 0)));
    child<CommandLabel>(dialog, SendLaterNames::InHour)->click();
    QCOMPARE(dialog->time(), InAnHour(QDateTime::currentDateTime()));
    // The box's caption names it for screen readers.
    QCOMPARE(child<QLabel>(dialog, SendLaterNames::WhenCaption)->buddy(),
             child<QDateTimeEdit>(dialog, SendLaterNames::When));
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // The key goes to the date box and not to the dialog itself, so this also shows that the box
    // lets Escape through to close the dialog.
    QTest::keyClick(child<QDateTimeEdit>(dialog, SendLaterNames::When), Qt::Key_Escape);
    QTRY_VERIFY(!m_form->sendLaterDialog());
}

void TestSendLater::outboxWindowCommands()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Written out of time order on purpose: by due time the rows become the unsent one (a minute
    // ago), then the one in an hour, then the one in two hours.
    QVERIFY(
        OutboxFile(m_dir->path())
            .add({Item(QStringLiteral("второе"), now + 120 * Minute), Item(QStringLiteral("первое"), now + 60 * Minute),
                  Item(QStringLiteral("не ушло"), now - Minute, OutboxItem::State::NotSent)}));
    start();
    // The outbox is read on its own thread, so the three items may arrive after the window is up.
    QTRY_COMPARE(m_form->outbox()->items().size(), 3);
    QCOMPARE(child<QAction>(m_form.get(), "mOutbox")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    child<QAction>(m_form.get(), "mOutbox")->trigger();
    OutboxWindow *window = m_form->outboxWindow();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Отложенные сообщения"));
    // One copy.
    child<QAction>(m_form.get(), "mOutbox")->trigger();
    QCOMPARE(m_form->outboxWindow(), window);
    OutboxModel *model = window->model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->headerData(OutboxModel::TimeColumn, Qt::Horizontal).toString(), QStringLiteral("Время"));
    QCOMPARE(model->headerData(OutboxModel::StateColumn, Qt::Horizontal).toString(), QStringLiteral("Состояние"));
    // By time.
    QCOMPARE(model->index(0, OutboxModel::MessageColumn).data().toString(), QStringLiteral("не ушло"));
    QCOMPARE(model->index(1, OutboxModel::MessageColumn).data().toString(), QStringLiteral("первое"));
    QCOMPARE(model->index(1, OutboxModel::StateColumn).data().toString(), QStringLiteral("ожидает"));
    // Delete on the grid removes the selected row.
    auto *grid = child<FixedRowGrid>(window, OutboxWindowNames::Grid);
    grid->setFocus();
    // Row 2 is the latest item. With it gone, row 0 is still the unsent one and row 1 the waiting
    // one, which the steps below rely on.
    grid->selectRow(2);
    QTest::keyClick(grid, Qt::Key_Delete);
    QTRY_COMPARE(model->rowCount(), 2);
    QCOMPARE(fileItems().size(), 2);
    // "изменить время…" on the first waiting one.
    grid->selectRow(1);
    child<CommandLabel>(window, OutboxWindowNames::ChangeTime)->click();
    SendLaterDialog *dialog = window->timeDialog();
    QVERIFY(dialog);
    const QDateTime later = QDateTime::fromMSecsSinceEpoch(now + 300 * Minute);
    // Cut to the whole minute, as the dialog and the grid show no seconds: 14:37:42 becomes
    // 14:37:00.
    const QDateTime shownLater(later.date(), QTime(later.time().hour(), later.time().minute()));
    dialog->setTime(shownLater);
    child<CommandLabel>(dialog, SendLaterNames::Schedule)->click();
    QTRY_VERIFY(!window->timeDialog());
    QTRY_COMPARE(QApplication::activeWindow(), window);
    // The new time is five hours after now, still later than the unsent item's, so the changed
    // item keeps row 1.
    QTRY_COMPARE(model->index(1, OutboxModel::TimeColumn).data().toString(), shownLater.toString("dd.MM.yyyy HH:mm"));
    QCOMPARE(m_boxes.size(), 0);
    // "отправить сейчас" on the not-sent one: it goes.
    grid->selectRow(0);
    child<CommandLabel>(window, OutboxWindowNames::SendNow)->click();
    QTRY_COMPARE(m_server->requestCount("POST"), 1);
    // A delivered item leaves the outbox, so only the waiting one remains.
    QTRY_COMPARE(model->rowCount(), 1);
    // An item known not to have been sent can go again without a question, unlike one in the
    // unknown state.
    QCOMPARE(m_questions.size(), 0);
}

void TestSendLater::sendAgainAsksFirst_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
}

// An unknown item may have reached the phone already, so sending it again could deliver it twice.
// Therefore the command asks first, and only a yes leads to a request.
void TestSendLater::sendAgainAsksFirst()
{
    QFETCH(bool, answer);
    QVERIFY(OutboxFile(m_dir->path())
                .add({Item(QStringLiteral("может, дошло"), QDateTime::currentMSecsSinceEpoch() - Minute,
                           OutboxItem::State::Unknown)}));
    start();
    QTRY_COMPARE(m_form->outbox()->items().size(), 1);
    child<QAction>(m_form.get(), "mOutbox")->trigger();
    OutboxWindow *window = m_form->outboxWindow();
    QCOMPARE(window->model()->index(0, OutboxModel::StateColumn).data().toString(), OutboxUnknownText);
    // Set before the click, because the question is answered while the click is being handled.
    m_answer = answer;
    child<CommandLabel>(window, OutboxWindowNames::SendNow)->click();
    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(m_questions[0].text, ResendAfterUnknownQuestion);
    // A fixed wait serves both rows: for "no" it gives an unwanted request time to show up, for
    // "yes" it leaves time for the delivery and the item's removal.
    QTest::qWait(500);
    QCOMPARE(m_server->requestCount("POST"), answer ? 1 : 0);
    QCOMPARE(fileItems().size(), answer ? 0 : 1);
}

void TestSendLater::missedWindowListsMissedOnly()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Twenty minutes late at the start: missed, and only it is listed.
    QVERIFY(OutboxFile(m_dir->path())
                .add({Item(QStringLiteral("пропущено"), now - 20 * Minute),
                      Item(QStringLiteral("ждёт"), now + 60 * Minute)}));
    start();
    // The item is stored as waiting and turns missed only once the outbox has handled it. While
    // the list is still empty, value(0) gives a default item where at(0) would fail.
    QTRY_COMPARE(m_form->outbox()->items().value(0).state, OutboxItem::State::Missed);
    child<QAction>(m_form.get(), "mMissed")->trigger();
    OutboxWindow *window = m_form->missedWindow();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Пропущенные отправки"));
    QCOMPARE(window->model()->rowCount(), 1);
    QCOMPARE(window->model()->index(0, OutboxModel::StateColumn).data().toString(), QStringLiteral("пропущено"));
    // The same window class serves both lists; for the missed ones this command has another
    // caption.
    QCOMPARE(child<CommandLabel>(window, OutboxWindowNames::ChangeTime)->caption(), QStringLiteral("перенести…"));
    // A missed item isn't sent without the user: the first request comes from the command below.
    QCOMPARE(m_server->requestCount("POST"), 0);
    child<CommandLabel>(window, OutboxWindowNames::SendNow)->click();
    QTRY_COMPARE(m_server->requestCount("POST"), 1);
    QTRY_COMPARE(window->model()->rowCount(), 0);
}

// The choice is the button's index. The visible column matters only where the program goes on; for
// "Выйти" the test looks at the shutdown alone.
void TestSendLater::closeAsksWhileMessagesWait_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("visible");
    QTest::newRow("Свернуть в трей") << 0 << false << false;
    QTest::newRow("Выйти") << 1 << true << false;
    QTest::newRow("Отмена") << 2 << false << true;
}

void TestSendLater::closeAsksWhileMessagesWait()
{
    QFETCH(int, choice);
    QFETCH(bool, ends);
    QFETCH(bool, visible);
    const QDateTime next = QDateTime::currentDateTime().addSecs(3600);
    // The second message is due a minute after the first, so the box has to name the earlier time.
    // Two items also call for the plural wording.
    QVERIFY(OutboxFile(m_dir->path())
                .add({Item(QStringLiteral("1"), next.toMSecsSinceEpoch()),
                      Item(QStringLiteral("2"), next.toMSecsSinceEpoch() + Minute)}));
    start();
    QTRY_COMPARE(m_form->outbox()->waitingCount(), 2);
    m_choice = choice;
    child<QAction>(m_form.get(), "mnuExit")->trigger();
    // The handler answers within the trigger, so the box is already recorded here and no wait is
    // needed.
    QCOMPARE(m_choices.size(), 1);
    QCOMPARE(m_choices[0],
             (QStringList{QStringLiteral("В очереди 2 сообщения; пока программа закрыта, они не будут отправлены. "
                                         "Следующее — %1.")
                              .arg(next.toString("dd.MM.yyyy HH:mm")),
                          QStringLiteral("Свернуть в трей"), QStringLiteral("Выйти"), QStringLiteral("Отмена")}));
    // Only "Выйти" may begin the shutdown; the two other buttons leave the program running with
    // its queue.
    QCOMPARE(AppLifetime::isShuttingDown(), ends);
    if (!ends && visible) {
        QVERIFY(m_form->isVisible());
        QVERIFY(!m_form->isMinimized());
    } else if (!ends) {
        // Into the tray where there is one, else minimised.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QVERIFY(!m_form->isVisible());
        else
            QVERIFY(m_form->isMinimized());
    }
}

// The same queue that makes the exit command ask must not hold up the system's end: EndForSystem()
// starts the shutdown with no choice box.
void TestSendLater::systemEndNeverAsks()
{
    QVERIFY(OutboxFile(m_dir->path()).add({Item(QStringLiteral("1"), QDateTime::currentMSecsSinceEpoch() + 3600000)}));
    start();
    QTRY_COMPARE(m_form->outbox()->waitingCount(), 1);
    m_form->EndForSystem();
    QCOMPARE(m_choices.size(), 0);
    QVERIFY(AppLifetime::isShuttingDown());
}

void TestSendLater::trayTipTellsTheQueue_data()
{
    QTest::addColumn<bool>("readBeforeTheTray");
    // The outbox is read on its own thread while the window comes up: its
    // queue may be known before or after the tray icon is made.
    QTest::newRow("queue known before the tray icon") << true;
    QTest::newRow("queue known after the tray icon") << false;
}

void TestSendLater::trayTipTellsTheQueue()
{
    QFETCH(bool, readBeforeTheTray);
    const QDateTime next = QDateTime(QDate::currentDate().addDays(1), QTime(9, 0));
    // The earliest item stands second, so the tip shows 09:00 only if the queue is searched by
    // time; taking the first in the list would give 09:01.
    const QList<OutboxItem> items{Item(QStringLiteral("1"), next.toMSecsSinceEpoch() + Minute),
                                  Item(QStringLiteral("2"), next.toMSecsSinceEpoch()),
                                  Item(QStringLiteral("3"), next.toMSecsSinceEpoch() + 2 * Minute)};
    Form1Options options = formOptions();
    options.gateway.timeout = 10s;
    if (readBeforeTheTray) {
        QVERIFY(OutboxFile(m_dir->path()).add(items));
        // The form is made but not shown, and so has no tray icon yet. That lets the queue be read
        // first, and the check for a missing icon below proves the order.
        QVERIFY(openForm(options, false));
        QTRY_COMPARE(m_form->outbox()->waitingCount(), 3);
        QVERIFY(!child<QSystemTrayIcon>(m_form.get(), "TrayIcon"));
        QVERIFY(showForm());
    } else {
        QVERIFY(openForm(options));
        // Another writer (telvoro-send --at) adds them.
        QVERIFY(OutboxFile(m_dir->path()).add(items));
    }
    auto *tray = child<QSystemTrayIcon>(m_form.get(), "TrayIcon");
    QVERIFY(tray);
    // The wait covers both rows, the one where the tip is made from a known queue and the one
    // where it changes later.
    QTRY_VERIFY(tray->toolTip().contains(QStringLiteral("Отложено: 3, следующее в 09:00")));
    // An empty queue leaves the tip as it was.
    m_form->outbox()->remove(
        {m_form->outbox()->items().at(0).id, m_form->outbox()->items().at(1).id, m_form->outbox()->items().at(2).id},
        {});
    // The spaces are part of the plain tip, and the comparison is exact, so any leftover of the
    // queue line fails it.
    QTRY_COMPARE(tray->toolTip(), QStringLiteral(" Telvoro "));
}

void TestSendLater::mailingLater()
{
    start();
    // No phone is typed, as the numbers come from the mailing's own list; name and text are shared
    // by all the recipients.
    child<QLineEdit>(m_form.get(), "txtName")->setText(QStringLiteral("Иван"));
    child<MessageEdit>(m_form.get(), "txtMessage")->setPlainText(QStringLiteral("Всем позже"));
    child<QAction>(m_form.get(), "mMailing")->trigger();
    MailingWindow *window = m_form->dialogs()->mailingWindow();
    QVERIFY(window);
    // The numbers are neither rising nor falling, so a list that got sorted on its way to the
    // outbox would not match the order checked below.
    window->addRecipients({{QString(), QStringLiteral("7003")},
                           {QString(), QStringLiteral("7001")},
                           {QString(), QStringLiteral("7002")}});
    auto *later = child<CommandLabel>(window, "laterCommand");
    QVERIFY(later && later->isVisible());
    QCOMPARE(later->caption(), QStringLiteral("отправить позже…"));
    later->click();
    // The mailing uses the main window's dialog, here showing the number of recipients.
    SendLaterDialog *dialog = m_form->sendLaterDialog();
    QVERIFY(dialog);
    QCOMPARE(child<QLabel>(dialog, SendLaterNames::What)->text(), QStringLiteral("Получателей: 3"));
    const QDateTime when = TomorrowAtNine(QDateTime::currentDateTime());
    dialog->setTime(when);
    child<CommandLabel>(dialog, SendLaterNames::Schedule)->click();
    QTRY_VERIFY(!m_form->sendLaterDialog());
    // Back in the window it was asked from, not the main window.
    QTRY_COMPARE(QApplication::activeWindow(), window);
    // One time for all, in the list's order; the rows left the mailing.
    const QList<OutboxItem> items = fileItems();
    QCOMPARE(items.size(), 3);
    QStringList phones;
    for (const OutboxItem &item : items) {
        phones << item.phone;
        QCOMPARE(item.due, when.toMSecsSinceEpoch());
        QCOMPARE(item.text, QStringLiteral("Всем позже"));
        QCOMPARE(item.name, QStringLiteral("Иван"));
    }
    QCOMPARE(phones, (QStringList{"7003", "7001", "7002"}));
    // The recipients now live in the outbox; left in the list as well, they could be sent to a
    // second time.
    QCOMPARE(window->mailing()->rowCount(), 0);
    QVERIFY(child<QLabel>(window, "lbRecipients")->text().startsWith(QStringLiteral("Рассылка запланирована на")));
    QCOMPARE(m_server->requestCount("POST"), 0);
}

void TestSendLater::startAtLoginItem()
{
    QTemporaryDir config;
#ifndef Q_OS_WIN
    // Never the developer's own autostart folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
#endif
    start();
    auto *item = child<QAction>(m_form.get(), "mStartAtLogin");
    QVERIFY(item && item->isCheckable());
    QCOMPARE(item->text(), QStringLiteral("Запускать при входе в систему"));
    QVERIFY(!item->isChecked());  // off by default
    // Triggering a checkable action flips it, so the first trigger turns the start at login on and
    // the second one below turns it off.
    item->trigger();
    QVERIFY(item->isChecked());
    QCOMPARE(m_boxes.size(), 0);
    // Two things must agree with the menu item: the setting kept for the program's folder and the
    // system's own entry, which names the running executable, here the test itself.
    QVERIFY(StartAtLogin(m_dir->path()));
    QCOMPARE(StartAtLoginEntry(), QCoreApplication::applicationFilePath());
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!StartAtLogin(m_dir->path()));
    // Turning it off removes the entry, which then reads as an empty string.
    QCOMPARE(StartAtLoginEntry(), QString());
#ifndef Q_OS_WIN
    // The variable holds for the whole process, so it is removed before the temporary folder it
    // names goes at the end of the function.
    qunsetenv("XDG_CONFIG_HOME");
#endif
}

}  // namespace telvoro

using namespace telvoro;
TELVORO_APP_TEST_MAIN(TestSendLater)
#include "tst_sendlater.moc"
