/*
 * Holds FixedRowGrid to the behaviour of a QTableView set up the same way, and to keeping nothing
 * per row even at a hundred million rows. CountingModel makes cell texts on demand, and Grid and
 * Table show the two views at the same size, so key and mouse tests can run one sequence on both
 * and compare the recorded states. Other tests check scrolling geometry, painted pixels, hover,
 * model resets and the accessible table with its cells. Most expected numbers follow from rows 16
 * pixels high and ten whole rows in view.
 */
#include "gui/fixedrowgrid.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace telvoro;

namespace {

// Any number of rows, none of them stored: a cell's text is made from its
// row and column.
class CountingModel : public QAbstractTableModel
{
public:
    explicit CountingModel(int rows, int columns = 3)
        : m_rows(rows)
        , m_columns(columns)
    {}
    // The reset makes attached views ask for the row count again and drop their current cell and
    // selection, so a test that needs a current cell sets it anew afterwards.
    void setRows(int rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    // A cell has no children in a flat table, so a valid parent gives 0.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_columns;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return QVariant();
        // Row 7, column 0 reads "7/0". Typing "7" in the search test relies on the row number
        // coming first.
        return QStringLiteral("%1/%2").arg(index.row()).arg(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // value() gives an empty string for a section past the third instead of reading out of
        // bounds.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QStringList{"Первый", "Второй", "Третий"}.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    int m_rows;
    int m_columns;
};

// Together with the widths below this fixes the geometry: the columns end at x = 180 in a grid 300
// wide, which leaves blank space to the right for the tests that hit or sample nothing there.
constexpr int RowHeight = 16;
const int Widths[] = {40, 60, 80};
// Ten whole rows and half of the eleventh.
const QSize GridSize(300, 10 * RowHeight + 8);

// The grid as the address book sets it up, shown in a window of its own.
struct Grid
{
    QWidget window;
    FixedRowGrid *grid = new FixedRowGrid(&window);

    explicit Grid(QAbstractItemModel *model)
    {
        // Without a frame or a horizontal scroll bar the viewport keeps the full height of 168
        // pixels, which gives the ten whole rows.
        grid->setFrameShape(QFrame::NoFrame);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setModel(model);
        grid->setRowHeight(RowHeight);
        for (int c = 0; c < 3; ++c)
            grid->setColumnWidth(c, Widths[c]);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setGeometry(QRect(QPoint(0, 0), GridSize));
        window.resize(GridSize);
        window.show();
        grid->setFocus();
    }
};

// QTableView set up the same way: the behaviour the grid replaces.
struct Table
{
    QWidget window;
    QTableView *table = new QTableView(&window);

    explicit Table(QAbstractItemModel *model)
    {
        table->setFrameShape(QFrame::NoFrame);
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table->setModel(model);
        // Hidden headers take no space, so this viewport comes out the same size as the grid's.
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // A section cannot be smaller than the header's minimum, which a style may set above 16,
        // so it is lowered before the row height is set.
        table->verticalHeader()->setMinimumSectionSize(1);
        table->verticalHeader()->setDefaultSectionSize(RowHeight);
        for (int c = 0; c < 3; ++c)
            table->setColumnWidth(c, Widths[c]);
        // Set here by hand, while Grid makes no such call: the tests expect whole-row single
        // selection from FixedRowGrid by itself.
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setGeometry(QRect(QPoint(0, 0), GridSize));
        window.resize(GridSize);
        window.show();
        table->setFocus();
    }
};

// The process's resident memory in KiB, -1 where /proc is not there.
qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second field counts resident pages, taken as 4 KiB each: "5000 300 ..." gives 300 * 4 =
    // 1200 KiB. Fewer than two fields count as not readable.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4 : -1;
}

}  // namespace

class TestFixedRowGrid : public QObject
{
    Q_OBJECT

private slots:
    void keyboardMoves_data();
    void keyboardMoves();
    void indexAtAndVisualRectAgreeAfterScrolling_data();
    void indexAtAndVisualRectAgreeAfterScrolling();
    void hundredMillionRowsKeepNothingPerRow();
    void typingJumpsToAMatchingRow_data();
    void typingJumpsToAMatchingRow();
    void mouseSelectsRowsAndDoubleClickPicks();
    void enterEmitsActivatedAndGoesOnToTheWindow();
    void paintsCellsGridLinesAndTheSelectedRow();
    void rowUnderTheMouseIsPaintedAsHovered();
    void eachPixelIsPaintedOnceWhateverTheRegion();
    void followsRowsAddedAndRemoved();
    void screenReadersSeeATable();
    void screenReaderCellsAreMadeOnDemandAndBounded();
    void trailingBlankRowIsNoRowToScreenReaders();
};

// The expected cells are written out, so the grid and the table are each checked against them as
// well as against each other. Rows with startRow -1 begin without a current cell.
void TestFixedRowGrid::keyboardMoves_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("startRow");  // -1: no current cell
    QTest::addColumn<int>("startColumn");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("row");  // expected, -1: still none
    QTest::addColumn<int>("column");

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("down") << 100 << 0 << 1 << int(Qt::Key_Down) << none << 1 << 1;
    QTest::newRow("down at the last row") << 100 << 99 << 1 << int(Qt::Key_Down) << none << 99 << 1;
    QTest::newRow("up") << 100 << 50 << 2 << int(Qt::Key_Up) << none << 49 << 2;
    QTest::newRow("up at the first row") << 100 << 0 << 0 << int(Qt::Key_Up) << none << 0 << 0;
    // The viewport is 168 pixels high, and 168 / 16 gives 10 whole rows. The half row does not
    // count, so the step is from 0 to 10.
    QTest::newRow("page down: ten whole rows shown") << 100 << 0 << 0 << int(Qt::Key_PageDown) << none << 10 << 0;
    // 95 + 10 would be 105, so the move stops at the last row, 99.
    QTest::newRow("page down near the end") << 100 << 95 << 0 << int(Qt::Key_PageDown) << none << 99 << 0;
    QTest::newRow("page down at the end") << 100 << 99 << 0 << int(Qt::Key_PageDown) << none << 99 << 0;
    QTest::newRow("page up") << 100 << 50 << 1 << int(Qt::Key_PageUp) << none << 40 << 1;
    QTest::newRow("page up near the start") << 100 << 5 << 1 << int(Qt::Key_PageUp) << none << 0 << 1;
    QTest::newRow("home: the row's first cell") << 100 << 50 << 2 << int(Qt::Key_Home) << none << 50 << 0;
    QTest::newRow("end: the row's last cell") << 100 << 50 << 0 << int(Qt::Key_End) << none << 50 << 2;
    QTest::newRow("ctrl+home") << 100 << 50 << 2 << int(Qt::Key_Home) << ctrl << 0 << 0;
    QTest::newRow("ctrl+end") << 100 << 50 << 0 << int(Qt::Key_End) << ctrl << 99 << 2;
    QTest::newRow("left at the first column") << 100 << 3 << 0 << int(Qt::Key_Left) << none << 3 << 0;
    QTest::newRow("right at the last column") << 100 << 3 << 2 << int(Qt::Key_Right) << none << 3 << 2;
    // With nothing current the first key press goes to the first cell instead of moving on from
    // it.
    QTest::newRow("down with no current cell") << 100 << -1 << 0 << int(Qt::Key_Down) << none << 0 << 0;
    QTest::newRow("one row: down") << 1 << 0 << 0 << int(Qt::Key_Down) << none << 0 << 0;
    QTest::newRow("one row: page down") << 1 << 0 << 0 << int(Qt::Key_PageDown) << none << 0 << 0;
    QTest::newRow("one row: page up") << 1 << 0 << 1 << int(Qt::Key_PageUp) << none << 0 << 1;
    QTest::newRow("one row: ctrl+end") << 1 << 0 << 0 << int(Qt::Key_End) << ctrl << 0 << 2;
    // An empty model has no cell to go to, so the current index stays invalid, which reads as row
    // -1 and column -1.
    QTest::newRow("no rows: down") << 0 << -1 << 0 << int(Qt::Key_Down) << none << -1 << -1;
    QTest::newRow("no rows: ctrl+end") << 0 << -1 << 0 << int(Qt::Key_End) << ctrl << -1 << -1;
    QTest::newRow("no rows: page down") << 0 << -1 << 0 << int(Qt::Key_PageDown) << none << -1 << -1;
}

