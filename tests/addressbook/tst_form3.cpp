/*
 * Drives the address-book window as a user would and checks what is left behind. A typical test
 * writes a book to disk, opens the window through m_dialogs, clicks or types, then compares the
 * grid's text, the file's bytes, the recorded message boxes and the main window's phone box. The
 * grid and the file are separate states: a deletion changes the grid at once and reaches the file
 * with a save, so many tests look at both. Closed windows are destroyed a little later, which is
 * why tests wait for them to go before they open the book again. Two tests need no window and work
 * on AddressBookModel alone.
 */
#include "addressbook/addressbookfile.h"
#include "addressbook/addressbookmodel.h"
#include "addressbook/form3.h"
#include "addressbook/form4.h"
#include "app/dialogs.h"
#include "core/applicationfolder.h"
#include "gui/fixedrowgrid.h"
#include "mailing/mailing.h"
#include "mailing/mailingwindow.h"
#include "support/dialogtestkit.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

using namespace telvoro;

using namespace testkit;

namespace {

// Whole texts are compared, so the CR LF inside a box's text counts as well.
const QString DeleteTitle = QStringLiteral("Ошибка удаления записей");
const QString DeleteText = QStringLiteral("Ошибка удаления записи.\r\nАдресная книга пуста. Удалять нечего.");
const QString SaveTitle = QStringLiteral("Сохранение данных");
const QString SaveText = QStringLiteral("Адресная книга успешно сохранена.");

// Three bars part four fields. The first line has an empty e-mail and so ends in a bar; the second
// has spaces around the name, which must come through a load and a save untrimmed. The phones are
// written in three different ways, as the book keeps them as typed.
const QStringList ThreeLines = {
    QStringLiteral("Анна|Петрова|7333|"),
    QStringLiteral(" Иван |Сидоров|+7 900 123-45-67|ivan@example.ru"),
    QStringLiteral("Ольга|Смирнова|8-800-000|olga@example.ru"),
};

// Finds the grid by object name, so the result is null when the form has no such child. The
// helpers below take the grid to be there.
FixedRowGrid *gridOf(QWidget *form)
{
    return form->findChild<FixedRowGrid *>(QStringLiteral("MSGrid"));
}

// Every cell of the grid, one "|"-joined text per row, the number first.
QStringList rowsOf(QWidget *form)
{
    QStringList rows;
    QAbstractItemModel *model = gridOf(form)->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data().toString();
        // Five cells give four bars. The spare row, empty in its five cells, therefore reads
        // "||||", and a subscriber without an e-mail ends in a bar.
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Column 0 as text, the spare row's empty cell included: three entries with the second deleted
// give "1", "3", "".
QStringList numbersOf(QWidget *form)
{
    QStringList numbers;
    QAbstractItemModel *model = gridOf(form)->model();
    for (int r = 0; r < model->rowCount(); ++r)
        numbers << model->index(r, 0).data().toString();
    return numbers;
}

// The row counts from 0 and must be scrolled into view, because the click goes to the middle of
// its first-name cell in viewport coordinates. It both moves the current row and selects, as a
// real click does.
void clickRow(QWidget *form, int row)
{
    FixedRowGrid *grid = gridOf(form);
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

}  // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each run, and once per
// row where a function ending in _data supplies rows. QObject has to stay the first base, or moc
// rejects the class. The fixture supplies the main window, the dialogs, the recorded boxes and the
// book's folder.
class TestForm3 : public QObject, protected DialogFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowAndGrid();
    void threeEntriesShowNumberedRowsAndTheSpareRow();
    void savingAtOnceWritesTheSameBytes();
    void deletingRowTwoLeavesAGapAndSavesTwoLines();
    void deletingEveryRowThenOnceMoreShowsTheDeleteBox();
    void deletingTheSpareRowDoesNothingWhileEntriesExist();
    void closingWithoutSavingLeavesTheFile_data();
    void closingWithoutSavingLeavesTheFile();
    void pick_data();
    void pick();
    void addCommandOpensTheAddWindowAndCloses();
    void ctrlInsOpensTheAddWindow();
    void openingAgainBringsTheSameWindowToTheFront();
    void missingFileAnnouncedBeforeTheWindowShows();
    void emptyBookShowsOnlyTheSpareRowAndSavesEmpty();
    void unreadableFileOpensEmptyAndRefusesToSave_data();
    void unreadableFileOpensEmptyAndRefusesToSave();
    void openingDuringTheNoticeMakesNoSecondWindow();
    void programEndDuringTheNotice();
    void failedSaveKeepsFileAndWindow();
    void fieldTheFileCannotHoldIsRefused();
    void oddLinesToldOnceInOneBox();
    void addWhileOpenShowsTheEntryAndSaveKeepsIt();
    void keyboardOnly_data();
    void keyboardOnly();
    void longFieldShownCutAndSavedWhole();
    void findNumberAsTypedOrPlain();
    void numbersFollowDeletesAndAdds();
    void saveWhileAnotherProcessHoldsTheLock();
    void saveAfterAnotherWriterChangedTheFile_data();
    void saveAfterAnotherWriterChangedTheFile();
    void sendSelectedOpensTheMailing();

private:
    Form3 *open();
};

void TestForm3::initTestCase()
{
    // The shell does this too: a closing dialog never ends the program.
    qApp->setQuitOnLastWindowClosed(false);
}

void TestForm3::init()
{
    // A new fixture per run, data rows included, so that no test sees the file, the windows or the
    // boxes of the one before it.
    setUpFixture(AddressBookFileName);
    // A known sender name lets pick() show that choosing a subscriber fills the phone box and
    // leaves this one alone.
    m_main->txtName->setText(QStringLiteral("Отправитель"));
}

void TestForm3::cleanup()
{
    tearDownFixture();
}

// Opens the book by the same call the program uses and waits until it is on screen. Null means
// either that there is no window or that it was not exposed in time, so the tests check the result
// before they go on. With the book already open this gives the same window back, which
// openingAgainBringsTheSameWindowToTheFront() relies on.
Form3 *TestForm3::open()
{
    m_dialogs->openAddressBook();
    Form3 *form = m_dialogs->addressBookWindow();
    if (form && !QTest::qWaitForWindowExposed(form))
        return nullptr;
    return form;
}

void TestForm3::windowAndGrid()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    // A fixed place and a shown window, because the centres of the two window frames are compared
    // below.
    m_main->window.setGeometry(120, 90, 600, 480);
    m_main->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_main->window));
    Form3 *form = open();
    QVERIFY(form);
    // Centred over the main window, though it has no owner.
    const QPoint offset = form->frameGeometry().center() - m_main->window.frameGeometry().center();
    // The horizontal and vertical differences are added up: an offset of (2, -2) gives 4 and
    // passes, (3, 2) gives 5 and fails.
    QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    QCOMPARE(form->objectName(), QStringLiteral("Form3"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Адресная книга"));
    QCOMPARE(form->size(), QSize(585, 433));
    QVERIFY(!form->parentWidget());
    // A tool window: no taskbar button, no minimise or maximise button.
    QCOMPARE(form->windowType(), Qt::Tool);
    QVERIFY(!(form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(form->windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(form->windowIcon().availableSizes(), QList<QSize>({QSize(16, 16), QSize(32, 32)}));

    FixedRowGrid *grid = gridOf(form);
    QVERIFY(grid);
    // No header row or column: the first cell starts at the viewport's corner.
    QCOMPARE(grid->visualRect(grid->model()->index(0, 0)).topLeft(), QPoint(0, 0));
    QCOMPARE(grid->rowHeight(), 16);
    // Together 27 + 120 + 3 * 133 = 546 pixels, which fits in the window's 585.
    const int widths[] = {27, 120, 133, 133, 133};
    for (int c = 0; c < 5; ++c)
        QCOMPARE(grid->columnWidth(c), widths[c]);
    const Qt::Alignment top = Qt::AlignHCenter | Qt::AlignTop;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    // Number and phone (columns 0 and 3) are centred at the top of the cell; names and e-mail are
    // at the left, centred in height.
    const Qt::Alignment aligns[] = {top, left, left, top, left};
    for (int c = 0; c < 5; ++c)
        QCOMPARE(Qt::Alignment(grid->model()->index(0, c).data(Qt::TextAlignmentRole).toInt()), aligns[c]);

    // Each caption stands above its own column.
    const char *captions[] = {"Label1", "Label2", "Label3", "Label4", "Label5"};
    for (int c = 0; c < 5; ++c) {
        auto *caption = form->findChild<QLabel *>(QLatin1String(captions[c]));
        QVERIFY(caption);
        // A column's position is relative to the viewport, so the grid's own x is added to compare
        // it with the caption, both being taken as children of one parent. Column 2 starts at 27 +
        // 120 = 147 and is 133 wide: its caption's x must lie from grid x + 147 up to, but not
        // including, grid x + 280.
        const int left = grid->x() + grid->columnViewportPosition(c);
        QVERIFY2(caption->x() >= left && caption->x() < left + grid->columnWidth(c), captions[c]);
        QVERIFY(caption->geometry().bottom() < grid->y());
    }
    QVERIFY2(clippedTexts(form).isEmpty(), qPrintable(clippedTexts(form).join(QStringLiteral("; "))));

    // "отправить выбранным" inside the frame: its top line runs on, whole,
    // above it, and it stands clear of the captions and the grid.
    auto *sendSelected = form->findChild<CommandLabel *>(QLatin1String(Form3Names::SendSelected));
    QWidget *frame = sendSelected->parentWidget();
    const QImage shot = frame->grab().toImage();
    const QColor line(0xa0, 0xa0, 0xa0);
    int lineY = -1;
    for (int y = 0; y < sendSelected->geometry().bottom() && lineY < 0; ++y) {
        // Looks down a single pixel column, ten pixels left of the command, for the first pixel in
        // the frame line's colour. That finds the height of the line beside the text, without
        // assuming how the frame is drawn; -1 remains when there is no such pixel.
        if (shot.pixelColor(sendSelected->x() - 10, y) == line)
            lineY = y;
    }
    QVERIFY(lineY >= 0);
    // The same height is then checked across the full width of the command, so a label that paints
    // over the line or a gap left for it would show here.
    for (int x = sendSelected->x(); x <= sendSelected->geometry().right(); ++x)
        QCOMPARE(shot.pixelColor(x, lineY), line);
    QVERIFY(sendSelected->y() > lineY);
    // right() is the last pixel inside the command and width() - 1 the last one of the frame. In a
    // frame 100 pixels wide the command may reach pixel 98, which leaves the frame's right edge at
    // 99 uncovered.
    QVERIFY(sendSelected->geometry().right() < frame->width() - 1);
    for (QWidget *other : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (other != sendSelected && other->isVisible())
            QVERIFY2(!other->geometry().intersects(sendSelected->geometry()), qPrintable(other->objectName()));
    }

    // The focus starts in the grid; Tab runs across the commands from left to
    // right and back to the grid. A click on a command leaves the focus.
    for (auto *command : form->findChildren<CommandLabel *>())
        QCOMPARE(command->focusPolicy(), Qt::TabFocus);
    QCOMPARE(form->findChild<CommandLabel *>(QLatin1String(Form3Names::Pick))->palette().color(QPalette::Window),
             QColor(0, 0, 128));
    // QApplication::focusWidget() is null while no window of the program is active, so activation
    // comes before the checks of focus and Tab order.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTRY_COMPARE(QApplication::focusWidget(), grid);
    // "отправить выбранным", on the frame's top edge, comes last.
    QCOMPARE(tabOrder(7),
             (QStringList{"Label10", "Label6", "Label8", "Label9", "Label7", "sendSelectedCommand", "MSGrid"}));
    // No text box at all, hidden or not: neither Tab nor a screen reader
    // finds one that the user cannot see.
    QVERIFY(form->findChildren<QLineEdit *>().isEmpty());
}

// The first column is not in the file: the numbers 1 to 3 are given on loading. One empty row
// follows the entries.
void TestForm3::threeEntriesShowNumberedRowsAndTheSpareRow()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    Form3 *form = open();
    QVERIFY(form);
    QCOMPARE(rowsOf(form),
             QStringList({
                 QStringLiteral("1|Анна|Петрова|7333|"),
                 QStringLiteral("2| Иван |Сидоров|+7 900 123-45-67|ivan@example.ru"),
                 QStringLiteral("3|Ольга|Смирнова|8-800-000|olga@example.ru"),
                 QStringLiteral("||||"),
             }));
    // The first entry is current without a click, so a command used right after opening has a row
    // to work on.
    QCOMPARE(gridOf(form)->currentIndex().row(), 0);
    QCOMPARE(m_boxes->records.size(), 0);
}

void TestForm3::savingAtOnceWritesTheSameBytes()
{
    const QByteArray before = DataFileBytes(ThreeLines);
    QVERIFY(WriteBytes(m_file, before));
    Form3 *form = open();
    QVERIFY(form);
    // The save must write the grid, not keep the file: a new file takes the
    // old one's place.
    const qint64 oldId = FileId(m_file);
    // A zero here would let the comparison of the two ids further down pass without proving that
    // the file was replaced.
    QVERIFY(oldId != 0);
    click(form, Form3Names::Save);
    // The bytes must be equal although the file is a new one: a load and a save without edits
    // change neither spaces nor empty fields.
    QCOMPARE(ReadBytes(m_file), before);
    QVERIFY(FileId(m_file) != oldId);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Information);
    QCOMPARE(m_boxes->records[0].title, SaveTitle);
    QCOMPARE(m_boxes->records[0].text, SaveText);
    QVERIFY(form->isVisible());
}

void TestForm3::deletingRowTwoLeavesAGapAndSavesTwoLines()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    Form3 *form = open();
    QVERIFY(form);
    // Rows count from 0 and the numbers shown from 1, so row 1 is the entry with number 2.
    clickRow(form, 1);
    QCOMPARE(gridOf(form)->currentIndex().row(), 1);
    click(form, Form3Names::Delete);
    QCOMPARE(numbersOf(form), QStringList({"1", "3", ""}));
    QCOMPARE(ReadBytes(m_file), DataFileBytes(ThreeLines));  // the file waits for the save
    click(form, Form3Names::Save);
    QCOMPARE(ReadBytes(m_file), DataFileBytes({ThreeLines[0], ThreeLines[2]}));
    // A save does not renumber. The gap stays until the window is opened anew, when the two lines
    // left in the file are numbered 1 and 2.
    QCOMPARE(numbersOf(form), QStringList({"1", "3", ""}));

    click(form, Form3Names::Close);
    // The old window has to be gone first, so that the next open() loads the saved file instead of
    // coming back with the grid of before.
    QTRY_VERIFY(!m_dialogs->addressBookWindow());
    form = open();
    QVERIFY(form);
    QCOMPARE(numbersOf(form), QStringList({"1", "2", ""}));
    QCOMPARE(rowsOf(form).at(1), QStringLiteral("2|Ольга|Смирнова|8-800-000|olga@example.ru"));
}

void TestForm3::deletingEveryRowThenOnceMoreShowsTheDeleteBox()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    Form3 *form = open();
    QVERIFY(form);
    // No row is clicked in between. After a deletion the current row must land on an entry that is
    // left, or the three clicks would not empty the book.
    for (int i = 0; i < 3; ++i)
        click(form, Form3Names::Delete);
    QCOMPARE(rowsOf(form), QStringList({"||||"}));
    QCOMPARE(m_boxes->records.size(), 0);

    // With no entry left the same command has nothing to remove, and now it says so. The three
    // deletions before it were silent.
    click(form, Form3Names::Delete);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    QCOMPARE(m_boxes->records[0].title, DeleteTitle);
    QCOMPARE(m_boxes->records[0].text, DeleteText);
    QCOMPARE(rowsOf(form), QStringList({"||||"}));

    // The emptied book saves as an empty file.
    click(form, Form3Names::Save);
    QCOMPARE(ReadBytes(m_file), QByteArray());
}

