// The send journal window on its own: the records, the search, the
// commands, and what it does with a file it cannot read.

#include "core/fileio.h"
#include "gui/commandlabel.h"
#include "gui/fixedrowgrid.h"
#include "journal/journal.h"
#include "journal/journalmodel.h"
#include "journal/journalwindow.h"
#include "support/journalfixture.h"
#include "support/windowtestkit.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace telvoro {

using namespace testkit;
namespace Names = JournalWindowNames;

namespace {

// Letter by letter, as the keyboard gives them (Cyrillic too).
void TypeText(QLineEdit *box, const QString &text)
{
    for (const QChar c : text) {
        // A Tab key would move the focus: a tab comes as a paste would.
        if (c == QLatin1Char('\t'))
            box->insert(QString(c));
        else
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

}  // namespace

class TestJournalWindow : public QObject, public WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsNewestFirst();
    void search_data();
    void search();
    void resendAsksAfterAnUnknownOutcome();
    void deleteRemovesTheSelected();
    void clearAsksFirst_data();
    void clearAsksFirst();
    void overSizeJournalIsCleared();
    void readsTheFileEachTimeItLoads();
    void hostileJournal();

private:
    // The window over the folder's journal, loaded and shown as the opener
    // shows it.
    JournalWindow *openJournal();
    template<class T>
    T *child(JournalWindow *window, const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    void writeJournal();
    QStringList shownPhones(JournalWindow *window);

    std::shared_ptr<Journal> m_journal;  // the program's one, which the window shares
    QPointer<JournalWindow> m_window;
    QList<qint64> m_ids;  // of SampleSends()
};

void TestJournalWindow::init()
{
    setUpWindowFixture();
    m_journal = std::make_shared<Journal>(m_dir->path());
}

void TestJournalWindow::cleanup()
{
    delete m_window.data();
    m_journal.reset();
    tearDownWindowFixture();
}

JournalWindow *TestJournalWindow::openJournal()
{
    if (m_window && m_window->isVisible()) {
        m_window->Form_Load();
        return m_window;
    }
    m_window = new JournalWindow(m_journal, &m_main->window);
    if (!m_window->Form_Load())
        return nullptr;
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        qWarning("journal window not exposed");
    return m_window;
}

void TestJournalWindow::writeJournal()
{
    QVERIFY(testkit::WriteSampleJournal(m_dir->path(), &m_ids));
}

QStringList TestJournalWindow::shownPhones(JournalWindow *window)
{
    QStringList phones;
    JournalModel *model = window->model();
    for (int row = 0; row < model->rowCount(); ++row)
        phones << model->index(row, JournalModel::PhoneColumn).data().toString();
    return phones;
}

void TestJournalWindow::showsNewestFirst()
{
    writeJournal();
    JournalWindow *window = openJournal();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Журнал отправки"));
    QVERIFY(!window->parentWidget());
    QCOMPARE(shownPhones(window), (QStringList{"+70000000001", "+78120000000", "+79004445566", "+79001112233"}));
    JournalModel *model = window->model();
    auto cell = [&](int row, int column) { return model->index(row, column).data().toString(); };
    QCOMPARE(cell(3, JournalModel::NameColumn), QStringLiteral("Иван"));
    QCOMPARE(cell(3, JournalModel::MessageColumn), QStringLiteral("Привет, мир…"));  // the first line
    QCOMPARE(cell(3, JournalModel::OutcomeColumn), QStringLiteral("принято шлюзом: Шлюз ответил: 200 OK"));
    QCOMPARE(cell(2, JournalModel::OutcomeColumn),
             QStringLiteral("не отправлено: Шлюз ответил: 500 Internal Server Error"));
    QCOMPARE(cell(1, JournalModel::OutcomeColumn), QStringLiteral("исход неизвестен: Нет ответа от шлюза за 60 с"));
    // Begun by another program and never finished: it ended during the send.
    QCOMPARE(cell(0, JournalModel::OutcomeColumn), QStringLiteral("исход неизвестен: ") + JournalInterruptedText());
    const QDateTime now = QDateTime::currentDateTime();
    QCOMPARE(cell(0, JournalModel::TimeColumn).left(10), now.toString(QStringLiteral("dd.MM.yyyy")));

    // The column captions over the grid, and screen readers get them as headers.
    const QStringList captions{"Дата", "Номер", "Имя", "Сообщение", "Итог"};
    for (const char *name :
         {Names::TimeCaption, Names::PhoneCaption, Names::NameCaption, Names::MessageCaption, Names::OutcomeCaption}) {
        auto *label = child<QLabel>(window, name);
        QVERIFY2(label && label->isVisible(), name);
        QVERIFY(captions.contains(label->text()));
    }
    for (int column = 0; column < JournalModel::ColumnCount; ++column)
        QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), captions[column]);
    QCOMPARE(child<QLabel>(window, Names::Count)->text(), QStringLiteral("Записей: 4"));
    QVERIFY(!child<QLabel>(window, Names::Info)->isVisible());

