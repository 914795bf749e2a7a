// The several-recipients window on its own, against the loopback gateway:
// the main window's sender and text come through the draft it owns.

#include "addressbook/addressbookfile.h"
#include "groups/groupsfile.h"
#include "gui/announcer.h"
#include "gui/commandlabel.h"
#include "gui/fixedrowgrid.h"
#include "gui/look.h"
#include "gui/messagebox.h"
#include "journal/journal.h"
#include "mailing/bookpicker.h"
#include "mailing/mailing.h"
#include "mailing/mailingmodel.h"
#include "mailing/mailingwindow.h"
#include "sending/composedraft.h"
#include "sending/formbody.h"
#include "sending/messagetext.h"
#include "support/testserver.h"
#include "support/windowtestkit.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStyle>
#include <QtTest>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace telvoro {

using namespace testkit;
namespace Names = MailingWindowNames;
namespace PickerNames = BookPickerNames;

namespace {

// The entries stand in the order the book shows them, and the tests count on it. The first and the
// last are one number once only digits are compared (79001112233), so ticking all four gives three
// recipients. The third has spaces in its number and the second has no surname, which later
// expectations use.
const QList<AddressBookEntry> kBook = {
    {u"Иван"_s, u"Петров"_s, u"+7 (900) 111-22-33"_s, u"i@example.org"_s},
    {u"Мария"_s, u""_s, u"+79004445566"_s, u""_s},
    {u"Пётр"_s, u"Сидоров"_s, u"+7 900 777 88 99"_s, u""_s},
    {u"Дубль"_s, u"Иванова"_s, u"+79001112233"_s, u""_s},  // Иван's number, written otherwise
};

// Reads the recipient's number back out of a posted form, so that the server's mode chooser and
// the checks can tell recipients apart. It relies on the number being the first field of the body.
QByteArray PhoneOf(const HttpRequest &request)
{
    const QByteArray body = request.body;
    // The seven characters skipped are the first field's name and its equals sign. A plus sign
    // stands for a space in a form body, so it is replaced before percent decoding; the other way
    // round, a real plus (%2B) would become a space too. "%2B7+900" gives "+7 900".
    return QByteArray::fromPercentEncoding(body.mid(7, body.indexOf('&') - 7).replace('+', ' '));
}

}  // namespace

// QObject has to be the first base for moc. QtTest runs the private slots as tests, with init()
// and cleanup() around each test and each row of its data, so nothing the tests keep in the
// members is carried from one row to the next.
class TestMailingWindow : public QObject, public WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keyboardOnlyFromTheBookToRetry();
    void controlsNamedForScreenReaders();
    void emptyFieldsSaidAsTheMainWindowDoes_data();
    void emptyFieldsSaidAsTheMainWindowDoes();
    void typedNumbersAndRemoval();
    void closingWhileSendingAsks_data();
    void closingWhileSendingAsks();
    void stoppingSaysSo();
    void counterRedOnlyWithoutAText();
    void onlyUnknownLeftToRetry();
    void nothingWaitingIsSaid_data();
    void nothingWaitingIsSaid();
    void personalTextsShownBeforeSending();
    void unknownFieldSaidBeforeSending();
    void aGroupOfThirtyFitsAndCutCellsShowWhole();
    void everyCommandHasItsOwnAccessKey();

private:
    // The window over the folder's book and journal, shown and active as
    // the opener shows it.
    MailingWindow *open(decltype(MailingWindowSettings::sendLater) sendLater = {});
    // The draft's text as the main window puts it there: line breaks as CR LF.
    void setText(const QString &text) { m_draft->set(m_draft->sender(), MessageToWire(text)); }
    // Finds a descendant at any depth by type and object name, and gives null when either does not
    // match. Most callers use the result unchecked, so renaming a control breaks the tests at
    // once.
    template<class T>
    T *child(QWidget *window, const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    void press(QWidget *window, const char *name);
    QStringList column(MailingWindow *window, int column);
    // Tab from the focus until a widget of that name has it.
    bool tabTo(QWidget *window, const char *name);
    // The gateway's requests.
    QList<HttpRequest> posts() const
    {
        // A new list is built on each call, in the order the server keeps its requests. Counts
        // therefore grow through a test until clearRequests() is called.
        QList<HttpRequest> out;
        for (const HttpRequest &request : m_server->requests()) {
            if (request.method == "POST")
                out << request;
        }
        return out;
    }

    std::unique_ptr<TestServer> m_server;
    // Shared with the window through its gateway settings, so tests read the same journal that the
    // sending writes.
    std::shared_ptr<Journal> m_journal;
    ComposeDraft *m_draft = nullptr;  // the main window's
    // A QPointer, because the window deletes itself when it is closed: it turns null then, which
    // is how the tests see that the window has gone and why cleanup() can delete it without
    // asking.
    QPointer<MailingWindow> m_window;
    QStringList m_progress;  // what the window told the tray
};

// The fixture comes first, since the folder and the main window used below are its own. The book
// is written before a window exists, so open() finds it in the folder.
void TestMailingWindow::init()
{
    setUpWindowFixture();
    m_server = std::make_unique<TestServer>();
    QVERIFY(m_server->isListening());
    QVERIFY(AppendAddressBookEntries(m_dir->path(), kBook));
    m_journal = std::make_shared<Journal>(m_dir->path());
    m_draft = new ComposeDraft(&m_main->window);
    m_draft->set(u"Ольга"_s, MessageToWire(u"Собрание в 18:00\nне опаздывайте"_s));
    m_progress.clear();
}