void TestForm3::deletingTheSpareRowDoesNothingWhileEntriesExist()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    Form3 *form = open();
    QVERIFY(form);
    const QStringList before = rowsOf(form);
    // Ctrl+End goes to the last row. With entries in rows 0 to 2 that is row 3, the spare one.
    QTest::keyClick(gridOf(form), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(gridOf(form)->currentIndex().row(), 3);
    // Unlike in an empty book, deleting on the spare row shows no box while there are entries; the
    // grid and a later save stay as they were.
    click(form, Form3Names::Delete);
    QCOMPARE(rowsOf(form), before);
    QCOMPARE(m_boxes->records.size(), 0);
    click(form, Form3Names::Save);
    QCOMPARE(ReadBytes(m_file), DataFileBytes(ThreeLines));
}

void TestForm3::closingWithoutSavingLeavesTheFile_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("закрыть форму") << false;
    QTest::newRow("the title bar's close box") << true;
}

// Two deletions are made and not saved. Both ways of closing drop them without a question, fill no
// phone and open no add window, and the next open() shows the three entries again.
void TestForm3::closingWithoutSavingLeavesTheFile()
{
    QFETCH(bool, closeBox);
    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    Form3 *form = open();
    QVERIFY(form);
    click(form, Form3Names::Delete);
    click(form, Form3Names::Delete);
    if (closeBox)
        QVERIFY(form->close());
    else
        click(form, Form3Names::Close);
    QTRY_VERIFY(!m_dialogs->addressBookWindow());
    QCOMPARE(ReadBytes(m_file), DataFileBytes(ThreeLines));
    QCOMPARE(m_boxes->records.size(), 0);
    QCOMPARE(m_main->txtPhone->text(), QString());
    QVERIFY(!m_dialogs->addSubscriberWindow());

    form = open();
    QVERIFY(form);
    QCOMPARE(numbersOf(form), QStringList({"1", "2", "3", ""}));
}