// Each move lands where it does in QTableView, and the row it lands on is
// selected whole and in sight.
void TestFixedRowGrid::keyboardMoves()
{
    QFETCH(int, rows);
    QFETCH(int, startRow);
    QFETCH(int, startColumn);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, row);
    QFETCH(int, column);

    CountingModel model(rows);
    Grid grid(&model);
    // Both views share the model, but each has a selection model of its own, so a key sent to one
    // does not move the other.
    Table table(&model);
    QVERIFY(QTest::qWaitForWindowExposed(&grid.window));
    QVERIFY(QTest::qWaitForWindowExposed(&table.window));
    // Page steps and scroll positions depend on the viewport's height, so a comparison of the two
    // views is worth something only if the sizes match.
    QCOMPARE(grid.grid->viewport()->size(), table.table->viewport()->size());
    QCOMPARE(grid.grid->rowsInView(), 10);

    QList<QList<int>> seen;  // current row, current column, top row, selected rows
    for (QAbstractItemView *view : std::initializer_list<QAbstractItemView *>{grid.grid, table.table}) {
        const QString name = QString::fromLatin1(view->metaObject()->className());
        // Row -1 clears the current cell explicitly, so that both views start from the same state.
        if (startRow >= 0)
            view->setCurrentIndex(model.index(startRow, startColumn));
        else
            view->setCurrentIndex(QModelIndex());
        QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(view->currentIndex().row(), row);
        QCOMPARE(view->currentIndex().column(), column);
        QList<int> state{view->currentIndex().row(), view->currentIndex().column(), view->verticalScrollBar()->value()};
        for (const QModelIndex &index : view->selectionModel()->selectedRows())
            state << index.row();
        // Recorded before the early continue, so that seen has an entry for both views in the
        // empty-model cases too and the comparison after the loop can index it.
        seen << state;
        if (row < 0)
            continue;
        // Ctrl with a key that stays in the selected row deselects it, as
        // Ctrl+click does in single selection.
        const bool sameRowWithCtrl = (modifiers & Qt::ControlModifier) && row == startRow;
        // The case "one row: ctrl+end" comes here with row 0 before and after: the current cell
        // goes from column 0 to column 2, and row 0 must end up deselected.
        QCOMPARE(view->selectionModel()->isRowSelected(row, QModelIndex()), !sameRowWithCtrl);
        QVERIFY2(view->viewport()->rect().contains(view->visualRect(view->currentIndex())), qPrintable(name));
    }
    // Compares what the data rows do not list as well: the scroll position and the full set of
    // selected rows.
    QCOMPARE(seen[0], seen[1]);
}

