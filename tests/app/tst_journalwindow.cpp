// The send journal window and the journal's settings item, through the real
// main window.

#include "appfixture.h"

#include "app/dialogs.h"
#include "app/form1.h"
#include "core/settings.h"
#include "gui/commandlabel.h"
#include "gui/fixedrowgrid.h"
#include "gui/messagebox.h"
#include "journal/journal.h"
#include "journal/journalmodel.h"
#include "journal/journalwindow.h"
#include "sending/composearea.h"
#include "sending/messageedit.h"
#include "support/testfiles.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace std::chrono_literals;

namespace telvoro {

namespace {

// One record as writeJournal() stores it and as the tests expect it back. An entry with finished
// set to false gets a begin() and no finish(), so its outcome and reason never reach the journal.
struct Sent
{
    // The text may hold a line break or a tab. Both have to survive the way into the file, through
    // the search and back into the compose area, so the samples carry "\r\n" and "\t".
    QString phone, name, text;
    SendOutcome outcome;
    QString reason;
    bool finished = true;
};

// Oldest first.
const QList<Sent> kSent = {
    {"+79001112233", "Иван", "Привет, мир\r\nвторая строка", SendOutcome::Delivered, "Шлюз ответил: 200 OK"},
    {"+79004445566", "Пётр", "ЁЛКА зелёная", SendOutcome::NotSent, "Шлюз ответил: 500 Internal Server Error"},
    {"+78120000000", "Мария", "tab\there", SendOutcome::Unknown, "Нет ответа от шлюза за 60 с"},
    {"+70000000001", "Ольга", "оборвалась", SendOutcome::Unknown, QString(), false},
};

// Letter by letter, as the keyboard gives them (Cyrillic too).
void TypeText(QLineEdit *box, const QString &text)
{
    // The key code is Key_unknown since QLineEdit inserts the event's text. The box changes once
    // for each letter, so a filter bound to it runs on every partial word, as it would for a user.
    for (const QChar c : text) {
        // A Tab key would move the focus: a tab comes as a paste would.
        if (c == QLatin1Char('\t'))
            box->insert(QString(c));
        else
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

}  // namespace

// The tests share the fixture's folder m_dir, server m_server and window m_form. Most call
// writeJournal() before start() and openJournal(), so the window finds the records when it first
// reads the file. Boxes are recorded rather than answered by hand: m_answer holds the reply to a
// question, m_questions and m_boxes hold what was asked and what was told.
class TestJournalWindow : public QObject, public MainWindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsNewestFirst();
    void search_data();
    void search();
    void resendFillsTheComposeArea();
    void deleteRemovesTheSelected();
    void clearAsksFirst_data();
    void clearAsksFirst();
    void readsTheFileEachTimeItOpens();
    void hostileJournal();
    void keepJournalItem();
    void keepJournalItemRefused();

private:
    Form1 *start();
    JournalWindow *openJournal();
    template<class T>
    T *child(JournalWindow *window, const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    void writeJournal();
    QStringList shownPhones(JournalWindow *window);

    QList<qint64> m_ids;  // of kSent
};

void TestJournalWindow::init()
{
    // A failure here keeps the test function from running on a half-made setup.
    QVERIFY(prepare());
    m_server->setPage("/content.html", "<html><body>info</body></html>");
    // Recording begins before the main window opens, since its first start already shows a notice,
    // which start() then drops from m_boxes.
    recordBoxes();
}

void TestJournalWindow::cleanup()
{
    stop();
}

// Opens the main window over whatever the test has already put into the folder. The pointer it
// returns belongs to m_form and is dead after closeForm(), so widgets and actions must be looked
// up again after a restart. A window that is not exposed only gives a warning, as QVERIFY does not
// suit a function that returns a value.
Form1 *TestJournalWindow::start()
{
    Form1Options options = formOptions();
    options.gateway.timeout = 10s;
    if (!openForm(options))
        qWarning("main window not exposed");
    m_boxes.clear();  // the profile's first-start notice
    return m_form.get();
}

// Goes through the menu action as a user would, then asks the dialogs for the window. The result
// may be null, so callers check it first. With the window already open the action brings back the
// same one and reads the file again. After a close the old pointer must not be used.
JournalWindow *TestJournalWindow::openJournal()
{
    m_form->findChild<QAction *>("mJournal")->trigger();
    JournalWindow *window = m_form->dialogs()->journalWindow();
    if (window && !QTest::qWaitForWindowExposed(window))
        qWarning("journal window not exposed");
    return window;
}

// Writes kSent in its order, so the file runs oldest first and the window, newest first, shows it
// reversed: kSent[0], Иван, becomes row 3 and kSent[3], Ольга, row 0. The row numbers in the tests
// rest on this. A QVERIFY that fails here leaves only this helper: the test is marked failed but
// runs on.
void TestJournalWindow::writeJournal()
{
    Journal journal(m_dir->path());
    m_ids.clear();
    for (const Sent &sent : kSent) {
        // The id ties finish() to the record begun here. It is checked before use, because begin()
        // can come back without one.
        const auto id = journal.begin({sent.phone, sent.name, sent.text});
        QVERIFY(id);
        m_ids << *id;
        if (sent.finished)
            QVERIFY(journal.finish(*id, sent.outcome, sent.reason));
    }
}

// Reads the model and not the painted grid, from the top row down. While a search is on, the model
// holds only the found records, so this gives exactly what the filter let through.
QStringList TestJournalWindow::shownPhones(JournalWindow *window)
{
    QStringList phones;
    JournalModel *model = window->model();
    for (int row = 0; row < model->rowCount(); ++row)
        phones << model->index(row, JournalModel::PhoneColumn).data().toString();
    return phones;
}

// Checks one opening of the window from several sides: order and text of the cells, captions,
// column widths, Tab order, accessibility, and that there is only one copy. It ends by closing the
// window with Escape.
void TestJournalWindow::showsNewestFirst()
{
    writeJournal();
    // The last one was begun by "this program" and never finished: as after a
    // crash for a window of a later run, it reads as still running here.
    start();
    JournalWindow *window = openJournal();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Журнал отправки"));
    // Without a parent it is a window of its own and not one kept above the main window.
    QVERIFY(!window->parentWidget());
    QCOMPARE(shownPhones(window), (QStringList{"+70000000001", "+78120000000", "+79004445566", "+79001112233"}));
    JournalModel *model = window->model();
    auto cell = [&](int row, int column) { return model->index(row, column).data().toString(); };
    QCOMPARE(cell(3, JournalModel::NameColumn), QStringLiteral("Иван"));
    // The message has two lines; the cell stops before the "\r\n" and puts "…" for the rest.
    QCOMPARE(cell(3, JournalModel::MessageColumn), QStringLiteral("Привет, мир…"));  // the first line
    QCOMPARE(cell(3, JournalModel::OutcomeColumn), QStringLiteral("принято шлюзом: Шлюз ответил: 200 OK"));
    QCOMPARE(cell(2, JournalModel::OutcomeColumn),
             QStringLiteral("не отправлено: Шлюз ответил: 500 Internal Server Error"));
    QCOMPARE(cell(1, JournalModel::OutcomeColumn), QStringLiteral("исход неизвестен: Нет ответа от шлюза за 60 с"));
    // This record has no reason of its own, so only the start of the text is fixed here; what
    // follows the colon is left open.
    QVERIFY(cell(0, JournalModel::OutcomeColumn).startsWith(QStringLiteral("исход неизвестен: ")));
    const QDateTime now = QDateTime::currentDateTime();
    // "dd.MM.yyyy" is 10 characters long, so left(10) cuts off the time of day, which could differ
    // between writing and checking.
    QCOMPARE(cell(0, JournalModel::TimeColumn).left(10), now.toString(QStringLiteral("dd.MM.yyyy")));

    // The column captions over the grid, and screen readers get them as headers.
    const QStringList captions{"Дата", "Номер", "Имя", "Сообщение", "Итог"};
    for (const char *name : {"timeCaption", "phoneCaption", "nameCaption", "messageCaption", "outcomeCaption"}) {
        auto *label = child<QLabel>(window, name);
        QVERIFY2(label && label->isVisible(), name);
        QVERIFY(captions.contains(label->text()));
    }
    for (int column = 0; column < JournalModel::ColumnCount; ++column)
        QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), captions[column]);
    QCOMPARE(child<QLabel>(window, "lbCount")->text(), QStringLiteral("Записей: 4"));
    QVERIFY(!child<QLabel>(window, "lbInfo")->isVisible());