void TestForm3::pick_data()
{
    // "pick" clicks the row and then the command, "down" gets to the row with the arrow key,
    // "double-click" uses no command at all.
    QTest::addColumn<QString>("how");
    // Counted from 0; -1 means that no row is clicked, so the pick falls on the row that is
    // current after opening. Row 3 is the spare row, whose phone is empty.
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("mainInTray");
    QTest::addColumn<QString>("phone");
    QTest::newRow("right after opening") << "pick" << -1 << false << "7333";
    QTest::newRow("clicked row") << "pick" << 2 << false << "8-800-000";
    QTest::newRow("arrow keys") << "down" << 1 << false << "+7 900 123-45-67";
    QTest::newRow("double-click") << "double-click" << 1 << false << "+7 900 123-45-67";
    QTest::newRow("spare row empties the box") << "pick" << 3 << false << "";
    QTest::newRow("main window in the tray") << "pick" << 2 << true << "8-800-000";
    QTest::newRow("double-click, main window in the tray") << "double-click" << 0 << true << "7333";
}

// Follows a pick from the grid to the main window: the chosen row's phone replaces what the box
// held, the book closes, and no message box appears. The file must come out unchanged.
void TestForm3::pick()
{
    QFETCH(QString, how);
    QFETCH(int, row);
    QFETCH(bool, mainInTray);
    QFETCH(QString, phone);

    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    // Shown once and then hidden, as a main window in the tray is. In the other rows this test
    // does not show it, so the check further down expects it to be hidden in both cases.
    if (mainInTray) {
        m_main->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_main->window));
        m_main->window.hide();
    }
    // An old number must be there beforehand, or the spare row's case could not tell "emptied"
    // from "never touched".
    m_main->txtPhone->setText(QStringLiteral("старый номер"));
    Form3 *form = open();
    QVERIFY(form);
    // The window is destroyed after the pick, so a plain pointer would dangle. The guarded one
    // turns null, and that is what the test waits for.
    QPointer<Form3> alive(form);

    if (how == QLatin1String("double-click")) {
        // A real double-click: press and release, then the double-click.
        FixedRowGrid *grid = gridOf(form);
        const QPoint at = grid->visualRect(grid->model()->index(row, 2)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    } else {
        if (how == QLatin1String("down")) {
            // The current row starts at 0, so as many presses as the row's index end on that row.
            for (int i = 0; i < row; ++i)
                QTest::keyClick(gridOf(form), Qt::Key_Down);
            QCOMPARE(gridOf(form)->currentIndex().row(), row);
        } else if (row >= 0) {
            clickRow(form, row);
        }
        click(form, Form3Names::Pick);
    }

    // Compared without waiting: the number has to arrive during the click itself. What may come
    // later is the destruction of the window.
    QCOMPARE(m_main->txtPhone->text(), phone);
    QCOMPARE(m_main->txtName->text(), QStringLiteral("Отправитель"));
    QTRY_VERIFY(!alive);
    QCOMPARE(m_main->window.isVisible(), false);  // the request neither shows it nor fails
    QCOMPARE(m_boxes->records.size(), 0);
    QCOMPARE(ReadBytes(m_file), DataFileBytes(ThreeLines));
}