// Runs after a failed test as well. The window goes first, while the journal, the server and the
// main window it was given are still there; deleting a null pointer does nothing when a test has
// already closed it.
void TestMailingWindow::cleanup()
{
    delete m_window.data();
    m_journal.reset();
    m_server.reset();
    tearDownWindowFixture();
}

// Builds the window over this test's server, journal, folder and draft. The draft can be changed
// before the call or after it, as the window follows it. Without a sendLater argument the callback
// in the settings stays empty.
MailingWindow *TestMailingWindow::open(decltype(MailingWindowSettings::sendLater) sendLater)
{
    MailingWindowSettings settings;
    settings.sendLater = std::move(sendLater);
    settings.gateway.base = m_server->baseUrl();
    settings.gateway.timeout = 5s;
    settings.gateway.journal = m_journal;
    settings.folder = m_dir->path();
    settings.draft = m_draft;
    m_window = new MailingWindow(settings, &m_main->window);
    // Connected after the constructor has run, so m_progress holds only what is signalled from
    // here on.
    connect(m_window, &MailingWindow::progressChanged, this, [this](const QString &text) { m_progress << text; });
    m_window->show();
    m_window->activateWindow();
    // Inactivity is only a warning here. The tests that ask for QApplication::focusWidget() do
    // need the active window.
    if (!QTest::qWaitForWindowActive(m_window))
        qWarning("mailing window not active");
    return m_window;
}

// A real mouse click, so a disabled command does not react to it. QVERIFY2 returns only from this
// function: when the command is missing the test is marked failed, but its caller goes on.
void TestMailingWindow::press(QWidget *window, const char *name)
{
    auto *command = child<CommandLabel>(window, name);
    QVERIFY2(command, name);
    QTest::mouseClick(command, Qt::LeftButton);
}

// Reads the model's display text, not what is painted, so a cell too narrow for its text is still
// compared whole.
QStringList TestMailingWindow::column(MailingWindow *window, int column)
{
    QStringList out;
    QAbstractItemModel *model = child<FixedRowGrid>(window, Names::Recipients)->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, column).data().toString();
    return out;
}

// The focus is looked at before a Tab is sent, so a widget that already has it needs no key. The
// limit of 30 steps ends the search when the name is not in the tab order; the caller then fails
// on false.
bool TestMailingWindow::tabTo(QWidget *window, const char *name)
{
    for (int i = 0; i < 30; ++i) {
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus->objectName() == QLatin1String(name))
            return true;
        QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
    }
    return false;
}