void TestFixedRowGrid::indexAtAndVisualRectAgreeAfterScrolling_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("hint");
    QTest::addColumn<int>("top");  // the row shown at the top afterwards

    const int rows = 100'000'000;
    QTest::newRow("first row") << 0 << int(QAbstractItemView::EnsureVisible) << 0;
    // Bringing a row in from below makes it the last of the ten whole rows, so nine rows stand
    // above it: the top row is 1,234,558.
    QTest::newRow("a row below, brought in at the bottom")
        << 1'234'567 << int(QAbstractItemView::EnsureVisible) << 1'234'567 - 9;
    QTest::newRow("a row at the top") << 50'000'000 << int(QAbstractItemView::PositionAtTop) << 50'000'000;
    // Of the ten whole rows in view, five stand above the target.
    QTest::newRow("a row in the centre") << 70'000'000 << int(QAbstractItemView::PositionAtCenter) << 70'000'000 - 5;
    QTest::newRow("the last row") << rows - 1 << int(QAbstractItemView::EnsureVisible) << rows - 10;
    // The last row cannot really stand at the top. The scroll position stops at rows - 10, the
    // same place that EnsureVisible gives.
    QTest::newRow("the last row at the top") << rows - 1 << int(QAbstractItemView::PositionAtTop) << rows - 10;
}

void TestFixedRowGrid::indexAtAndVisualRectAgreeAfterScrolling()
{
    QFETCH(int, target);
    QFETCH(int, hint);
    QFETCH(int, top);

    CountingModel model(100'000'000);
    Grid grid(&model);
    QVERIFY(QTest::qWaitForWindowExposed(&grid.window));
    FixedRowGrid *g = grid.grid;
    // The scroll bar counts rows, not pixels: its value is the row at the top, and its largest
    // value puts the last ten rows in view.
    QCOMPARE(g->verticalScrollBar()->maximum(), 100'000'000 - 10);

    g->scrollTo(model.index(target, 1), QAbstractItemView::ScrollHint(hint));
    QCOMPARE(g->topRow(), top);
    const QRect view = g->viewport()->rect();
    QVERIFY(view.contains(g->visualRect(model.index(target, 1))));
    // Eleven rows, to include the one that is half shown. The second condition ends the loop at
    // the last row when the model has no eleventh to show.
    for (int row = top; row < top + 11 && row < model.rowCount(); ++row) {
        for (int column = 0; column < 3; ++column) {
            const QModelIndex index = model.index(row, column);
            const QRect rect = g->visualRect(index);
            // Positions count from the top row: the third row below it starts at 3 * 16 = 48.
            QCOMPARE(rect.top(), (row - top) * RowHeight);
            QCOMPARE(rect.height(), RowHeight - 1);  // the grid line below it is not part of it
            // Going from index to rectangle and back must return the same cell at its centre and
            // at both corners, or a click would pick a neighbour.
            QCOMPARE(g->indexAt(rect.center()), index);
            QCOMPARE(g->indexAt(rect.topLeft()), index);
            QCOMPARE(g->indexAt(rect.bottomRight()), index);
            // The grid lines right of it and below it are its own.
            QCOMPARE(g->indexAt(rect.bottomRight() + QPoint(1, 1)), index);
            // In the first cell the rectangle ends at (38, 14), the grid lines cross at (39, 15),
            // and (40, 16) is already the next cell diagonally. Past the last column or row the
            // model returns an invalid index, and indexAt has to do the same.
            QCOMPARE(g->indexAt(rect.bottomRight() + QPoint(2, 2)), model.index(row + 1, column + 1));
        }
    }
    // Beyond the columns and above the first row nothing is hit.
    QCOMPARE(g->indexAt(QPoint(40 + 60 + 80 + 5, 5)), QModelIndex());
    // One pixel above the viewport is row top - 1 when the grid is scrolled. At the very top there
    // is no such row, and the index must be invalid rather than one with a negative row.
    if (top == 0)
        QCOMPARE(g->indexAt(QPoint(5, -1)), QModelIndex());
    else
        QCOMPARE(g->indexAt(QPoint(5, -1)), model.index(top - 1, 0));
    // Rows far out of sight stay out of sight, on the right side.
    QVERIFY(g->visualRect(model.index(0, 0)).bottom() < 0 || top == 0);
    // From row 0 the last row would start 99,999,999 * 16 = 1,599,999,984 pixels down. That still
    // fits a 32-bit int, but leaves little room for a larger row height or model before the sign
    // would turn.
    QVERIFY(g->visualRect(model.index(model.rowCount() - 1, 0)).top() >= 0);
}