    // "Итог" ends at the grid's right edge, and the usual outcomes fit in it.
    auto *grid = child<FixedRowGrid>(window, "grid");
    const int last = JournalModel::OutcomeColumn;
    // The left edge of the last column plus its width must equal the viewport's width: less would
    // leave a gap, more would push the end of the outcome out of sight.
    QCOMPARE(grid->columnViewportPosition(last) + grid->columnWidth(last), grid->viewport()->width());
    // Row 1 is the timeout and row 3 the delivered message. The longer text of row 2 is not held
    // to fitting.
    for (int row : {1, 3}) {
        const int needed = grid->fontMetrics().horizontalAdvance(cell(row, last)) + 8;
        QVERIFY2(needed <= grid->columnWidth(last),
                 qPrintable(QStringLiteral("%1 > %2").arg(needed).arg(grid->columnWidth(last))));
    }

    // Keyboard: the search first, then the grid, then the commands in a row.
    QTRY_COMPARE(QApplication::focusWidget(), child<QLineEdit>(window, "txtSearch"));
    QCOMPARE(child<QLabel>(window, "searchCaption")->buddy(), child<QLineEdit>(window, "txtSearch"));
    // Six steps from the search box must pass the grid and the four commands and come back to the
    // box, which shows that the order is a closed ring.
    QWidget *next = child<QLineEdit>(window, "txtSearch");
    QStringList order;
    for (int i = 0; i < 6; ++i) {
        next = next->nextInFocusChain();
        // The focus chain also holds widgets Tab would not stop at, such as plain captions and
        // hidden labels. The skipping loop ends at the latest at the search box, which is visible
        // and takes focus.
        while (next->focusPolicy() == Qt::NoFocus || !next->isVisible())
            next = next->nextInFocusChain();
        order << next->objectName();
    }
    QCOMPARE(order,
             (QStringList{"grid", "resendCommand", "deleteCommand", "clearCommand", "closeCommand", "txtSearch"}));
    // A CommandLabel must present itself to a screen reader as a button with its caption as the
    // name, since it is worked like one.
    QAccessibleInterface *resend = QAccessible::queryAccessibleInterface(child<CommandLabel>(window, "resendCommand"));
    QVERIFY(resend);
    QCOMPARE(resend->role(), QAccessible::Button);
    QCOMPARE(resend->text(QAccessible::Name), QStringLiteral("Отправить снова"));