// "из адресной книги", tick with Space, add, send, a 503 row retried by
// itself; then the not-sent one again, and Esc.
void TestMailingWindow::keyboardOnlyFromTheBookToRetry()
{
    // Counts the requests for the third entry's number alone, as the phone is compared before the
    // increment. The first one gets 503 and the retry falls through to Ok.
    int busy = 0;
    m_server->setRetryAfter("");  // the default wait, 10 s: cut short below
    m_server->setModeChooser([&](const HttpRequest &request) {
        const QByteArray phone = PhoneOf(request);
        if (phone == "+79004445566")
            return TestServer::Mode::ServerError;
        if (phone == "+7 900 777 88 99" && busy++ == 0)
            return TestServer::Mode::Unavailable;
        return TestServer::Mode::Ok;
    });
    MailingWindow *window = open();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), u"Рассылка"_s);
    QCOMPARE(child<QLabel>(window, Names::Sender)->text(), u"Ольга"_s);
    QCOMPARE(child<QPlainTextEdit>(window, Names::Text)->toPlainText(), u"Собрание в 18:00\nне опаздывайте"_s);
    // The line break counts as two characters, CR LF: 16 for the first line, 2 for the break and
    // 14 for the second make 32, which leaves 168.
    QCOMPARE(child<QLabel>(window, Names::Left)->text(), QString::number(200 - 32));
    // The main window's text changes: so does what the window shows.
    setText(u"Собрание в 19:00"_s);
    // Compared without waiting: the change in the draft reaches the open window within the call to
    // setText().
    QCOMPARE(child<QPlainTextEdit>(window, Names::Text)->toPlainText(), u"Собрание в 19:00"_s);
    QCOMPARE(child<QLabel>(window, Names::Left)->text(), u"184"_s);
    QVERIFY(child<QPlainTextEdit>(window, Names::Text)->isReadOnly());

    QVERIFY(tabTo(window, Names::AddFromBook));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The picker exists as soon as the key is handled, but it may be shown and given the focus a
    // little later, hence the waiting checks that follow.
    BookPicker *picker = window->bookPicker();
    QVERIFY(picker);
    QTRY_VERIFY(picker->isVisible());
    // The casts to QWidget * give QCOMPARE the same type on both sides, which its template needs.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(child<QLineEdit>(picker, PickerNames::Search)));
    auto *list = child<QListView>(picker, PickerNames::Book);
    // Both entries with the one number are listed; merging them is left to the window that
    // receives them.
    QCOMPARE(list->model()->rowCount(), 4);
    // A search narrows the list; Space ticks the current one.
    QTest::keyClicks(QApplication::focusWidget(), u"900"_s);
    // All four numbers contain 900, so nothing is filtered out yet. With " 7" added the search is
    // "900 7", and only the third entry's number goes on that way.
    QCOMPARE(list->model()->rowCount(), 4);
    QTest::keyClicks(QApplication::focusWidget(), u" 7"_s);
    QCOMPARE(list->model()->rowCount(), 1);
    // Return in the search field moves to the list and does not add anything, so the ticking can
    // go on from the keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(list));
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(child<QLabel>(picker, PickerNames::Checked)->text(), u"Показано: 1, отмечено: 1"_s);
    // A number is found without its spaces, dashes and brackets too.
    child<QLineEdit>(picker, PickerNames::Search)->clear();
    QTest::keyClicks(child<QLineEdit>(picker, PickerNames::Search), u"+7900111"_s);
    // The first and the last entry, whose numbers both begin with 7900111 once reduced to digits.
    QCOMPARE(list->model()->rowCount(), 2);
    child<QLineEdit>(picker, PickerNames::Search)->setText(u"(900) 777-88"_s);
    // The brackets and the dash are not in the book's "+7 900 777 88 99", so this is found only
    // with the punctuation left out on both sides.
    QCOMPARE(list->model()->rowCount(), 1);
    // All shown again, two more ticked, the first and the second.
    child<QLineEdit>(picker, PickerNames::Search)->clear();
    // The tick set while the list was narrowed to one row has to outlive the change of search:
    // three more are set here and the label below counts four.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Space);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Space);  // Дубль, Иван's number
    QCOMPARE(child<QLabel>(picker, PickerNames::Checked)->text(), u"Показано: 4, отмечено: 4"_s);
    QVERIFY(tabTo(picker, PickerNames::Add));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_VERIFY(!window->bookPicker());
    // Closing the picker gives the focus back to the command that opened it, so a keyboard user
    // goes on from the same place.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(child<CommandLabel>(window, Names::AddFromBook)));
    // In book order, the duplicate merged and said.
    QCOMPARE(column(window, MailingModel::NameColumn), (QStringList{u"Иван Петров"_s, u"Мария"_s, u"Пётр Сидоров"_s}));
    QCOMPARE(column(window, MailingModel::StateColumn), (QStringList{u"ожидает"_s, u"ожидает"_s, u"ожидает"_s}));
    // Four were ticked: three become rows and the fourth is the one merged number the label
    // reports.
    QCOMPARE(child<QLabel>(window, Names::RecipientCount)->text(),
             u"Получателей: 3. Повторяющихся номеров объединено: 1."_s);

    QVERIFY(tabTo(window, Names::Send));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(window->mailing()->running());
    QVERIFY(window->windowTitle().startsWith(u"Рассылка: "_s));
    // The busy row waits 10 s; here the wait is cut short.
    QTRY_COMPARE(window->mailing()->row(2).state, Mailing::State::RetryWait);
    QVERIFY(column(window, MailingModel::StateColumn)[2].startsWith(
        u"ожидает повтора: Шлюз ответил: 503 Service Unavailable, повтор через 10 с"_s));
    // A row waiting for its retry is not counted as done. The two that are done are the accepted
    // one and the one refused with 500.
    QCOMPARE(window->windowTitle(), u"Рассылка: 2 из 3"_s);
    // value() gives an empty string for an index outside the list, so the check fails and does not
    // crash if nothing was ever signalled.
    QCOMPARE(m_progress.value(m_progress.size() - 1), u"Рассылка: 2 из 3"_s);
    // The timer is looked up by its object name, so that name is part of what this test depends
    // on.
    auto *timer = window->mailing()->findChild<QTimer *>(u"retryTimer"_s);
    QVERIFY(timer && timer->isActive());
    // More than 9 of the 10 seconds must be left, which shows that the default wait was taken,
    // since the server names none. The steps above have one second to get here.
    QCOMPARE(timer->remainingTime() > 9000, true);
    // Restarts the same timer with no delay, so the retry still comes through its ordinary timeout
    // and not by a call from the test.
    timer->start(0);
    QTRY_VERIFY(!window->mailing()->running());
    QCOMPARE(column(window, MailingModel::StateColumn),
             (QStringList{u"принято шлюзом"_s, u"не отправлено: Шлюз ответил: 500 Internal Server Error"_s,
                          u"принято шлюзом"_s}));
    // A failed row counts as done too, so the title reaches 3 of 3. It stays there after the end,
    // while the progress text for the tray is emptied.
    QCOMPARE(window->windowTitle(), u"Рассылка: 3 из 3"_s);
    QCOMPARE(m_progress.value(m_progress.size() - 1), QString());  // the tray's tip is its own again
    // The end, said to screen readers in the rows' own words.
    Mailing::Row delivered;
    // The word for a delivered row is taken from stateText(), so the expected sentence follows the
    // wording of the rows.
    delivered.state = Mailing::State::Delivered;
    const QString end = u"Рассылка закончена: %1 2, не отправлено 1"_s.arg(Mailing::stateText(delivered));
    QCOMPARE(window->endText(), end);
    QCOMPARE(window->findChildren<Announcer *>().constLast()->text(), end);
    // One request for the first number, one for the second, and two for the third: the 503 and its
    // retry.
    QCOMPARE(posts().size(), 4);
    // The text as the main window holds it at the moment of sending.
    QCOMPARE(posts()[0].body, BuildBody(u"+7 (900) 111-22-33", u"Ольга", u"Собрание в 19:00"));

    // The not-sent one again, and only it.
    m_server->setModeChooser({});
    // Empties the server's list, so that the count below is the second run's alone.
    m_server->clearRequests();
    QVERIFY(tabTo(window, Names::Retry));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_VERIFY(!window->mailing()->running());
    QCOMPARE(posts().size(), 1);
    QCOMPARE(PhoneOf(posts()[0]), QByteArray("+79004445566"));
    QCOMPARE(column(window, MailingModel::StateColumn)[1], u"принято шлюзом"_s);
    // Progress is counted over the run, not over the table: one row was sent again, hence 1 of 1
    // although three rows are shown.
    QCOMPARE(window->windowTitle(), u"Рассылка: 1 из 1"_s);
    QVERIFY(m_boxes->records.isEmpty());

    // Every attempt is in the journal (written by the sender's worker).
    QTRY_COMPARE(m_journal->read().records.size(), 5);

    // Esc would throw the results away: asked first, and Нет keeps them.
    QVERIFY(m_boxes->questions.isEmpty());
    // The boxes answer no until a test sets the answer, so this first Esc leaves the window open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(m_boxes->questions.size(), 1);
    QCOMPARE(m_boxes->questions[0].text,
             MessageLines({u"Итоги рассылки в этом окне будут потеряны."_s, u"Закрыть окно?"_s}));
    QVERIFY(window->isVisible());
    m_boxes->answer = true;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(m_boxes->questions.size(), 2);
    // The window is deleted on closing and m_window turns null. The plain pointer above must not
    // be used after this.
    QTRY_VERIFY(!m_window);
}