void TestForm3::addCommandOpensTheAddWindowAndCloses()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    Form3 *form = open();
    QVERIFY(form);
    QPointer<Form3> alive(form);
    // An unsaved deletion is made first, to prove below that the way to the add window does not
    // save the book.
    click(form, Form3Names::Delete);
    click(form, Form3Names::Add);
    Form4 *add = m_dialogs->addSubscriberWindow();
    QVERIFY(add);
    QVERIFY(QTest::qWaitForWindowExposed(add));
    QTRY_VERIFY(!alive);
    QCOMPARE(ReadBytes(m_file), DataFileBytes(ThreeLines));  // the deletion is lost
}

// Ctrl+Ins in the window does what the main window's "Добавить адресата"
// does: the add-subscriber window, and no row of its own.
void TestForm3::ctrlInsOpensTheAddWindow()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    Form3 *form = open();
    QVERIFY(form);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTRY_COMPARE(QApplication::focusWidget(), gridOf(form));
    const QPointer<Form3> alive(form);
    QTest::keyClick(gridOf(form), Qt::Key_Insert, Qt::ControlModifier);
    QTRY_VERIFY(m_dialogs->addSubscriberWindow());
    // As "добавить" does, the book closes for the add window.
    QTRY_VERIFY(!alive);
    // No deletion was made here; equal bytes show that the key itself wrote nothing.
    QCOMPARE(ReadBytes(m_file), DataFileBytes(ThreeLines));
}

void TestForm3::openingAgainBringsTheSameWindowToTheFront()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    Form3 *form = open();
    QVERIFY(form);
    // The grid and the file are now made to differ on purpose. A window that loaded again would
    // show the file's one line as "1", ""; the expected "2", "3", "" proves that the unsaved state
    // was kept.
    click(form, Form3Names::Delete);
    QVERIFY(WriteBytes(m_file, DataFileBytes({ThreeLines[0]})));
    QCOMPARE(open(), form);
    QCOMPARE(numbersOf(form), QStringList({"2", "3", ""}));
}

void TestForm3::missingFileAnnouncedBeforeTheWindowShows()
{
    // Starts as true so that the test also fails when no box appears at all: the handler below is
    // what sets it to false.
    bool shownDuringNotice = true;
    m_boxes->onBox = [&](const MessageBoxRecord &) {
        Form3 *form = m_dialogs->addressBookWindow();
        shownDuringNotice = form && form->isVisible();
    };
    Form3 *form = open();
    QVERIFY(form);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Information);
    QCOMPARE(m_boxes->records[0].title, QStringLiteral("Первая загрузка Telvoro"));
    QCOMPARE(m_boxes->records[0].text,
             QStringLiteral("Файл адресной книги не найден.\r\n"
                            "Программа создаст вышеуказанный файл по умолчанию в Вашу рабочую директорию.\r\n"
                            "Рабочая директория: ")
                 + QDir::toNativeSeparators(m_dir->path()));
    QVERIFY(!shownDuringNotice);
    QVERIFY(QFileInfo(m_file).isFile());
    // The file announced by the box is really made, with no bytes in it, and the book then shows
    // the spare row alone.
    QCOMPARE(QFileInfo(m_file).size(), 0);
    QCOMPARE(rowsOf(form), QStringList({"||||"}));
}

void TestForm3::emptyBookShowsOnlyTheSpareRowAndSavesEmpty()
{
    QVERIFY(WriteBytes(m_file, QByteArray()));
    Form3 *form = open();
    QVERIFY(form);
    QCOMPARE(rowsOf(form), QStringList({"||||"}));
    // Zero entries are a valid book: the save reports success and leaves an empty file.
    click(form, Form3Names::Save);
    QCOMPARE(ReadBytes(m_file), QByteArray());
    QCOMPARE(m_boxes->titles(), QStringList({SaveTitle}));
}

void TestForm3::unreadableFileOpensEmptyAndRefusesToSave_data()
{
    QTest::addColumn<bool>("folderMissing");
    // How many boxes come before the one that reports the failure. With 0 in both rows the failure
    // is the first and single box after opening.
    QTest::addColumn<int>("notices");
    QTest::addColumn<QString>("title");
    QTest::newRow("a folder where the file should be") << false << 0 << "Ошибка чтения адресной книги";
    // One box: no notice promising a file the folder cannot take.
    QTest::newRow("the file cannot be created") << true << 0 << "Ошибка создания адресной книги";
}

void TestForm3::unreadableFileOpensEmptyAndRefusesToSave()
{
    QFETCH(bool, folderMissing);
    QFETCH(int, notices);
    QFETCH(QString, title);
    if (folderMissing) {
        openDialogsIn(m_dir->filePath(QStringLiteral("gone")));
    } else {
        // A folder with the book's name exists but cannot be read as a file, which gives a read
        // failure without relying on access rights.
        QVERIFY(QDir().mkdir(m_file));  // a folder where the file should be
    }
    Form3 *form = open();
    QVERIFY(form);
    QCOMPARE(m_boxes->records.size(), notices + 1);
    QCOMPARE(m_boxes->records.last().title, title);
    const MessageBoxRecord problem = m_boxes->records.last();
    QCOMPARE(problem.icon, MessageIcon::Critical);
    QVERIFY2(problem.text.contains(QDir::toNativeSeparators(m_file)), qPrintable(problem.text));
    QCOMPARE(rowsOf(form), QStringList({"||||"}));

    // The window opens with an empty grid, yet that grid does not stand for the book. Writing it
    // would replace something that could not be read by nothing, so the save is refused with a
    // second critical box.
    click(form, Form3Names::Save);
    QCOMPARE(m_boxes->records.size(), notices + 2);
    QCOMPARE(m_boxes->records.last().icon, MessageIcon::Critical);
    QVERIFY(!m_boxes->titles().contains(SaveTitle));
    // The refused save changes nothing on disk: the folder is still a folder, and the file that
    // could not be created is still absent.
    QCOMPARE(QFileInfo(m_file).isDir(), !folderMissing);
    QCOMPARE(QFileInfo::exists(m_file), !folderMissing);
    QVERIFY(form->isVisible());
}