// QTableView's vertical header keeps 8 bytes for every row (800 MB here);
// this grid keeps nothing for them.
void TestFixedRowGrid::hundredMillionRowsKeepNothingPerRow()
{
    if (residentKiB() < 0)
        QSKIP("no /proc/self/statm to read the process's memory from");
    // Starts small, so that what a first paint, key press and accessible cell allocate once is
    // already in the figure taken as before.
    CountingModel model(1000);
    Grid grid(&model);
    QVERIFY(QTest::qWaitForWindowExposed(&grid.window));
    FixedRowGrid *g = grid.grid;
    // Warm up everything a paint and a key need, on a small model.
    g->scrollTo(model.index(999, 0));
    g->viewport()->grab();
    QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
    QAccessible::queryAccessibleInterface(g)->tableInterface()->cellAt(5, 1)->text(QAccessible::Name);
    const qint64 before = residentKiB();

    model.setRows(100'000'000);
    // The reset in setRows has dropped the current cell, so it is set again before the keys are
    // used.
    g->setCurrentIndex(model.index(0, 0));
    QCOMPARE(g->verticalScrollBar()->maximum(), 100'000'000 - 10);
    g->scrollTo(model.index(99'999'999, 2));
    QCOMPARE(g->topRow(), 100'000'000 - 10);
    // Painting at the far end is part of the measurement, since a cache filled while painting
    // would count as growth too.
    const QImage shot = g->viewport()->grab().toImage();
    QVERIFY(!shot.isNull());
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(g->currentIndex().row(), 99'999'999);
    QTest::keyClick(g, Qt::Key_PageUp);
    // Ten rows up from 99,999,999.
    QCOMPARE(g->currentIndex().row(), 99'999'989);
    QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(g->topRow(), 0);
    QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(g)->tableInterface();
    QCOMPARE(table->rowCount(), 100'000'000);
    QCOMPARE(table->cellAt(99'999'999, 1)->text(QAccessible::Name), QStringLiteral("99999999/1"));
    const qint64 grown = residentKiB() - before;
    // One bit written for each row would already come to about 12 MB, so a limit of 4 MiB leaves
    // room for ordinary noise but not for any store per row.
    QVERIFY2(grown < 4 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown)));
}

// A click makes its row current and selected, a double-click reports its
// cell; where they miss every row, the grid does what QTableView does.
void TestFixedRowGrid::typingJumpsToAMatchingRow_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("row");  // current after typing "7"
    // From row 0 the next text that starts with "7" is "7/0", ahead of "70/0" and the rest.
    QTest::newRow("a small book: as QTableView") << 100 << 7;
    // The limit itself is still searched; one row more is not, and the current row then stays at
    // 0.
    QTest::newRow("the largest book searched") << FixedRowGrid::MaxSearchedRows << 7;
    // A search through every row would hold the window for many seconds.
    QTest::newRow("beyond it: nothing happens") << FixedRowGrid::MaxSearchedRows + 1 << 0;
}

void TestFixedRowGrid::typingJumpsToAMatchingRow()
{
    QFETCH(int, rows);
    QFETCH(int, row);
    CountingModel model(rows);
    Grid grid(&model);
    QVERIFY(QTest::qWaitForWindowExposed(&grid.window));
    // The search starts from the current cell, so it is put in column 0, where the texts are
    // matched.
    grid.grid->setCurrentIndex(model.index(0, 0));
    QTest::keyClicks(grid.grid, QStringLiteral("7"));
    QCOMPARE(grid.grid->currentIndex().row(), row);
}