// Goes through whatever can take the focus in the window and asks for the name a screen reader
// would say, then checks the roles of a few controls and two of the names exactly.
void TestMailingWindow::controlsNamedForScreenReaders()
{
    MailingWindow *window = open();
    QVERIFY(window);
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    int checked = 0;
    for (QWidget *widget : widgets) {
        // Left out are widgets that cannot take the focus, hidden ones, those without an object
        // name and Qt's own inner parts, whose names start with "qt_".
        if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(window) || widget->objectName().isEmpty()
            || widget->objectName().startsWith(u"qt_"_s))
            continue;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        QVERIFY2(face, qPrintable(widget->objectName()));
        QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(widget->objectName()));
        ++checked;
    }
    // The exact number keeps the loop from passing by skipping controls. Adding or removing a
    // named control that takes the focus means changing it.
    QCOMPARE(checked, 12);
    auto role = [&](const char *name) {
        return QAccessible::queryAccessibleInterface(window->findChild<QWidget *>(QLatin1String(name)))->role();
    };
    QCOMPARE(role(Names::Send), QAccessible::Button);
    QCOMPARE(role(Names::Retry), QAccessible::Button);
    QCOMPARE(role(Names::AlsoUnknown), QAccessible::CheckBox);
    QCOMPARE(role(Names::Recipients), QAccessible::Table);
    QCOMPARE(role(Names::Number), QAccessible::EditableText);
    QCOMPARE(QAccessible::queryAccessibleInterface(child<QLineEdit>(window, Names::Number))->text(QAccessible::Name),
             u"Номер:"_s);
    QCOMPARE(QAccessible::queryAccessibleInterface(child<QWidget>(window, Names::Recipients))->text(QAccessible::Name),
             u"Получатели"_s);
}

// An empty "says" stands for a message that goes out. With both fields empty the name is the one
// asked for, and a single space is enough to fill a field, as nothing is trimmed.
void TestMailingWindow::emptyFieldsSaidAsTheMainWindowDoes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");
    QTest::newRow("no name") << ""
                             << "x"
                             << "Впишите ваше имя в главном окне";
    QTest::newRow("no name, no text") << ""
                                      << ""
                                      << "Впишите ваше имя в главном окне";
    QTest::newRow("no text") << "Ольга"
                             << ""
                             << "нет текста сообщения («Текст сообщения» в главном окне)";
    QTest::newRow("spaces count as filled") << " "
                                            << " "
                                            << "";
}

void TestMailingWindow::emptyFieldsSaidAsTheMainWindowDoes()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, says);
    // The draft is set before the window opens, so the window starts with these values.
    m_draft->set(name, text);
    MailingWindow *window = open();
    QVERIFY(window);
    window->addRecipients({{u""_s, u"1"_s}});
    press(window, Names::Send);
    // The row that is expected to send ends here, after its one request; the rest of the function
    // is for refusals.
    if (says.isEmpty()) {
        QVERIFY(m_boxes->records.isEmpty());
        QTRY_COMPARE(posts().size(), 1);
        return;
    }
    QCOMPARE(m_boxes->records.size(), 1);
    // The two refusals look different: a missing name has its own title and a warning icon, a
    // missing text comes as the gateway error with a general first line above the particular one.
    if (name.isEmpty()) {
        // Emptied by a delivery, not typable here: where it goes.
        QCOMPARE(m_boxes->records[0].title, u"Рассылка: нет имени отправителя"_s);
        QCOMPARE(m_boxes->records[0].icon, MessageIcon::Warning);
        QCOMPARE(m_boxes->records[0].text, says);
    } else {
        QCOMPARE(m_boxes->records[0].title, u"Ошибка шлюза"_s);
        QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
        QCOMPARE(m_boxes->records[0].text, MessageLines({u"Заполните все поля!"_s, says}));
    }
    QVERIFY(!window->mailing()->running());
    // Gives a request sent by mistake time to arrive; without the wait a count of zero would prove
    // nothing.
    QTest::qWait(100);
    QCOMPARE(posts().size(), 0);
}