    // One copy: opening again brings this one to the front.
    m_form->findChild<QAction *>("mJournal")->trigger();
    QCOMPARE(m_form->dialogs()->journalWindow(), window);
    // The window has no parent, so it counts 0 among the form's children and 1 among the top-level
    // widgets. A copy made as a child of the form would raise the sum to 2.
    QCOMPARE(m_form->findChildren<JournalWindow *>().size() + QApplication::topLevelWidgets().count(window), 1);
    QTest::keyClick(window, Qt::Key_Escape);
    // The window is let go only once the event loop has run, so this waits instead of checking at
    // once.
    QTRY_VERIFY(!m_form->dialogs()->journalWindow());
}

// The expected phones stand in the order shown, newest first. "+7900" finds Пётр and then Иван,
// but not "+70000000001", where the digits after +7 differ. The other rows show that case, the
// name, later lines of the message and a tab all count in the search.
void TestJournalWindow::search_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("phones");
    QTest::newRow("cyrillic, other case") << "ПРИВЕТ" << QStringList{"+79001112233"};
    QTest::newRow("ё in capitals") << "ёлка" << QStringList{"+79004445566"};
    QTest::newRow("name") << "мари" << QStringList{"+78120000000"};
    QTest::newRow("part of numbers") << "+7900" << QStringList{"+79004445566", "+79001112233"};
    QTest::newRow("the second line") << "вторая" << QStringList{"+79001112233"};
    QTest::newRow("a tab in the text") << "tab\th" << QStringList{"+78120000000"};
    QTest::newRow("nothing") << "нет такого" << QStringList{};
}

void TestJournalWindow::search()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, phones);
    writeJournal();
    start();
    JournalWindow *window = openJournal();
    QVERIFY(window);
    auto *box = child<QLineEdit>(window, "txtSearch");
    QTRY_COMPARE(QApplication::focusWidget(), box);
    // Letter by letter, as typed: each narrows what is shown.
    TypeText(box, typed);
    // Compared with no waiting: the filter must have run by the time the last key event returns.
    QCOMPARE(shownPhones(window), phones);
    // The first number is what was found, the second all records: "+7900" gives "Найдено: 2 из 4".
    // With an empty box the label goes back to the plain count.
    QCOMPARE(child<QLabel>(window, "lbCount")->text(), QStringLiteral("Найдено: %1 из 4").arg(phones.size()));
    // Down goes into the grid at the first found record.
    if (!phones.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Down);
        auto *grid = child<FixedRowGrid>(window, "grid");
        QCOMPARE(QApplication::focusWidget(), grid);
        QCOMPARE(grid->currentIndex().row(), 0);
    }
    // Clearing the box shows all again.
    box->clear();
    QCOMPARE(shownPhones(window).size(), 4);
    QCOMPARE(child<QLabel>(window, "lbCount")->text(), QStringLiteral("Записей: 4"));
}