void TestForm3::openingDuringTheNoticeMakesNoSecondWindow()
{
    // The notice's modal loop lets the menu run again before the load is done.
    m_boxes->onBox = [&](const MessageBoxRecord &) { m_dialogs->openAddressBook(); };
    Form3 *form = open();
    QVERIFY(form);
    // topLevelWidgets() lists hidden windows too, so a second one that was built but not shown
    // would be counted as well.
    int windows = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        windows += qobject_cast<Form3 *>(w) ? 1 : 0;
    QCOMPARE(windows, 1);
    // A single box shows that the nested call did not start a load of its own while the first one
    // was waiting.
    QCOMPARE(m_boxes->records.size(), 1);
    QVERIFY(form->isVisible());
}

void TestForm3::programEndDuringTheNotice()
{
    // The windows are destroyed from inside the box, while openAddressBook() is still on the stack
    // below it. The opening must notice this when the box returns and must not show the window or
    // touch what is gone.
    m_boxes->onBox = [&](const MessageBoxRecord &) { m_dialogs->destroyAll(); };
    m_dialogs->openAddressBook();
    QVERIFY(!m_dialogs->addressBookWindow());
    // Never shown, and gone once the load's stack has unwound.
    const auto windowLeft = [] {
        // Gives 2 for a visible book window, 1 for one that exists but is hidden, 0 for none.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<Form3 *>(w))
                return w->isVisible() ? 2 : 1;
        }
        return 0;
    };
    // A hidden window may still be there at this moment, as its destruction can wait for the event
    // loop; a visible one may not. The next check then waits for 0.
    QVERIFY(windowLeft() != 2);
    QTRY_COMPARE(windowLeft(), 0);
    QCOMPARE(m_boxes->records.size(), 1);
}

void TestForm3::failedSaveKeepsFileAndWindow()
{
#ifndef Q_OS_UNIX
    QSKIP("the fault is a Unix file-size limit");
#endif
    const QByteArray before = DataFileBytes(ThreeLines);
    QVERIFY(WriteBytes(m_file, before));
    Form3 *form = open();
    QVERIFY(form);
    // With a deletion pending, the grid differs from the file, so the checks can tell whether the
    // failed save touched either of them.
    click(form, Form3Names::Delete);
    {
        // Eight bytes are fewer than the two remaining lines need, so the write fails part of the
        // way. The braces end the limit before the checks, which lets the later save go through.
        FileSizeLimit limit(8);
        QVERIFY(limit.active());
        click(form, Form3Names::Save);
    }
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    QVERIFY(m_boxes->records[0].text != SaveText);
    QVERIFY2(m_boxes->records[0].text.contains(QDir::toNativeSeparators(m_file)), qPrintable(m_boxes->records[0].text));
    QCOMPARE(ReadBytes(m_file), before);
    QVERIFY(form->isVisible());
    QCOMPARE(numbersOf(form), QStringList({"2", "3", ""}));
    // A failed save leaves no half-written file next to the book.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({AddressBookFileName}));

    // Once the disk has room again the same grid saves.
    click(form, Form3Names::Save);
    QCOMPARE(ReadBytes(m_file), DataFileBytes({ThreeLines[1], ThreeLines[2]}));
}

void TestForm3::fieldTheFileCannotHoldIsRefused()
{
    // Shown by an open window after an add; the grid cannot hold a "|" from
    // the file itself, so the character comes from outside the file.
    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    Form3 *form = open();
    QVERIFY(form);
    // The surname, the second field, is what the file cannot hold. The box has to name that field
    // so the user knows what to correct; the whole save is refused, the good entries with it.
    form->AddEntry({QStringLiteral("Юрий"), QStringLiteral("日本"), QStringLiteral("5"), QString()});
    click(form, Form3Names::Save);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    QVERIFY2(m_boxes->records[0].text.contains(QStringLiteral("Фамилия")), qPrintable(m_boxes->records[0].text));
    QCOMPARE(ReadBytes(m_file), DataFileBytes(ThreeLines));
}

void TestForm3::oddLinesToldOnceInOneBox()
{
    // Four fields are expected. The second line has 2 and counts as short; the third and fourth
    // have 6 and 5 and count as long. Hence 1 and 2 in the box's text.
    const QByteArray odd = DataFileBytes(
        {ThreeLines[0], QStringLiteral("Пётр|Шорт"), QStringLiteral("a|b|c|d|e|f"), QStringLiteral("x|y|z|w|v")});
    QVERIFY(WriteBytes(m_file, odd));
    Form3 *form = open();
    QVERIFY(form);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Warning);
    const QString text = m_boxes->records[0].text;
    QVERIFY2(text.contains(QStringLiteral("недостающими полями: 1")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("лишними полями: 2")), qPrintable(text));
    QCOMPARE(rowsOf(form),
             QStringList({
                 QStringLiteral("1|Анна|Петрова|7333|"),
                 QStringLiteral("2|Пётр|Шорт||"),
                 QStringLiteral("3|a|b|c|d"),
                 QStringLiteral("4|x|y|z|w"),
                 QStringLiteral("||||"),
             }));
    // The save writes the grid's view of the odd lines: missing fields become empty ones
    // ("Пётр|Шорт||") and those past the fourth are dropped. The second box is the save's own; the
    // warning is not repeated.
    click(form, Form3Names::Save);
    QCOMPARE(ReadBytes(m_file),
             DataFileBytes(
                 {ThreeLines[0], QStringLiteral("Пётр|Шорт||"), QStringLiteral("a|b|c|d"), QStringLiteral("x|y|z|w")}));
    QCOMPARE(m_boxes->records.size(), 2);
}

void TestForm3::addWhileOpenShowsTheEntryAndSaveKeepsIt()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    Form3 *form = open();
    QVERIFY(form);
    clickRow(form, 2);
    click(form, Form3Names::Delete);  // number 3 goes: the highest number shown is 2
    QCOMPARE(numbersOf(form), QStringList({"1", "2", ""}));

    m_dialogs->openAddSubscriber();  // from the main window's menu
    Form4 *add = m_dialogs->addSubscriberWindow();
    QVERIFY(add);
    QCOMPARE(m_dialogs->addressBookWindow(), form);
    type(add, "Text1", QStringLiteral("Юрий"));
    type(add, "Text2", QStringLiteral("Новиков"));
    type(add, "Text3", QStringLiteral("555"));
    // The add reaches both the file and the open window. The new row gets the highest number shown
    // plus one, here 2 + 1 = 3, although a 3 was deleted before.
    click(add, Form4Names::Add);
    QCOMPARE(rowsOf(form),
             QStringList({
                 QStringLiteral("1|Анна|Петрова|7333|"),
                 QStringLiteral("2| Иван |Сидоров|+7 900 123-45-67|ivan@example.ru"),
                 QStringLiteral("3|Юрий|Новиков|555|"),
                 QStringLiteral("||||"),
             }));
    // The file has changed since the window opened, but through this program's own add, which the
    // window has also shown. So the save is not refused as it is in
    // saveAfterAnotherWriterChangedTheFile(), and it drops the deleted third line.
    click(form, Form3Names::Save);
    QCOMPARE(ReadBytes(m_file), DataFileBytes({ThreeLines[0], ThreeLines[1], QStringLiteral("Юрий|Новиков|555|")}));

    // Closing the add window brings the same address-book window forward.
    click(add, Form4Names::Close);
    QCOMPARE(m_dialogs->addressBookWindow(), form);
    QCOMPARE(numbersOf(form), QStringList({"1", "2", "3", ""}));
}