// Follows one table through typing, refusal, a warning and removal. The boxes' records pile up
// through the test, so their index rises by one with each message.
void TestMailingWindow::typedNumbersAndRemoval()
{
    MailingWindow *window = open();
    QVERIFY(window);
    auto *box = child<QLineEdit>(window, Names::Number);
    box->setFocus();
    // Numbers are the same when their digits are: the third, +73331, repeats the first, +7 333 1.
    // It adds no row, yet the field is emptied as for the others, and the first spelling is the
    // one kept.
    for (const QString &number : {u"+7 333 1"_s, u"7333-2"_s, u"+73331"_s, u"7333 3"_s}) {
        QTest::keyClicks(box, number);
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(box->text().isEmpty());
    }
    QCOMPARE(column(window, MailingModel::PhoneColumn), (QStringList{u"+7 333 1"_s, u"7333-2"_s, u"7333 3"_s}));
    QCOMPARE(child<QLabel>(window, Names::RecipientCount)->text(), u"Получателей: 3."_s);
    // A number of spaces is none.
    QTest::keyClicks(box, u"  "_s);
    press(window, Names::AddNumber);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].text, u"Введите номер получателя."_s);
    // Keys are added to what the field holds, so it is emptied before the next number is typed.
    box->clear();
    // A number without a digit is refused and kept in the box; one with
    // letters is added with a warning.
    QTest::keyClicks(box, u"abc"_s);
    press(window, Names::AddNumber);
    QCOMPARE(m_boxes->records.size(), 2);
    QCOMPARE(m_boxes->records[1].icon, MessageIcon::Critical);
    QCOMPARE(m_boxes->records[1].text, u"Номер «abc» не добавлен: в номере нет ни одной цифры."_s);
    QCOMPARE(box->text(), u"abc"_s);
    box->clear();
    QTest::keyClicks(box, u"8-800-FLOWERS-1"_s);
    press(window, Names::AddNumber);
    QCOMPARE(m_boxes->records.size(), 3);
    QCOMPARE(m_boxes->records[2].icon, MessageIcon::Warning);
    QCOMPARE(m_boxes->records[2].text,
             u"Номер «8-800-FLOWERS-1» добавлен, но в номере есть буквы: проверьте, что он набран верно."_s);
    QCOMPARE(column(window, MailingModel::PhoneColumn),
             (QStringList{u"+7 333 1"_s, u"7333-2"_s, u"7333 3"_s, u"8-800-FLOWERS-1"_s}));
    // From the book or a caller, a number without a digit is left out and said.
    window->addRecipients({{u"Офис"_s, u"нет"_s}});
    // The count stays at 4: the refused recipient makes no row and is reported in the label, not
    // in a message box.
    QCOMPARE(child<QLabel>(window, Names::RecipientCount)->text(),
             u"Получателей: 4. Не добавлено номеров без цифр: 1 (в номере нет ни одной цифры)."_s);
    QCOMPARE(column(window, MailingModel::PhoneColumn).size(), 4);
    // Rows 0 and 2 selected, removed.
    auto *grid = child<FixedRowGrid>(window, Names::Recipients);
    grid->selectRow(0);
    // A click with Ctrl adds row 2 to the selection and keeps row 0. It goes to the viewport,
    // because visualRect() is in the viewport's coordinates.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      grid->visualRect(grid->model()->index(2, 0)).center());
    press(window, Names::Remove);
    QCOMPARE(column(window, MailingModel::PhoneColumn), (QStringList{u"7333-2"_s, u"8-800-FLOWERS-1"_s}));
    // After the removal the label is the plain count again, without the remark about the number
    // left out.
    QCOMPARE(child<QLabel>(window, Names::RecipientCount)->text(), u"Получателей: 2."_s);
}

void TestMailingWindow::closingWhileSendingAsks_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("no: it goes on") << false;
    QTest::newRow("yes: stops after the one in flight") << true;
}

void TestMailingWindow::closingWhileSendingAsks()
{
    QFETCH(bool, answer);
    // Set before the window opens, as the question is answered by the test's boxes the moment it
    // is asked.
    m_boxes->answer = answer;
    // The delayed answer keeps the first request in flight while Close is pressed. Waiting for one
    // request on the server makes sure that it has really left.
    m_server->setAnswerDelay(300ms);
    // A QPointer again, as with the answer yes the window may be gone between two checks.
    QPointer<MailingWindow> window = open();
    QVERIFY(window);
    window->addRecipients({{u""_s, u"1"_s}, {u""_s, u"2"_s}, {u""_s, u"3"_s}});
    press(window, Names::Send);
    QTRY_COMPARE(posts().size(), 1);
    press(window, Names::Close);
    QCOMPARE(m_boxes->questions.size(), 1);
    QCOMPARE(m_boxes->questions[0].text,
             MessageLines({u"Рассылка ещё идёт."_s,
                           u"Остановить её и закрыть окно? Окно закроется, когда закончится "
                           u"отправка текущего сообщения."_s}));
    // Holds for both answers: even after yes the window stays until the request in flight has
    // ended.
    QVERIFY(window && window->isVisible());
    // With no the run is not disturbed: all three messages go out and the window is still there at
    // the end.
    if (!answer) {
        QTRY_VERIFY(!window->mailing()->running());
        QCOMPARE(posts().size(), 3);
        QVERIFY(window->isVisible());
        return;
    }
    // The one in flight ends, then the window goes; nothing more is sent.
    QTRY_VERIFY(!window || !window->isVisible());
    // Longer than the server's 300 ms delay, so a second request would have shown itself by now.
    QTest::qWait(400);
    QCOMPARE(posts().size(), 1);
    // The journal may be completed after the window is gone, so it is waited for. value(0) gives
    // an empty record while there is none yet.
    QTRY_VERIFY(m_journal->read().records.value(0).completed);
    const Journal::ReadResult read = m_journal->read();
    // Only the message that was in flight has left a record, and its real outcome is in it; the
    // two never sent leave nothing.
    QCOMPARE(read.records.size(), 1);
    QCOMPARE(read.records[0].outcome, SendOutcome::Delivered);
}