void TestFixedRowGrid::mouseSelectsRowsAndDoubleClickPicks()
{
    CountingModel model(3);
    Grid grid(&model);
    Table table(&model);
    QVERIFY(QTest::qWaitForWindowExposed(&grid.window));
    QVERIFY(QTest::qWaitForWindowExposed(&table.window));
    QList<QStringList> seen;
    for (QAbstractItemView *view : std::initializer_list<QAbstractItemView *>{grid.grid, table.table}) {
        view->setCurrentIndex(model.index(0, 0));
        QSignalSpy doubleClicked(view, &QAbstractItemView::doubleClicked);
        QStringList states;
        // Appends one line for each step, for example "current 2,1 selected 2 double-clicks 0"
        // after the first click. The lines of both views are compared at the end.
        auto state = [&] {
            QStringList rows;
            for (const QModelIndex &index : view->selectionModel()->selectedRows())
                rows << QString::number(index.row());
            states << QStringLiteral("current %1,%2 selected %3 double-clicks %4")
                          .arg(view->currentIndex().row())
                          .arg(view->currentIndex().column())
                          .arg(rows.join(u' '))
                          .arg(doubleClicked.size());
        };

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model.index(2, 1)).center());
        QCOMPARE(view->currentIndex(), model.index(2, 1));
        QVERIFY(view->selectionModel()->isRowSelected(2, QModelIndex()));
        QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
        state();
        // Below the last row.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, 3 * RowHeight + 20));
        // Nothing is required of a click at y = 68, below the rows that end at 48, except that
        // both views end in the same state.
        state();
        const QPoint onRow1 = view->visualRect(model.index(1, 0)).center();
        // A plain click comes before the double-click, as it does with a real mouse, and must not
        // be reported as a double-click itself.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onRow1);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, onRow1);
        QCOMPARE(doubleClicked.size(), 1);
        // The signal has to carry the cell under the mouse, not merely fire.
        QCOMPARE(doubleClicked.first().first().toModelIndex(), model.index(1, 0));
        QCOMPARE(view->currentIndex().row(), 1);
        QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
        state();
        seen << states;
    }
    QCOMPARE(seen[0], seen[1]);
}

// As in QTableView with no edit triggers: Enter reports the current cell
// and is not taken, so the window sees it too.
void TestFixedRowGrid::enterEmitsActivatedAndGoesOnToTheWindow()
{
    struct KeyWindow : QWidget
    {
        QList<int> keys;
        // Collects the keys that the grid ignored, for a key event goes up to the parent only when
        // the child does not accept it.
        void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
    };
    CountingModel model(3);
    KeyWindow window;
    auto *g = new FixedRowGrid(&window);
    g->setModel(&model);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Enter reports the current cell, so there has to be one before the keys are sent.
    g->setCurrentIndex(model.index(1, 0));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy activated(g, &QAbstractItemView::activated);
    QSignalSpy doubleClicked(g, &QAbstractItemView::doubleClicked);

    QTest::keyClick(g, Qt::Key_Return);
    QTest::keyClick(g, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(activated.size(), 2);
    QCOMPARE(activated.first().first().toModelIndex(), model.index(1, 0));
    // A window that listens to both signals would otherwise handle one Enter twice.
    QCOMPARE(doubleClicked.size(), 0);
    QCOMPARE(window.keys, (QList<int>{Qt::Key_Return, Qt::Key_Enter}));
}

void TestFixedRowGrid::paintsCellsGridLinesAndTheSelectedRow()
{
    CountingModel model(3);
    Grid grid(&model);
    QVERIFY(QTest::qWaitForWindowExposed(&grid.window));
    FixedRowGrid *g = grid.grid;
    // Row 1 is selected so that rows 0 and 2 stay plain: row 0 serves below for the background and
    // the text, row 1 for the highlight.
    g->selectRow(1);
    const QImage shot = g->viewport()->grab().toImage();
    QStyleOptionViewItem option;
    option.initFrom(g);
    // The expected colour is asked of the style, as the style hint for table grid lines, so the
    // test holds under any style.
    const QColor line = QColor::fromRgba(QRgb(g->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, g)));
    const QColor base = g->palette().color(QPalette::Base);
    auto at = [&](int x, int y) { return shot.pixelColor(x, y); };

    // A line right of each column and below each row, and none beyond the
    // last row or the last column.
    QCOMPARE(at(Widths[0] - 1, 4), line);
    QCOMPARE(at(Widths[0] + Widths[1] - 1, 2 * RowHeight + 4), line);
    QCOMPARE(at(Widths[0] + Widths[1] + Widths[2] - 1, 4), line);
    QCOMPARE(at(4, RowHeight - 1), line);
    QCOMPARE(at(Widths[0] + 4, 3 * RowHeight - 1), line);
    QCOMPARE(at(4, 3 * RowHeight + 4), base);
    QCOMPARE(at(Widths[0] + Widths[1] + Widths[2] + 4, 4), base);
    // On the x of the first column's line but below the last row: the line must end with the rows
    // and not run on to the bottom of the view.
    QCOMPARE(at(Widths[0] - 1, 3 * RowHeight + 4), base);

    // The selected row is filled with the highlight; the others are not.
    const QColor active = g->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor inactive = g->palette().color(QPalette::Inactive, QPalette::Highlight);
    // The point (174, 19) lies in the last cell of row 1, near its right edge, clear of the short
    // text at the left and of the grid line at 179.
    const QColor selected = at(Widths[0] + Widths[1] + Widths[2] - 6, RowHeight + 3);
    // The test waits for the window to be exposed, not active, so either of the two highlight
    // colours may be the one in use.
    QVERIFY2(selected == active || selected == inactive, qPrintable(selected.name()));
    QCOMPARE(at(Widths[0] + Widths[1] + Widths[2] - 6, 3), base);

    // Each cell shows its text: something other than the background.
    for (int column = 0; column < 3; ++column) {
        const int left = column == 0 ? 0 : column == 1 ? Widths[0] : Widths[0] + Widths[1];
        bool inked = false;
        // The last pixel of the width and of the height is left out, because the grid line there
        // differs from the background and would pass for text.
        for (int x = left; x < left + Widths[column] - 1 && !inked; ++x) {
            for (int y = 0; y < RowHeight - 1 && !inked; ++y)
                inked = at(x, y) != base;
        }
        QVERIFY2(inked, qPrintable(QString::number(column)));
    }
}