// Resending only fills the compose area and moves the focus to the send button; the user still has
// to send. The first half takes a delivered record, which asks nothing, the second one whose
// outcome is unknown, which asks first.
void TestJournalWindow::resendFillsTheComposeArea()
{
    writeJournal();
    start();
    // Text left from before, which the resend has to replace.
    m_form->findChild<QLineEdit *>("txtPhone")->setText(QStringLiteral("что-то"));
    JournalWindow *window = openJournal();
    QVERIFY(window);
    // Only Иван's record matches, so the command acts on it although no row was clicked.
    TypeText(child<QLineEdit>(window, "txtSearch"), QStringLiteral("привет"));
    const int requests = m_server->requestCount("POST");
    QTest::mouseClick(child<CommandLabel>(window, "resendCommand"), Qt::LeftButton);
    QCOMPARE(m_form->findChild<QLineEdit *>("txtPhone")->text(), QStringLiteral("+79001112233"));
    QCOMPARE(m_form->findChild<QLineEdit *>("txtName")->text(), QStringLiteral("Иван"));
    QCOMPARE(m_form->findChild<MessageEdit *>("txtMessage")->messageText(),
             QStringLiteral("Привет, мир\r\nвторая строка"));
    QTRY_VERIFY(!m_form->dialogs()->journalWindow());
    // The cast gives both sides the type QWidget *, which the comparison needs.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_form->findChild<QPushButton *>("Command1")));
    // Nothing was sent.
    QTest::qWait(200);
    // The wait before this gives a send started by mistake the time to reach the server; an
    // immediate check would pass too early.
    QCOMPARE(m_server->requestCount("POST"), requests);
    QCOMPARE(m_form->findChild<QLabel *>("lbStat")->text(), ComposeArea::kWaiting);

    // Enter on a row does the same, for that row. Its outcome is unknown:
    // asked first, and on Нет nothing moves and the window stays.
    QVERIFY(m_questions.isEmpty());
    window = openJournal();
    QVERIFY(window);
    auto *grid = child<FixedRowGrid>(window, "grid");
    grid->setFocus();
    // Row 1 is Мария, whose record ended as SendOutcome::Unknown. m_answer has not been set yet,
    // so the first question is answered with no.
    grid->selectRow(1);
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(m_questions[0].text,
             QStringLiteral("Предыдущее сообщение этому адресату, возможно, дошло. Отправить ещё раз?"));
    QCOMPARE(m_form->findChild<QLineEdit *>("txtPhone")->text(), QStringLiteral("+79001112233"));
    QVERIFY(window->isVisible());
    m_answer = true;
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(m_questions.size(), 2);
    QCOMPARE(m_form->findChild<QLineEdit *>("txtPhone")->text(), QStringLiteral("+78120000000"));
    QCOMPARE(m_form->findChild<MessageEdit *>("txtMessage")->messageText(), QStringLiteral("tab\there"));
    QTRY_VERIFY(!m_form->dialogs()->journalWindow());
    // Said once: the send button does not ask again.
    m_form->findChild<QPushButton *>("Command1")->click();
    // Exactly one POST comes, and the count of questions stays at 2: the yes given in the journal
    // window also covers the send button's own check.
    QTRY_COMPARE(m_server->requestCount("POST"), requests + 1);
    QCOMPARE(m_questions.size(), 2);
}