// After "Остановить" the request in flight may take up to its timeout: the
// window says it is stopping, and the commands it cannot take look so.
void TestMailingWindow::stoppingSaysSo()
{
    // Long enough for the checks between Stop and the answer to run while the first request is
    // still open.
    m_server->setAnswerDelay(600ms);
    QPointer<MailingWindow> window = open();
    QVERIFY(window);
    window->addRecipients({{u""_s, u"1"_s}, {u""_s, u"2"_s}, {u""_s, u"3"_s}});
    press(window, Names::Send);
    QTRY_COMPARE(posts().size(), 1);
    press(window, Names::Stop);
    const QString stopping = u"останавливается: ждём ответа на отправленное сообщение"_s;
    // The request in flight does not count until it is answered, so the title says 0 of 3 here and
    // 1 of 3 after the end.
    QCOMPARE(window->windowTitle(), u"Рассылка: 0 из 3, "_s + stopping);
    QCOMPARE(child<QLabel>(window, Names::RecipientCount)->text(), u"Рассылка "_s + stopping);
    QVERIFY(m_progress.value(m_progress.size() - 1).endsWith(stopping));
    for (const char *name : {Names::Send, Names::Stop, Names::Retry, Names::AddNumber}) {
        auto *command = child<CommandLabel>(window, name);
        QVERIFY2(!command->isEnabled(), name);
        // Greyed to the eye, and unavailable to screen readers.
        QVERIFY2(command->palette().color(QPalette::Disabled, QPalette::WindowText)
                     != command->palette().color(QPalette::Active, QPalette::WindowText),
                 name);
        QVERIFY(QAccessible::queryAccessibleInterface(command)->state().disabled);
    }
    QTRY_VERIFY(!window->mailing()->running());
    // The answer to the first message is still taken, and the second and the third are not sent.
    QCOMPARE(posts().size(), 1);
    QCOMPARE(window->windowTitle(), u"Рассылка: 1 из 3"_s);
    QCOMPARE(child<QLabel>(window, Names::RecipientCount)->text(), u"Получателей: 3."_s);
    QVERIFY(!m_progress.value(m_progress.size() - 1).contains(stopping));
}

// The counter is red when there is no text to send, and only then.
void TestMailingWindow::counterRedOnlyWithoutAText()
{
    MailingWindow *window = open();
    QVERIFY(window);
    auto *left = child<QLabel>(window, Names::Left);
    // The counter is 200 less the length of the text as it goes on the wire, here 200 - 32 = 168.
    QCOMPARE(left->text(), QString::number(200 - MessageLength(m_draft->text())));
    QVERIFY(left->palette().color(QPalette::WindowText) != Colors::Red);
    // An empty text leaves the full 200, and that is the red case, though nothing is too long. One
    // character, 199, ends it.
    setText(QString());
    QCOMPARE(left->text(), u"200"_s);
    QCOMPARE(left->palette().color(QPalette::WindowText), Colors::Red);
    setText(u"x"_s);
    QCOMPARE(left->text(), u"199"_s);
    QVERIFY(left->palette().color(QPalette::WindowText) != Colors::Red);
}

// Every row's outcome unknown: "Повторить неотправленные" says how many and
// what sends them again, and each row says why it is not known.
void TestMailingWindow::onlyUnknownLeftToRetry()
{
    // In this mode the requests end without an outcome the window can know, so both rows become
    // Unknown and not failed.
    m_server->setMode(TestServer::Mode::Close);
    MailingWindow *window = open();
    QVERIFY(window);
    window->addRecipients({{u""_s, u"1"_s}, {u""_s, u"2"_s}});
    press(window, Names::Send);
    QTRY_VERIFY(!window->mailing()->running());
    QCOMPARE(window->mailing()->count(Mailing::State::Unknown), 2);
    for (const QString &state : column(window, MailingModel::StateColumn)) {
        // The opening words alone are 18 characters, so more than 20 means that a reason follows
        // them.
        QVERIFY2(state.startsWith(u"исход неизвестен: "_s) && state.size() > 20, qPrintable(state));
    }
    // The server would accept messages from here on, so what holds the first retry back is only
    // the box not being ticked.
    m_server->setMode(TestServer::Mode::Ok);
    m_server->clearRequests();
    press(window, Names::Retry);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].text,
             MessageLines({u"Неотправленных сообщений нет. С неизвестным исходом: 2."_s,
                           u"Чтобы отправить их снова, отметьте «и с неизвестным исходом» и "
                           u"нажмите «Повторить неотправленные»."_s}));
    QTest::qWait(100);
    QCOMPARE(posts().size(), 0);
    child<QCheckBox>(window, Names::AlsoUnknown)->setChecked(true);
    press(window, Names::Retry);
    QTRY_VERIFY(!window->mailing()->running());
    QCOMPARE(posts().size(), 2);
}