// Styles that light up the cell under the mouse (the Windows ones) get the
// hover state for it, as from QTableView.
void TestFixedRowGrid::rowUnderTheMouseIsPaintedAsHovered()
{
    struct RecordingDelegate : QStyledItemDelegate
    {
        // Mutable because paint() is const and still has to record what it was given.
        mutable QList<QModelIndex> hovered;
        void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
        {
            if (option.state & QStyle::State_MouseOver)
                hovered << index;
            QStyledItemDelegate::paint(painter, option, index);
        }
    };
    CountingModel model(5);
    Grid grid(&model);
    QVERIFY(QTest::qWaitForWindowExposed(&grid.window));
    FixedRowGrid *g = grid.grid;
    auto *delegate = new RecordingDelegate;
    // setItemDelegate does not take ownership, so the grid is made the parent and deletes the
    // delegate.
    delegate->setParent(g);
    g->setItemDelegate(delegate);
    const QPoint at = g->visualRect(model.index(3, 2)).center();
    // The hover event is made by hand and sent to the viewport, whose coordinates visualRect uses,
    // so the result does not depend on where the real pointer is.
    QHoverEvent move(QEvent::HoverMove, at, g->viewport()->mapToGlobal(at), QPoint(-1, -1));
    QApplication::sendEvent(g->viewport(), &move);
    // repaint() paints before it returns, so the list is complete when it is compared. update()
    // would leave that to the event loop.
    g->viewport()->repaint();
    // One entry means that just the cell under the mouse got the state, not its whole row, and
    // that it was painted once.
    QCOMPARE(delegate->hovered, QList<QModelIndex>{model.index(3, 2)});

    // Emptied before the mouse leaves, so that what is checked next comes from the second repaint
    // alone.
    delegate->hovered.clear();
    QHoverEvent leave(QEvent::HoverLeave, QPoint(-1, -1), QPoint(-1, -1), at);
    QApplication::sendEvent(g->viewport(), &leave);
    g->viewport()->repaint();
    QVERIFY(delegate->hovered.isEmpty());
}