void TestForm3::keyboardOnly_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("phone");     // in the main window afterwards
    QTest::addColumn<QStringList>("rows");  // the grid afterwards, if still open
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("addWindow");

    // Expected rows are given where the window stays open; the cases that close it leave the list
    // empty, and it is not compared then.
    const QStringList all{"1|Анна|Петрова|7333|", "2| Иван |Сидоров|+7 900 123-45-67|ivan@example.ru",
                          "3|Ольга|Смирнова|8-800-000|olga@example.ru", "||||"};
    // Deleting with the keyboard leaves the same gap in the numbers as with the mouse.
    const QStringList withoutIvan{"1|Анна|Петрова|7333|", "3|Ольга|Смирнова|8-800-000|olga@example.ru", "||||"};
    QTest::newRow("Enter on выбрать абонента")
        << "Label9" << int(Qt::Key_Return) << "+7 900 123-45-67" << QStringList() << QStringList() << true << false;
    QTest::newRow("Enter on the row") << "MSGrid" << int(Qt::Key_Return) << "+7 900 123-45-67" << QStringList()
                                      << QStringList() << true << false;
    QTest::newRow("keypad Enter on the row")
        << "MSGrid" << int(Qt::Key_Enter) << "+7 900 123-45-67" << QStringList() << QStringList() << true << false;
    QTest::newRow("Space on удалить") << "Label6" << int(Qt::Key_Space) << "" << withoutIvan << QStringList() << false
                                      << false;
    QTest::newRow("Space on сохранить") << "Label8" << int(Qt::Key_Space) << "" << all << QStringList{SaveTitle}
                                        << false << false;
    QTest::newRow("Enter on добавить") << "Label10" << int(Qt::Key_Enter) << "" << QStringList() << QStringList()
                                       << true << true;
    QTest::newRow("Space on закрыть форму")
        << "Label7" << int(Qt::Key_Space) << "" << QStringList() << QStringList() << true << false;
    QTest::newRow("Esc in the grid") << "MSGrid" << int(Qt::Key_Escape) << "" << QStringList() << QStringList() << true
                                     << false;
}

// Row 2 chosen with the arrow key, then a command reached with Tab.
void TestForm3::keyboardOnly()
{
    QFETCH(QString, command);
    QFETCH(int, key);
    QFETCH(QString, phone);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, boxes);
    QFETCH(bool, closed);
    QFETCH(bool, addWindow);

    // The steps are the same for each data row: Down makes the second entry current, Tab reaches
    // the command, one key starts it. The current row has to survive the way through the Tab
    // order, or the pick and the deletion would act on another entry.
    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    Form3 *form = open();
    QVERIFY(form);
    QPointer<Form3> alive(form);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTRY_COMPARE(QApplication::focusWidget(), gridOf(form));
    QTest::keyClick(gridOf(form), Qt::Key_Down);
    QVERIFY(tabTo(qPrintable(command)));
    // Qt tells the two Enter keys apart: Key_Return is the main one, Key_Enter the keypad's, which
    // real keyboards send with the keypad modifier.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    QCOMPARE(m_main->txtPhone->text(), phone);
    QCOMPARE(m_boxes->titles(), boxes);
    if (closed) {
        // The null test comes first because the window may already have been destroyed.
        QTRY_VERIFY(!alive || !alive->isVisible());
    } else {
        QVERIFY(alive && alive->isVisible());
        QCOMPARE(rowsOf(form), rows);
    }
    QCOMPARE(bool(m_dialogs->addSubscriberWindow()), addWindow);
    // This holds for the whole table: a deletion is not saved, and the one save writes the entries
    // as they were read.
    QCOMPARE(ReadBytes(m_file), DataFileBytes(ThreeLines));
}

void TestForm3::longFieldShownCutAndSavedWhole()
{
    // Ten million letters and a different ending, so that a text cut anywhere on its way through
    // the program no longer equals the original.
    const QString longName = QString(10 * 1000 * 1000, QChar(0x0416)) + QStringLiteral("конец");
    const QString longPhone = QStringLiteral("+7") + QString(3000, QLatin1Char('9'));
    const QByteArray stored = DataFileBytes(
        {ThreeLines[0], longName + QStringLiteral("|Петров|") + longPhone + QStringLiteral("|")});
    QVERIFY(WriteBytes(m_file, stored));
    Form3 *form = open();
    QVERIFY(form);
    const QString cell = form->model()->index(1, AddressBookModel::FirstNameColumn).data().toString();
    // The cell passes on at most 1001 characters, which keeps the view from laying out millions of
    // them. textAt() still has the full text, and both saving and picking need that one.
    QVERIFY2(cell.size() <= 1001, qPrintable(QString::number(cell.size())));
    QVERIFY(cell.startsWith(QStringLiteral("ЖЖЖ")));
    QCOMPARE(form->model()->textAt(1, AddressBookModel::FirstNameColumn), longName);

    // Saved back byte for byte; a pick passes the whole phone on.
    click(form, Form3Names::Save);
    QCOMPARE(ReadBytes(m_file), stored);
    clickRow(form, 1);
    click(form, Form3Names::Pick);
    // The phone has 3002 characters, beyond what a cell shows, so a pick that read the cell's text
    // would fail here.
    QCOMPARE(m_main->txtPhone->text(), longPhone);
}