    // Keyboard: the search first, then the grid, then the commands in a row.
    QTRY_COMPARE(QApplication::focusWidget(), child<QLineEdit>(window, Names::Search));
    QCOMPARE(child<QLabel>(window, Names::SearchCaption)->buddy(), child<QLineEdit>(window, Names::Search));
    QWidget *next = child<QLineEdit>(window, Names::Search);
    QStringList order;
    for (int i = 0; i < 6; ++i) {
        next = next->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus || !next->isVisible())
            next = next->nextInFocusChain();
        order << next->objectName();
    }
    QCOMPARE(order,
             (QStringList{Names::Grid, Names::Resend, Names::Delete, Names::Clear, Names::Close, Names::Search}));
    QAccessibleInterface *resend = QAccessible::queryAccessibleInterface(child<CommandLabel>(window, Names::Resend));
    QVERIFY(resend);
    QCOMPARE(resend->role(), QAccessible::Button);
    QCOMPARE(resend->text(QAccessible::Name), QStringLiteral("Отправить снова"));

    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!m_window);
}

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
    JournalWindow *window = openJournal();
    QVERIFY(window);
    auto *box = child<QLineEdit>(window, Names::Search);
    QTRY_COMPARE(QApplication::focusWidget(), box);
    // Letter by letter, as typed: each narrows what is shown.
    TypeText(box, typed);
    QCOMPARE(shownPhones(window), phones);
    QCOMPARE(child<QLabel>(window, Names::Count)->text(), QStringLiteral("Найдено: %1 из 4").arg(phones.size()));
    // Down goes into the grid at the first found record.
    if (!phones.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Down);
        auto *grid = child<FixedRowGrid>(window, Names::Grid);
        QCOMPARE(QApplication::focusWidget(), grid);
        QCOMPARE(grid->currentIndex().row(), 0);
    }
    // Clearing the box shows all again.
    box->clear();
    QCOMPARE(shownPhones(window).size(), 4);
    QCOMPARE(child<QLabel>(window, Names::Count)->text(), QStringLiteral("Записей: 4"));
}

// Back into the compose area with the record's fields; one whose outcome is
// unknown asks first, and on Нет nothing moves and the window stays.
void TestJournalWindow::resendAsksAfterAnUnknownOutcome()
{
    writeJournal();
    JournalWindow *window = openJournal();
    QVERIFY(window);
    QSignalSpy resend(window, &JournalWindow::resendRequested);
    TypeText(child<QLineEdit>(window, Names::Search), QStringLiteral("привет"));
    QTest::mouseClick(child<CommandLabel>(window, Names::Resend), Qt::LeftButton);
    QCOMPARE(resend.size(), 1);
    QCOMPARE(resend[0].mid(0, 3), (QVariantList{u"+79001112233"_qs, u"Иван"_qs, u"Привет, мир\r\nвторая строка"_qs}));
    QCOMPARE(resend[0][3].toBool(), false);
    QVERIFY(m_boxes->questions.isEmpty());
    QTRY_VERIFY(!m_window);

    window = openJournal();
    QVERIFY(window);
    QSignalSpy again(window, &JournalWindow::resendRequested);
    auto *grid = child<FixedRowGrid>(window, Names::Grid);
    grid->setFocus();
    grid->selectRow(1);
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(m_boxes->questions.size(), 1);
    QCOMPARE(m_boxes->questions[0].text,
             QStringLiteral("Предыдущее сообщение этому адресату, возможно, дошло. Отправить ещё раз?"));
    QCOMPARE(again.size(), 0);
    QVERIFY(window->isVisible());
    m_boxes->answer = true;
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(m_boxes->questions.size(), 2);
    QCOMPARE(again.size(), 1);
    QCOMPARE(again[0].mid(0, 3), (QVariantList{u"+78120000000"_qs, u"Мария"_qs, u"tab\there"_qs}));
    QCOMPARE(again[0][3].toBool(), true);  // said once: the send button does not ask again
    QTRY_VERIFY(!m_window);
}