// Deletion has to go by record and not by a row's place in the file or by what the window read
// earlier, or the record added meanwhile would be lost or a wrong one removed.
void TestJournalWindow::deleteRemovesTheSelected()
{
    writeJournal();
    start();
    JournalWindow *window = openJournal();
    QVERIFY(window);
    // Another program adds one after the window read the file.
    QVERIFY(
        Journal(m_dir->path()).begin({QStringLiteral("+7555"), QStringLiteral("Другая копия"), QStringLiteral("x")}));
    auto *grid = child<FixedRowGrid>(window, "grid");
    // Rows 1 and 3 (Мария and Иван), the second with Ctrl.
    const QRect first = grid->visualRect(window->model()->index(1, 1));
    // visualRect() answers in viewport coordinates, so the clicks below go to the viewport and not
    // to the grid itself.
    const QRect second = grid->visualRect(window->model()->index(3, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, second.center());
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 2);
    QTest::mouseClick(child<CommandLabel>(window, "deleteCommand"), Qt::LeftButton);
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(m_questions.isEmpty());  // a removal of selected rows asks nothing
    // The file lost those two, kept the rest and the one added meanwhile, which the window now shows.
    QStringList left;
    for (const JournalRecord &record : Journal(m_dir->path()).read().records)
        left << record.phone;
    // The file keeps its order, oldest first: of Иван, Пётр, Мария, Ольга and the new one, Пётр,
    // Ольга and "+7555" stay. The window shows the same three reversed.
    QCOMPARE(left, (QStringList{"+79004445566", "+70000000001", "+7555"}));
    QCOMPARE(shownPhones(window), (QStringList{"+7555", "+70000000001", "+79004445566"}));

    // Delete on the grid removes the current one.
    grid->setFocus();
    // Row 0 is now "+7555", the record the window had not read when it opened.
    grid->selectRow(0);
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(shownPhones(window), (QStringList{"+70000000001", "+79004445566"}));
    QCOMPARE(Journal(m_dir->path()).read().records.size(), 2);
}

void TestJournalWindow::clearAsksFirst_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
}

void TestJournalWindow::clearAsksFirst()
{
    QFETCH(bool, answer);
    writeJournal();
    // Kept to show that an answer of no leaves the file the same byte for byte, not merely with as
    // many records.
    const QByteArray before = ReadBytes(Journal(m_dir->path()).path());
    start();
    JournalWindow *window = openJournal();
    QVERIFY(window);
    m_answer = answer;
    QTest::mouseClick(child<CommandLabel>(window, "clearCommand"), Qt::LeftButton);
    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(m_questions[0].title, QStringLiteral("Журнал отправки"));
    QVERIFY(m_questions[0].text.contains(QStringLiteral("Удалить все записи журнала отправки?")));
    if (answer) {
        QCOMPARE(window->model()->rowCount(), 0);
        // Clearing keeps the file and its header line, so what is left is a valid journal without
        // records.
        QCOMPARE(ReadBytes(Journal(m_dir->path()).path()), JournalHeaderLine());
        QCOMPARE(child<QLabel>(window, "lbCount")->text(), QStringLiteral("Записей: 0"));
    } else {
        QCOMPARE(window->model()->rowCount(), 4);
        QCOMPARE(ReadBytes(Journal(m_dir->path()).path()), before);
    }
}

void TestJournalWindow::readsTheFileEachTimeItOpens()
{
    start();
    JournalWindow *window = openJournal();
    QVERIFY(window);
    QCOMPARE(window->model()->rowCount(), 0);  // no journal yet: empty, no notice
    QVERIFY(m_boxes.isEmpty());
    // Looking at the journal must not create it.
    QVERIFY(!QFileInfo::exists(Journal(m_dir->path()).path()));
    // A second Journal on the same folder stands for another program writing while the window is
    // open and, further down, while it is closed.
    Journal other(m_dir->path());
    QVERIFY(other.begin({QStringLiteral("+71"), QStringLiteral("a"), QStringLiteral("первое")}));
    // Opening the open window again reads it again.
    m_form->findChild<QAction *>("mJournal")->trigger();
    QCOMPARE(m_form->dialogs()->journalWindow(), window);
    QCOMPARE(shownPhones(window), QStringList{"+71"});
    window->close();
    QTRY_VERIFY(!m_form->dialogs()->journalWindow());
    QVERIFY(other.begin({QStringLiteral("+72"), QStringLiteral("b"), QStringLiteral("второе")}));
    window = openJournal();
    QVERIFY(window);
    QCOMPARE(shownPhones(window), (QStringList{"+72", "+71"}));
}