// A repaint's region may hold several rectangles over the same cells (a
// scroll's new rows beside the old and new current cell): each pixel is
// still painted once, or text painted twice over itself looks bold.
void TestFixedRowGrid::eachPixelIsPaintedOnceWhateverTheRegion()
{
    struct TranslucentDelegate : QStyledItemDelegate
    {
        void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &) const override
        {
            // A translucent fill shows a second pass, which an opaque one would hide: over white,
            // the red channel drops from 255 to 155 after one pass and to about 94 after two.
            painter->fillRect(option.rect, QColor(0, 0, 128, 100));
        }
    };
    CountingModel model(3);
    Grid grid(&model);
    QVERIFY(QTest::qWaitForWindowExposed(&grid.window));
    FixedRowGrid *g = grid.grid;
    auto *delegate = new TranslucentDelegate;
    delegate->setParent(g);
    g->setItemDelegate(delegate);
    // Two bands across the first row, the lower one narrower: two
    // rectangles in the first two cells.
    const QRegion bands = QRegion(0, 2, 150, 5) + QRegion(0, 7, 100, 5);
    // With equal widths the region would join the bands into one rectangle, and the test would no
    // longer show anything.
    QCOMPARE(bands.rectCount(), 2);
    QImage whole(g->viewport()->size(), QImage::Format_ARGB32);
    whole.fill(Qt::white);
    // The reference: a single paint of the whole viewport, in which each cell is reached through
    // one rectangle.
    g->viewport()->render(&whole);
    QImage parts(whole.size(), QImage::Format_ARGB32);
    parts.fill(Qt::white);
    // (The region's corner lands at the offset given.)
    g->viewport()->render(&parts, bands.boundingRect().topLeft(), bands);
    // Compares inside the bands alone; outside them the second image is still its white fill.
    for (const QRect &rect : bands) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x)
                QVERIFY2(parts.pixel(x, y) == whole.pixel(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

void TestFixedRowGrid::followsRowsAddedAndRemoved()
{
    CountingModel model(5);
    Grid grid(&model);
    QVERIFY(QTest::qWaitForWindowExposed(&grid.window));
    FixedRowGrid *g = grid.grid;
    // Five rows fit into the ten that can be shown, so there is nothing to scroll.
    QCOMPARE(g->verticalScrollBar()->maximum(), 0);
    model.setRows(25);
    QCOMPARE(g->verticalScrollBar()->maximum(), 25 - 10);
    QCOMPARE(g->verticalScrollBar()->pageStep(), 10);
    g->scrollTo(model.index(24, 0));
    QCOMPARE(g->topRow(), 15);
    model.setRows(12);
    QCOMPARE(g->verticalScrollBar()->maximum(), 2);
    // The top row was 15, which no longer exists as a scroll position with 12 rows, so it has to
    // come down to 2 or less.
    QVERIFY(g->topRow() <= 2);
    model.setRows(0);
    QCOMPARE(g->verticalScrollBar()->maximum(), 0);
    // An empty model must give an invalid index for any point, and painting it below must still
    // work.
    QCOMPARE(g->indexAt(QPoint(5, 5)), QModelIndex());
    QVERIFY(!g->viewport()->grab().isNull());
}

void TestFixedRowGrid::trailingBlankRowIsNoRowToScreenReaders()
{
    CountingModel model(3);
    Grid grid(&model);
    QVERIFY(QTest::qWaitForWindowExposed(&grid.window));
    FixedRowGrid *g = grid.grid;
    // Marks the model's last row as a blank one, which the accessible table then leaves out of its
    // count.
    g->setTrailingBlankRow(true);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(g);
    QVERIFY(iface);
    QCOMPARE(iface->tableInterface()->rowCount(), 2);
    // Two rows of cells and one of column headers, three columns each: 9.
    QCOMPARE(iface->childCount(), (2 + 1) * 3);
    QVERIFY(iface->tableInterface()->cellAt(1, 0));
    QVERIFY(!iface->tableInterface()->cellAt(2, 0));
    // Still shown and reached by the keys.
    QCOMPARE(g->rowCount(), 3);
    g->selectRow(2);
    QCOMPARE(g->currentIndex().row(), 2);
}

void TestFixedRowGrid::screenReadersSeeATable()
{
    CountingModel model(3);
    Grid grid(&model);
    QVERIFY(QTest::qWaitForWindowExposed(&grid.window));
    FixedRowGrid *g = grid.grid;
    grid.window.activateWindow();
    // The focused state is checked further down, and a widget has focus only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(&grid.window));
    g->setFocus();
    g->selectRow(1);

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(g);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Table);
    QAccessibleTableInterface *table = iface->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->columnCount(), 3);
    const QStringList headers{"Первый", "Второй", "Третий"};
    for (int c = 0; c < 3; ++c)
        QCOMPARE(table->columnDescription(c), headers[c]);

    // Children: the column headers, then the cells row by row.
    QCOMPARE(iface->childCount(), (3 + 1) * 3);
    for (int c = 0; c < 3; ++c) {
        QAccessibleInterface *header = iface->child(c);
        QCOMPARE(header->role(), QAccessible::ColumnHeader);
        QCOMPARE(header->text(QAccessible::Name), headers[c]);
        QCOMPARE(iface->indexOfChild(header), c);
    }
    QAccessibleInterface *cell = table->cellAt(2, 1);
    QCOMPARE(cell->role(), QAccessible::Cell);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("2/1"));
    // A child's number is (row + 1) * columns + column, since the headers take the first three:
    // row 2, column 1 gives 10. child() and indexOfChild() have to be exact inverses.
    QCOMPARE(iface->child((2 + 1) * 3 + 1), cell);
    QCOMPARE(iface->indexOfChild(cell), (2 + 1) * 3 + 1);
    QCOMPARE(cell->parent(), iface);
    QCOMPARE(cell->tableCellInterface()->rowIndex(), 2);
    QCOMPARE(cell->tableCellInterface()->columnIndex(), 1);
    QCOMPARE(cell->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name), headers[1]);
    // Accessible rectangles are in screen coordinates, while visualRect is in the viewport's, so
    // the corner is mapped and the size is kept.
    const QRect onScreen(g->viewport()->mapToGlobal(g->visualRect(model.index(2, 1)).topLeft()),
                         g->visualRect(model.index(2, 1)).size());
    QCOMPARE(cell->rect(), onScreen);
    QCOMPARE(iface->childAt(onScreen.center().x(), onScreen.center().y()), cell);

    // Selection and focus as the grid has them.
    QVERIFY(table->cellAt(1, 0)->state().selected);
    QVERIFY(table->cellAt(1, 0)->tableCellInterface()->isSelected());
    QVERIFY(!cell->state().selected);
    QVERIFY(cell->state().selectable);
    QCOMPARE(table->selectedRows(), QList<int>{1});
    QCOMPARE(table->selectedRowCount(), 1);
    // One selected row of three cells.
    QCOMPARE(table->selectedCellCount(), 3);
    QVERIFY(table->isRowSelected(1));
    QVERIFY(!table->isRowSelected(2));
    // A selected row covers no column from top to bottom, so no column counts as selected.
    QVERIFY(table->selectedColumns().isEmpty());
    QTRY_VERIFY(g->hasFocus());
    // selectRow made the first cell of row 1 current, and that is the cell a reader is told has
    // the focus.
    QCOMPARE(iface->focusChild(), table->cellAt(1, 0));
    QVERIFY(table->cellAt(1, 0)->state().focused);
    QVERIFY(!cell->state().focused);

    // A reader may select a row; the grid selects it alone.
    QVERIFY(table->selectRow(2));
    QCOMPARE(g->selectionModel()->selectedRows().size(), 1);
    QVERIFY(g->selectionModel()->isRowSelected(2, QModelIndex()));
    // This interface was obtained before the selection changed, so its state has to be read from
    // the grid at each call.
    QVERIFY(cell->state().selected);
    // The grid selects by row, so a request for a column is refused with false.
    QVERIFY(!table->selectColumn(0));
}