// Type-to-find in the phone column: the number as written, or without its
// spaces, dashes and brackets; other columns as written only.
void TestForm3::findNumberAsTypedOrPlain()
{
    AddressBookModel model;
    model.setEntries(AddressBookEntries(QList<AddressBookEntry>{
        {u"Анна"_qs, QString(), u"8 (900) 000-00-00"_qs, QString()},
        {u"Иван"_qs, QString(), u"+7 333 555 00 11"_qs, QString()},
        {u"+7333"_qs, QString(), u"+7 333 556"_qs, QString()},
    }));
    // The rows found for a typed text, in the order of the search. It starts at row 0, and -1 asks
    // for every match instead of the first.
    const auto rows = [&](int column, const QString &text) {
        QList<int> found;
        for (const QModelIndex &index :
             model.match(model.index(0, column), Qt::DisplayRole, text, -1, Qt::MatchStartsWith | Qt::MatchWrap))
            found.append(index.row());
        return found;
    };
    // Without its spaces row 1 is "+73335550011", which begins with the typed text; row 2 is
    // "+7333556" and parts from it at the last digit.
    QCOMPARE(rows(AddressBookModel::MobilePhoneColumn, u"+7333555"_qs), (QList<int>{1}));
    QCOMPARE(rows(AddressBookModel::MobilePhoneColumn, u"+7 333 55"_qs), (QList<int>{1, 2}));
    // The typed text is stripped too: "8900-000" becomes "8900000", the start of "89000000000",
    // which is row 0 without spaces, brackets and dashes.
    QCOMPARE(rows(AddressBookModel::MobilePhoneColumn, u"8900-000"_qs), (QList<int>{0}));
    QCOMPARE(rows(AddressBookModel::MobilePhoneColumn, u"+7333"_qs), (QList<int>{1, 2}));
    // In the name column the text is found in row 2, whose name is "+7333". The phones in rows 1
    // and 2 that begin the same way do not count there.
    QCOMPARE(rows(AddressBookModel::FirstNameColumn, u"+7333"_qs), (QList<int>{2}));
    // The book keeps the number as written.
    QCOMPARE(model.textAt(1, AddressBookModel::MobilePhoneColumn), u"+7 333 555 00 11"_qs);
}

// The grid's numbers against a plain list of them, over deletes anywhere and adds.
void TestForm3::numbersFollowDeletesAndAdds()
{
    QList<AddressBookEntry> list;
    for (int i = 0; i < 200; ++i)
        list.append({QString::number(i + 1), QString(), QString(), QString()});
    AddressBookModel model;
    model.setEntries(AddressBookEntries(list));
    QList<int> numbers;
    for (int i = 0; i < 200; ++i)
        numbers.append(i + 1);
    // The fixed seed gives the same steps in each run, so a failure can be repeated.
    QRandomGenerator random(3);
    for (int step = 0; step < 400; ++step) {
        // About three steps in four delete and one adds, so the list shrinks by roughly half an
        // entry per step. Over 400 steps the 200 entries run low, which tests short lists as well
        // as long ones.
        if (!numbers.isEmpty() && random.bounded(4) != 0) {
            const int row = int(random.bounded(int(numbers.size())));
            QVERIFY(model.removeEntry(row));
            numbers.removeAt(row);
            list.removeAt(row);
        } else {
            // The rule the model must follow, spelled out the slow way: one more than the highest
            // number still shown, or 1 for an empty list. After 1, 2, 5 comes 6; with the 5
            // deleted first, 3.
            const int next = numbers.isEmpty() ? 1 : *std::max_element(numbers.cbegin(), numbers.cend()) + 1;
            const AddressBookEntry e{QStringLiteral("n%1").arg(step), QString(), QString(), QString()};
            model.appendEntry(e);
            numbers.append(next);
            list.append(e);
        }
        QCOMPARE(model.entryCount(), numbers.size());
        for (int row = 0; row < int(numbers.size()); ++row) {
            QCOMPARE(model.numberAt(row), numbers[row]);
            QCOMPARE(model.textAt(row, AddressBookModel::FirstNameColumn), list[row].FirstName);
        }
        // The row after the last entry has number 0 and cannot be removed. This is checked after
        // each step, for an empty list too, where it is row 0.
        QCOMPARE(model.numberAt(int(numbers.size())), 0);  // the spare row
        QVERIFY(!model.removeEntry(int(numbers.size())));
    }
}

void TestForm3::saveWhileAnotherProcessHoldsTheLock()
{
    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    Form3 *form = open();
    QVERIFY(form);
    clickRow(form, 0);
    click(form, Form3Names::Delete);

    QProcess holder;
    // The lock is held by a separate process, so the save meets it the way it would meet another
    // running program.
    holder.start(QStringLiteral(TELVORO_FILEOP), {QStringLiteral("hold-lock"), m_dir->path(), AddressBookFileName});
    // The helper's first output is taken as the sign that it has the lock. Saving before that
    // could succeed and make the test depend on timing.
    QVERIFY(holder.waitForReadyRead(10000));
    click(form, Form3Names::Save);
    holder.kill();
    // kill() does not wait; the process has to be really gone before the second save below is
    // tried.
    holder.waitForFinished();

    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    const QString text = m_boxes->records[0].text;
    QVERIFY2(text.contains(QStringLiteral("«%1»: файл занят другой программой").arg(QDir::toNativeSeparators(m_file))),
             qPrintable(text));
    QCOMPARE(ReadBytes(m_file), DataFileBytes(ThreeLines));
    // A refused save keeps the deletion in the grid, so the user can repeat the save without
    // redoing the work.
    QCOMPARE(numbersOf(form), QStringList({"2", "3", ""}));

    // Once the other process is gone, the same grid saves.
    click(form, Form3Names::Save);
    QCOMPARE(m_boxes->records.last().text, SaveText);
    QCOMPARE(ReadBytes(m_file), DataFileBytes({ThreeLines[1], ThreeLines[2]}));
}

void TestForm3::saveAfterAnotherWriterChangedTheFile_data()
{
    QTest::addColumn<bool>("ownAddToo");  // this program adds through its add window after the other writer

    QTest::newRow("another program adds") << false;
    QTest::newRow("another program adds, then this one") << true;
}