void TestJournalWindow::hostileJournal()
{
    const QString path = Journal(m_dir->path()).path();
#ifdef Q_OS_UNIX
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. A plain open would hang the window, so the file's kind has to be noticed without
    // waiting.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#else
    QVERIFY(QDir(m_dir->path()).mkdir(JournalFileName));
#endif
    start();
    QElapsedTimer clock;
    clock.start();
    JournalWindow *window = openJournal();
    QVERIFY(window);
    // A generous limit: it tells a hang from a slow machine and includes openJournal()'s own wait
    // for the window to be exposed.
    QVERIFY(clock.elapsed() < 10000);
    auto *info = child<QLabel>(window, "lbInfo");
    QVERIFY(info->isVisible());
    // The wording depends on what was put in the journal's place, the FIFO or the folder, so
    // either is accepted.
    QVERIFY2(info->text().contains(QStringLiteral("не обычный файл")) || info->text().contains(QStringLiteral("папка")),
             qPrintable(info->text()));
    QCOMPARE(window->model()->rowCount(), 0);
    // Clearing what cannot be read is refused with the reason; nothing changes.
    m_answer = true;
    QTest::mouseClick(child<CommandLabel>(window, "clearCommand"), Qt::LeftButton);
    // The question before clearing goes to m_questions, so the one box here is the refusal. The
    // unreadable journal itself was told in lbInfo and not in a box.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].icon, MessageIcon::Critical);
    QVERIFY(m_boxes[0].text.contains(QStringLiteral("Журнал не очищен.")));
    // The clear must not have put a fresh empty journal in place of what stood there.
    QVERIFY(!QFileInfo(path).isFile());
}

// Follows the setting through off, a restart, on, and off again. Each step checks the mark on the
// item, the stored setting and the records, since switching off and deleting are separate
// decisions. The counts in m_questions add up over the whole test, as start() clears only m_boxes.
void TestJournalWindow::keepJournalItem()
{
    writeJournal();
    const QString ini = m_dir->filePath(SettingsFileName);
    start();
    QAction *item = m_form->findChild<QAction *>("mKeepJournal");
    QVERIFY(item->isCheckable());
    QVERIFY(item->isChecked());  // on by default
    // The item is the third in the menu. value(2) gives null for a shorter list, so the comparison
    // fails instead of crashing.
    QCOMPARE(m_form->findChild<QMenu *>("mnuSetup")->actions().value(2), item);

    // Off: asked whether to delete; "no" keeps the journal.
    m_answer = false;
    item->trigger();
    QVERIFY(!item->isChecked());
    QCOMPARE(m_questions.size(), 1);
    QVERIFY(m_questions[0].text.contains(QStringLiteral("Удалить записи, сделанные раньше?")));
    QVERIFY(!JournalEnabled(m_dir->path()));
    QVERIFY(ReadBytes(ini).contains("enabled=false"));
    QCOMPARE(Journal(m_dir->path()).read().records.size(), kSent.size());

    // Remembered: the next run starts with it off.
    closeForm();
    // item pointed into the window just closed, so from here on the action is looked up anew each
    // time.
    start();
    QVERIFY(!m_form->findChild<QAction *>("mKeepJournal")->isChecked());
    // On again asks nothing.
    m_form->findChild<QAction *>("mKeepJournal")->trigger();
    QVERIFY(m_form->findChild<QAction *>("mKeepJournal")->isChecked());
    QCOMPARE(m_questions.size(), 1);
    QVERIFY(JournalEnabled(m_dir->path()));

    // Off with "yes": the journal is emptied.
    m_answer = true;
    m_form->findChild<QAction *>("mKeepJournal")->trigger();
    QCOMPARE(m_questions.size(), 2);
    QCOMPARE(Journal(m_dir->path()).read().records.size(), 0);
    QVERIFY(!JournalEnabled(m_dir->path()));
    QVERIFY(m_boxes.isEmpty());
}

void TestJournalWindow::keepJournalItemRefused()
{
    // A folder where the settings file should be: the change cannot be
    // stored, the user is told, and the mark shows what holds.
    QVERIFY(QDir(m_dir->path()).mkdir(SettingsFileName));
    start();
    // With a settings file that cannot be read the journal counts as on, the default.
    QVERIFY(m_form->findChild<QAction *>("mKeepJournal")->isChecked());
    m_form->findChild<QAction *>("mKeepJournal")->trigger();
    // trigger() flips the mark by itself, so it has to be set back once storing fails; otherwise
    // the menu would show the journal as off while it is still kept.
    QVERIFY(m_form->findChild<QAction *>("mKeepJournal")->isChecked());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].icon, MessageIcon::Critical);
    QVERIFY(m_boxes[0].text.contains(QStringLiteral("Настройка не сохранена.")));
    // The question about deleting older records belongs to a switch that took effect, so it must
    // not come here.
    QVERIFY(m_questions.isEmpty());
}

}  // namespace telvoro

using namespace telvoro;
TELVORO_APP_TEST_MAIN(TestJournalWindow)

#include "tst_journalwindow.moc"