void TestFixedRowGrid::screenReaderCellsAreMadeOnDemandAndBounded()
{
    CountingModel model(100'000'000);
    Grid grid(&model);
    FixedRowGrid *g = grid.grid;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(g);
    // 300,000,003 children are reported by arithmetic, which still fits an int; none of them has
    // to exist to be counted.
    QCOMPARE(iface->childCount(), (100'000'000 + 1) * 3);
    QAccessibleTableInterface *table = iface->tableInterface();

    QAccessibleInterface *first = table->cellAt(0, 0);
    // The id is kept because the pointer will dangle once the cell is let go, while looking up an
    // old id gives null.
    const QAccessible::Id firstId = QAccessible::uniqueId(first);
    QCOMPARE(table->cellAt(0, 0), first);  // asked again: the same cell
    // Visits 5000 different cells, rows 10,000 to 50,000,000, which is enough to push the first
    // one out of whatever the grid keeps.
    for (int row = 1; row <= 5000; ++row)
        QCOMPARE(table->cellAt(row * 10'000, 2)->text(QAccessible::Name), QStringLiteral("%1/2").arg(row * 10'000));
    // The first one has been let go; asked for again, it is made anew.
    QCOMPARE(QAccessible::accessibleInterface(firstId), nullptr);
    QCOMPARE(table->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("0/0"));
    QAccessibleInterface *last = table->cellAt(50'000'000, 2);
    // The most recent cell is still kept, so letting cells go does not hit the one a reader is
    // using.
    QCOMPARE(table->cellAt(50'000'000, 2), last);

    // A cell of a model that has changed is not handed out again.
    const QAccessible::Id oldId = QAccessible::uniqueId(table->cellAt(9, 2));
    model.setRows(10);
    // Row 50,000,000 is gone after the reset. The cell kept for it must not be returned, so the
    // answer is null.
    QCOMPARE(table->cellAt(50'000'000, 2), nullptr);
    QAccessibleInterface *remade = table->cellAt(9, 2);
    QVERIFY(remade->isValid());
    QCOMPARE(remade->text(QAccessible::Name), QStringLiteral("9/2"));
    // Row 9 exists in both models, yet its cell is a new object: the reset lets go of the old ones
    // even where the position is still valid.
    QCOMPARE(QAccessible::accessibleInterface(oldId), nullptr);
    QCOMPARE(iface->childCount(), (10 + 1) * 3);
}

QTEST_MAIN(TestFixedRowGrid)
#include "tst_fixedrowgrid.moc"