// The window has a pending deletion while another process appends a line. Saving the grid would
// lose that line, so the save must be refused and both sides kept; closing and opening again is
// the way out, and the test follows it to a successful save.
void TestForm3::saveAfterAnotherWriterChangedTheFile()
{
    QFETCH(bool, ownAddToo);
    QVERIFY(WriteBytes(m_file, DataFileBytes(ThreeLines)));
    Form3 *form = open();
    QVERIFY(form);
    clickRow(form, 0);
    click(form, Form3Names::Delete);

    // A second writer: another process adds a subscriber meanwhile.
    QProcess other;
    other.start(QStringLiteral(TELVORO_FILEOP),
                {QStringLiteral("append-book"), m_dir->path(), QStringLiteral("Чужой")});
    // The other writer must have finished, and with success, or the comparison below would be made
    // against a file that is still changing.
    QVERIFY(other.waitForFinished(30000));
    QCOMPARE(other.exitCode(), 0);
    // An append puts its line after the old bytes and leaves those alone, so the expected file is
    // the two byte strings joined.
    QByteArray expected = DataFileBytes(ThreeLines) + DataFileBytes({QStringLiteral("Чужой|Новый|7333|")});

    QStringList rows = {
        QStringLiteral("2| Иван |Сидоров|+7 900 123-45-67|ivan@example.ru"),
        QStringLiteral("3|Ольга|Смирнова|8-800-000|olga@example.ru"),
    };
    if (ownAddToo) {
        // Its add keeps the other's line, but the window never saw that line.
        m_dialogs->openAddSubscriber();
        Form4 *add = m_dialogs->addSubscriberWindow();
        QVERIFY(add);
        type(add, "Text1", QStringLiteral("Юрий"));
        type(add, "Text2", QStringLiteral("Новиков"));
        type(add, "Text3", QStringLiteral("555"));
        click(add, Form4Names::Add);
        QCOMPARE(m_boxes->records.size(), 1);
        // The add shows a box of its own. It is cleared so that the refused save's box is the
        // first record in both data rows.
        m_boxes->records.clear();
        expected += DataFileBytes({QStringLiteral("Юрий|Новиков|555|")});
        // The window's highest number is 3, so its new row becomes 4, while in the file the same
        // entry is the fifth line, after the other program's.
        rows.append(QStringLiteral("4|Юрий|Новиков|555|"));
    }
    rows.append(QStringLiteral("||||"));
    QCOMPARE(ReadBytes(m_file), expected);

    // The own add must not hide the foreign one: even after it has updated file and window, the
    // save still has to find that the window lacks a line.
    click(form, Form3Names::Save);
    QCOMPARE(m_boxes->records.size(), 1);
    QCOMPARE(m_boxes->records[0].icon, MessageIcon::Critical);
    QCOMPARE(m_boxes->records[0].text, AddressBookChangedText(m_dir->path()));
    QVERIFY(m_boxes->records[0].text.startsWith(
        QStringLiteral("Файл адресной книги изменён другой программой после открытия окна")));
    QVERIFY(m_boxes->records[0].text.contains(QDir::toNativeSeparators(m_file)));
    // Nothing lost: the file keeps every add, the window its rows.
    QCOMPARE(ReadBytes(m_file), expected);
    QVERIFY(form->isVisible());
    QCOMPARE(rowsOf(form), rows);
    // Hidden files are listed too, so a temporary or lock file left by the refused save would show
    // here.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList({AddressBookFileName}));

    // Closed and opened again, the window shows the file as it is and saves.
    click(form, Form3Names::Close);
    // Carries out the pending destruction at once, so that open() builds a new window which reads
    // the file instead of finding the old one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    form = open();
    QVERIFY(form);
    // Three lines from the start and the other program's one make 4; the own add makes 5.
    QCOMPARE(form->model()->entryCount(), ownAddToo ? 5 : 4);
    clickRow(form, 0);
    click(form, Form3Names::Delete);
    click(form, Form3Names::Save);
    QCOMPARE(m_boxes->records.last().text, SaveText);
    // The first entry was deleted, so the file must be what it was without the bytes of its first
    // line.
    QCOMPARE(ReadBytes(m_file), expected.mid(DataFileBytes({ThreeLines[0]}).size()));
}

// Ctrl+A, Shift+arrows and Ctrl+click in the grid; "отправить выбранным"
// opens the several-recipients window with those rows; the pick keeps to
// the current row.
void TestForm3::sendSelectedOpensTheMailing()
{
    const QList<AddressBookEntry> book = {
        {u"Иван"_qs, u"Петров"_qs, u"+7 (900) 111-22-33"_qs, u"i@example.org"_qs},
        {u"Мария"_qs, u""_qs, u"+79004445566"_qs, u""_qs},
        {u"Пётр"_qs, u"Сидоров"_qs, u"+7 900 777 88 99"_qs, u""_qs},
        {u"Дубль"_qs, u"Иванова"_qs, u"+79001112233"_qs, u""_qs},  // Иван's number, written otherwise
    };
    // The book is written as entries instead of ready lines; the last one has the first one's
    // number without spaces, brackets and dashes.
    QVERIFY(AppendAddressBookEntries(m_dir->path(), book));
    Form3 *form = open();
    QVERIFY(form);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    FixedRowGrid *grid = gridOf(form);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(grid));
    // Shift+Down twice from the first row: three rows.
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    // Shift+Down extends the selection from row 0, so after the second press rows 0 to 2 are
    // selected.
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 3);
    // Ctrl+click takes the first one out again.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      grid->visualRect(grid->model()->index(0, 1)).center());
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 2);
    click(form, Form3Names::SendSelected);
    MailingWindow *window = m_dialogs->mailingWindow();
    QVERIFY(window);
    // Reads the phones anew from the mailing at each call, as the second send below changes the
    // same window's list.
    auto phones = [window] {
        QStringList out;
        for (int row = 0; row < window->mailing()->rowCount(); ++row)
            out << window->mailing()->row(row).recipient.phone;
        return out;
    };
    // Rows 1 and 2, in the order of the book, with the numbers as written there.
    QCOMPARE(phones(), (QStringList{u"+79004445566"_qs, u"+7 900 777 88 99"_qs}));
    // The book stays open; Ctrl+A then adds the rest, the spare row left out.
    QVERIFY(form->isVisible());
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    // The selection itself does include the spare row: 4 entries + 1 = 5. It is left out on the
    // way to the mailing.
    QCOMPARE(grid->selectionModel()->selectedRows().size(), book.size() + 1);
    click(form, Form3Names::SendSelected);
    // The two recipients already there keep their places, and the new one goes to the end,
    // although it stands first in the book.
    QCOMPARE(phones(), (QStringList{u"+79004445566"_qs, u"+7 900 777 88 99"_qs, u"+7 (900) 111-22-33"_qs}));
    // Four entries are sent: two are in the list already, one is new, and the last has the new
    // one's number in another form. That merges 2 + 1 = 3 and leaves 3 recipients.
    QCOMPARE(window->findChild<QLabel *>(QLatin1String(MailingWindowNames::RecipientCount))->text(),
             u"Получателей: 3. Повторяющихся номеров объединено: 3."_qs);
    // Of two entries with one number the first gives the name, so "Дубль" does not replace it.
    QCOMPARE(window->mailing()->row(2).recipient.name, u"Иван Петров"_qs);
    QCOMPARE(QApplication::topLevelWidgets().count(window), 1);

    // With several selected, the pick takes the current row's phone.
    grid->selectionModel()->setCurrentIndex(grid->model()->index(2, 1), QItemSelectionModel::NoUpdate);
    click(form, Form3Names::Pick);
    QCOMPARE(m_main->txtPhone->text(), u"+7 900 777 88 99"_qs);
}

// The test class is declared in this .cpp, so its moc file has to be included after it; without
// that its Q_OBJECT parts would be undefined at link time.
QTEST_MAIN(TestForm3)
#include "tst_form3.moc"