// "отправить" and "отправить позже…" with no recipient waiting say why, and
// nothing is sent or queued.
void TestMailingWindow::nothingWaitingIsSaid_data()
{
    // The command travels as a string because it is the control's object name, which the test
    // turns back into Latin-1 for press().
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QString>("says");
    QTest::newRow("send, no rows") << QString::fromLatin1(Names::Send) << false << u"Добавьте получателей."_s;
    QTest::newRow("later, no rows") << QString::fromLatin1(Names::SendLater) << false << u"Добавьте получателей."_s;
    QTest::newRow("send, all delivered") << QString::fromLatin1(Names::Send) << true
                                         << u"Нет получателей, ожидающих отправки."_s;
    QTest::newRow("later, all delivered")
        << QString::fromLatin1(Names::SendLater) << true << u"Нет получателей, ожидающих отправки."_s;
}

void TestMailingWindow::nothingWaitingIsSaid()
{
    QFETCH(QString, command);
    QFETCH(bool, delivered);
    QFETCH(QString, says);
    int queued = 0;
    // The callback only counts, so a queued stays 0 shows that "send later" was refused before
    // anything was handed over.
    MailingWindow *window = open([&queued](MailingWindow *, const QList<SendRequest> &) { ++queued; });
    QVERIFY(window);
    // Gets the table into the state where it has a row but none is waiting, by really sending the
    // one it has.
    if (delivered) {
        window->addRecipients({{u""_s, u"1"_s}});
        press(window, Names::Send);
        QTRY_VERIFY(!window->mailing()->running());
        QCOMPARE(window->mailing()->count(Mailing::State::Delivered), 1);
    }
    // Zero or one, depending on the data row. The later comparison is with this, so the message
    // that prepared the table is not taken for a new one.
    const qsizetype sent = posts().size();
    press(window, command.toLatin1().constData());
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].text, says);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    QTest::qWait(100);
    QCOMPARE(posts().size(), sent);
    QCOMPARE(queued, 0);
}

// The fields filled from the book by number: each row's text, the rows
// without a name, the one that grows past 200, and the counter of the
// longest; the others are sent with their own texts.
void TestMailingWindow::personalTextsShownBeforeSending()
{
    // Added before the window opens. The recipient below is given as 7333-555, so the match with
    // this entry has to be by digits.
    QVERIFY(AppendAddressBookEntries(m_dir->path(),
                                     {{u"Константин"_s, u"Константинопольский"_s, u"7333555"_s, QString()}}));
    // 191 characters with the fields as written; 14 of them stand for the
    // names.
    const QString tail = QString(160, u'ж');
    setText(u"Здравствуйте, {Имя} {Фамилия}! "_s + tail);
    MailingWindow *window = open();
    QVERIFY(window);
    // Мария has no surname; a typed number not in the book has no name.
    window->addRecipients({{u"Иван Петров"_s, u"+7 (900) 111-22-33"_s},
                           {u"Мария"_s, u"+79004445566"_s},
                           {u"Константин Константинопольский"_s, u"7333-555"_s},
                           {QString(), u"7333"_s}});
    // An empty field leaves the characters around it alone: "Мария !" keeps the space between the
    // two fields, and a row with neither name has two spaces before the mark.
    const QStringList texts{u"Здравствуйте, Иван Петров! "_s + tail, u"Здравствуйте, Мария ! "_s + tail,
                            u"Здравствуйте, Константин Константинопольский! "_s + tail, u"Здравствуйте,  ! "_s + tail};
    QCOMPARE(column(window, MailingModel::TextColumn), texts);
    // For the first row: 14 characters up to the name, 11 for the name, 2 for the mark and space,
    // and 160 of tail make 187. The third name has 30, which gives 206.
    QCOMPARE(column(window, MailingModel::LengthColumn), (QStringList{u"187"_s, u"182"_s, u"206"_s, u"177"_s}));
    // A row counts as having no name when one of the fields used comes out empty, so the second
    // says so although its first name is there. It is still sent; only the row over 200 is held
    // back.
    QCOMPARE(column(window, MailingModel::StateColumn),
             (QStringList{u"ожидает"_s, u"ожидает, нет имени"_s,
                          u"не будет отправлено: слишком длинный текст: 206 символов"_s, u"ожидает, нет имени"_s}));
    // The longest final text.
    QCOMPARE(child<QLabel>(window, Names::Left)->text(), u"-6"_s);
    QVERIFY(child<QLabel>(window, Names::Fields)->text().isEmpty());

    press(window, Names::Send);
    QVERIFY(m_boxes->records.isEmpty());
    // Waits up to 20 s, as three messages one after another may need more than the macro's usual
    // limit.
    QTRY_VERIFY_WITH_TIMEOUT(!window->mailing()->running(), 20000);
    const QList<HttpRequest> sent = posts();
    QCOMPARE(sent.size(), 3);
    const QStringList phones{u"+7 (900) 111-22-33"_s, u"+79004445566"_s, u"7333"_s};
    // The third row is skipped for its length, so the third request carries the text of the fourth
    // row, texts[3].
    for (int i = 0; i < 3; ++i)
        QCOMPARE(sent[i].body, BuildBody(phones[i], u"Ольга"_s, texts[i == 2 ? 3 : i]));
    // Before the run the state said the row will not be sent; after it the state says it was not,
    // with the same reason.
    QCOMPARE(column(window, MailingModel::StateColumn)[2], u"не отправлено: слишком длинный текст: 206 символов"_s);
}