void TestJournalWindow::deleteRemovesTheSelected()
{
    writeJournal();
    JournalWindow *window = openJournal();
    QVERIFY(window);
    // Another program adds one after the window read the file.
    QVERIFY(
        Journal(m_dir->path()).begin({QStringLiteral("+7555"), QStringLiteral("Другая копия"), QStringLiteral("x")}));
    auto *grid = child<FixedRowGrid>(window, Names::Grid);
    // Rows 1 and 3 (Мария and Иван), the second with Ctrl.
    const QRect first = grid->visualRect(window->model()->index(1, 1));
    const QRect second = grid->visualRect(window->model()->index(3, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, second.center());
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 2);
    QTest::mouseClick(child<CommandLabel>(window, Names::Delete), Qt::LeftButton);
    QVERIFY(m_boxes->records.isEmpty());
    QVERIFY(m_boxes->questions.isEmpty());  // a removal of selected rows asks nothing
    // The file lost those two, kept the rest and the one added meanwhile, which the window now shows.
    QStringList left;
    for (const JournalRecord &record : Journal(m_dir->path()).read().records)
        left << record.phone;
    QCOMPARE(left, (QStringList{"+79004445566", "+70000000001", "+7555"}));
    QCOMPARE(shownPhones(window), (QStringList{"+7555", "+70000000001", "+79004445566"}));

    // Delete on the grid removes the current one.
    grid->setFocus();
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
    const QByteArray before = ReadBytes(Journal(m_dir->path()).path());
    JournalWindow *window = openJournal();
    QVERIFY(window);
    m_boxes->answer = answer;
    QTest::mouseClick(child<CommandLabel>(window, Names::Clear), Qt::LeftButton);
    QCOMPARE(m_boxes->questions.size(), 1);
    QCOMPARE(m_boxes->questions[0].title, QStringLiteral("Журнал отправки"));
    QVERIFY(m_boxes->questions[0].text.contains(QStringLiteral("Удалить все записи журнала отправки?")));
    if (answer) {
        QCOMPARE(window->model()->rowCount(), 0);
        QCOMPARE(ReadBytes(Journal(m_dir->path()).path()), JournalHeaderLine());
        QCOMPARE(child<QLabel>(window, Names::Count)->text(), QStringLiteral("Записей: 0"));
    } else {
        QCOMPARE(window->model()->rowCount(), 4);
        QCOMPARE(ReadBytes(Journal(m_dir->path()).path()), before);
    }
}

// A journal grown past the read limit (before its size was bounded): the
// window shows its newest records and says why, and "Очистить журнал"
// empties it without reading it whole.
void TestJournalWindow::overSizeJournalIsCleared()
{
    const QString path = Journal(m_dir->path()).path();
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(JournalHeaderLine()) > 0);
        QVERIFY(f.resize(MaxDataFileSize + 1024 * 1024));  // sparse
        QVERIFY(f.seek(f.size()));
        const QDateTime time(QDate(2026, 12, 1), QTime(10, 0), Qt::OffsetFromUTC, 3 * 3600);
        QVERIFY(f.write("\n" + FormatStartLine(7, time, u"+7999", u"Имя", u"последнее")
                        + FormatFinishLine(7, time, SendOutcome::Delivered, u"ok"))
                > 0);
    }
    JournalWindow *window = openJournal();
    QVERIFY(window);
    QCOMPARE(window->model()->rowCount(), 1);
    auto *info = child<QLabel>(window, Names::Info);
    QVERIFY2(info->text().contains(QStringLiteral("показаны только последние записи")), qPrintable(info->text()));
    m_boxes->answer = true;
    QTest::mouseClick(child<CommandLabel>(window, Names::Clear), Qt::LeftButton);
    QCOMPARE(m_boxes->questions.size(), 1);
    QVERIFY2(m_boxes->records.isEmpty(), qPrintable(m_boxes->records.value(0).text));
    QCOMPARE(ReadBytes(path), JournalHeaderLine());
    QCOMPARE(window->model()->rowCount(), 0);
}

void TestJournalWindow::readsTheFileEachTimeItLoads()
{
    JournalWindow *window = openJournal();
    QVERIFY(window);
    QCOMPARE(window->model()->rowCount(), 0);  // no journal yet: empty, no notice
    QVERIFY(m_boxes->records.isEmpty());
    QVERIFY(!QFileInfo::exists(m_journal->path()));
    Journal other(m_dir->path());
    QVERIFY(other.begin({QStringLiteral("+71"), QStringLiteral("a"), QStringLiteral("первое")}));
    // A load of the open window (the opener's, when it is asked for again)
    // reads it again.
    QCOMPARE(openJournal(), window);
    QCOMPARE(shownPhones(window), QStringList{"+71"});
    window->close();
    QTRY_VERIFY(!m_window);
    QVERIFY(other.begin({QStringLiteral("+72"), QStringLiteral("b"), QStringLiteral("второе")}));
    window = openJournal();
    QVERIFY(window);
    QCOMPARE(shownPhones(window), (QStringList{"+72", "+71"}));
}

void TestJournalWindow::hostileJournal()
{
    const QString path = m_journal->path();
#ifdef Q_OS_UNIX
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#else
    QVERIFY(QDir(m_dir->path()).mkdir(JournalFileName));
#endif
    QElapsedTimer clock;
    clock.start();
    JournalWindow *window = openJournal();
    QVERIFY(window);
    QVERIFY(clock.elapsed() < 10000);
    auto *info = child<QLabel>(window, Names::Info);
    QVERIFY(info->isVisible());
    QVERIFY2(info->text().contains(QStringLiteral("не обычный файл")) || info->text().contains(QStringLiteral("папка")),
             qPrintable(info->text()));
    QCOMPARE(window->model()->rowCount(), 0);
    // Clearing what cannot be read is refused with the reason; nothing changes.
    m_boxes->answer = true;
    QTest::mouseClick(child<CommandLabel>(window, Names::Clear), Qt::LeftButton);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    QVERIFY(m_boxes->records[0].text.contains(QStringLiteral("Журнал не очищен.")));
    QVERIFY(!QFileInfo(path).isFile());
}

}  // namespace telvoro

using namespace telvoro;
QTEST_MAIN(TestJournalWindow)

#include "tst_journalwindow.moc"