// An unknown field stops the whole run, unlike a text that is too long, which holds back its own
// row. It is named in the window as soon as it is there, and again in the message on Send.
void TestMailingWindow::unknownFieldSaidBeforeSending()
{
    setText(u"Уважаемый {Имя} {Отчество}"_s);
    MailingWindow *window = open();
    QVERIFY(window);
    window->addRecipients({{u"Иван Петров"_s, u"+7 (900) 111-22-33"_s}});
    QCOMPARE(child<QLabel>(window, Names::Fields)->text(), u"неизвестное поле {Отчество}"_s);
    press(window, Names::Send);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    QVERIFY2(m_boxes->records[0].text.contains(u"неизвестное поле {Отчество}"_s), qPrintable(m_boxes->records[0].text));
    QVERIFY(!window->mailing()->running());
    QTest::qWait(100);
    QCOMPARE(posts().size(), 0);
    // The refusal leaves the row waiting, so it is not marked as failed for a mistake in the text.
    QCOMPARE(window->mailing()->row(0).state, Mailing::State::Waiting);
}

// A class's parents as a phone gives them: a vertical scroll bar, and no
// horizontal one, each number whole in its column, and what a column cuts
// (a name with a patronymic, the final text, a long state) in its tool tip.
void TestMailingWindow::aGroupOfThirtyFitsAndCutCellsShowWhole()
{
    setText(u"Здравствуйте, {Имя}! Завтра собрание в 18:00.\nКабинет 12"_s);
    MailingWindow *window = open();
    QVERIFY(window);
    QList<MailingRecipient> parents;
    // Two-digit endings from 10 to 39 give thirty different numbers of equal length; equal ones
    // would be merged and the table would be shorter.
    for (int i = 10; i < 40; ++i)
        parents.append({u"Ольга Викторовна Смирнова"_s, u"+7 912 345-67-%1"_s.arg(i)});
    window->addRecipients(parents);
    auto *grid = child<FixedRowGrid>(window, Names::Recipients);
    QTRY_VERIFY(grid->verticalScrollBar()->isVisible());
    // A maximum of 0 means there is nothing to scroll to sideways: the columns together fit the
    // viewport.
    QCOMPARE(grid->horizontalScrollBar()->maximum(), 0);
    const QFontMetrics metrics(grid->font());
    // The delegate's margins: the focus frame's and one pixel, each side.
    const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    QVERIFY2(metrics.horizontalAdvance(u"+7 912 345-67-39"_s) + margins <= grid->columnWidth(MailingModel::PhoneColumn),
             qPrintable(QString::number(grid->columnWidth(MailingModel::PhoneColumn))));

    QAbstractItemModel *model = grid->model();
    QCOMPARE(model->index(0, MailingModel::NameColumn).data(Qt::ToolTipRole).toString(),
             u"Ольга Викторовна Смирнова"_s);
    // The last of the thirty rows, index 29, has the ending 10 + 29 = 39.
    QCOMPARE(model->index(29, MailingModel::PhoneColumn).data(Qt::ToolTipRole).toString(), u"+7 912 345-67-39"_s);
    // The whole final text, its second line too.
    QCOMPARE(model->index(0, MailingModel::TextColumn).data(Qt::ToolTipRole).toString(),
             u"Здравствуйте, ! Завтра собрание в 18:00.\nКабинет 12"_s);
    // The rows were given a name, yet the field is empty: it is filled from the book by number,
    // and these numbers are not in the book.
    QCOMPARE(model->index(0, MailingModel::StateColumn).data(Qt::ToolTipRole).toString(), u"ожидает, нет имени"_s);
}

// Alt with a letter reaches each command, "из группы…" and "отправить
// позже…" as the others; no two share a letter.
void TestMailingWindow::everyCommandHasItsOwnAccessKey()
{
    // The group is in the folder before the window opens, so that the command for groups has one
    // to offer at the end of the test.
    QVERIFY(GroupsFile(m_dir->path()).create(u"Родители 5А"_s).ok());
    MailingWindow *window = open();
    QVERIFY(window);
    QSet<QChar> letters;
    const QList<CommandLabel *> commands = window->findChildren<CommandLabel *>();
    // Guards the loop below, which would pass without checking anything if no commands were found.
    QVERIFY(commands.size() >= 9);
    for (CommandLabel *command : commands) {
        const QChar letter = command->accessKey();
        QVERIFY2(!letter.isNull(), qPrintable(command->caption()));
        // The letter has to occur in the caption, in either case, or there would be nothing to
        // show the user which key to press.
        QVERIFY2(command->caption().contains(letter, Qt::CaseInsensitive), qPrintable(command->caption()));
        QVERIFY2(!letters.contains(letter.toUpper()), qPrintable(command->caption()));
        // Kept in upper case, as Alt with a letter does not tell the cases apart and two commands
        // differing only in case would clash.
        letters.insert(letter.toUpper());
    }
    // Alt+U, the key of Г in the English layout, opens the list of groups.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_U, Qt::AltModifier);
    QTRY_VERIFY(window->groupPicker());
    QVERIFY(m_boxes->records.isEmpty());
}

}  // namespace telvoro

using namespace telvoro;
// Makes the QApplication the widgets need and runs the slots. The moc output is included after it
// because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TestMailingWindow)
#include "tst_mailingwindow.moc"
