/*
 * Presents a FixedRowGrid to screen readers as a table. The factory at the end wraps the grid, and
 * child, childAt, cellAt and focusChild each turn their input into a row and column and pass them
 * to one lookup, which reuses a cached cell object or makes and registers a new one. Row -1 stands
 * for the column headers in that lookup and in the child numbering. The cache belongs to the table
 * and is emptied on a model change and on destruction, so a cell pointer lasts only until its
 * entry is dropped. Selection answers come from the selection model's ranges.
 */
#include "gui/fixedrowgridaccessible.h"

#include "gui/fixedrowgrid.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>

#include <algorithm>
#include <climits>

namespace telvoro {

namespace {

// Child indexes and cell counts are worked out in 64 bits and held at the int limits here: 300
// million rows of 10 columns make 3,000,000,000, which becomes 2,147,483,647 and not a wrapped
// negative number.
int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

class GridAccessible;

// One cell, or a column header (row -1). Made only when a screen reader asks
// for it, and kept in a small cache of the table's.
class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    // A cell at row 0 or below needs a grid with a model, as the model is asked for the index at
    // once; GridAccessible::cell checks that before it makes one.
    GridCellAccessible(FixedRowGrid *grid, int row, int column)
        : m_grid(grid)
        , m_column(column)
        , m_header(row < 0)
    {
        // A header has no item in the model: its m_index stays invalid and m_column alone says
        // which one it is.
        if (!m_header)
            m_index = grid->model()->index(row, column, grid->rootIndex());
    }

    bool isValid() const override
    {
        // The grid pointer is tested first, since it turns null when the grid is destroyed. A cell
        // also stops being valid when its row is removed or the model is reset, because the
        // persistent index then becomes invalid.
        return m_grid && m_grid->model() && (m_header ? m_column < m_grid->columnCount() : m_index.isValid());
    }
    // Still the cell at (row, column) of the grid's current model.
    bool isAt(int row, int column) const
    {
        if (!isValid() || m_column != column)
            return false;
        if (m_header)
            return row < 0;
        // The persistent index moves with its item. After one row is inserted above, a cell made
        // for row 5 says row 6, so it no longer matches the place it was cached under and the
        // table makes another.
        return m_index.model() == m_grid->model() && m_index.row() == row && m_index.column() == column;
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    // Asks QAccessible for the grid's registered interface, the same object that indexOfChild
    // compares with this.
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_grid); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return QString();
        if (m_header) {
            if (t == QAccessible::Name)
                return m_grid->model()->headerData(m_column, Qt::Horizontal).toString();
            return QString();
        }
        switch (t) {
        case QAccessible::Name:
        case QAccessible::Value: {
            // A model may give a text meant for reading aloud; the displayed text serves when that
            // one is empty.
            const QString text = m_index.data(Qt::AccessibleTextRole).toString();
            return text.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : text;
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid() || m_header)
            return QRect();
        // visualRect counts from the viewport, not from the grid's frame, so the viewport does the
        // mapping to screen coordinates.
        const QRect r = m_grid->visualRect(m_index);
        return QRect(m_grid->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return m_header ? QAccessible::ColumnHeader : QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        if (m_header) {
            // The grid shows no header row; the captions stand above it.
            s.invisible = true;
            return s;
        }
        const QRect shown = m_grid->visualRect(m_index);
        // A cell scrolled partly out of view still counts as shown; one wholly outside, or with an
        // empty rectangle, does not.
        if (!shown.intersects(m_grid->viewport()->rect()) || !m_grid->isVisible()) {
            s.invisible = true;
            s.offscreen = true;
        }
        if (m_grid->selectionMode() != QAbstractItemView::NoSelection) {
            s.selectable = true;
            s.selected = isSelected();
            if (m_grid->selectionMode() != QAbstractItemView::SingleSelection)
                s.multiSelectable = true;
        }
        s.focusable = true;
        // The keyboard focus stays on the grid widget itself, so a cell has it when the grid does
        // and the cell is the current one.
        s.focused = m_grid->hasFocus() && m_grid->currentIndex() == QModelIndex(m_index);
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast has to happen before the pointer becomes void: the table cell base lies at
        // another address in the object than the first base.
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override
    {
        return !m_header && isValid() && m_grid->selectionModel() && m_grid->selectionModel()->isSelected(m_index);
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    // The -1 of a header is what FixedRowGridChildIndex expects in order to number the headers
    // before the cells.
    int rowIndex() const override { return m_header ? -1 : m_index.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    QPointer<FixedRowGrid> m_grid;
    QPersistentModelIndex m_index;
    int m_column;
    bool m_header;
};

// The grid as a table. Its children are the header cells and the cells; the
// viewport and the scroll bars are left out, as Qt leaves them out of its
// own tables.
class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit GridAccessible(FixedRowGrid *grid)
        : QAccessibleWidget(grid, QAccessible::Table)
    {}
    // The cells have no QObject whose destruction would take them out of QAccessible's registry,
    // so the table deletes them itself.
    ~GridAccessible() override { dropCells(); }

    FixedRowGrid *grid() const { return static_cast<FixedRowGrid *>(widget()); }

    // A bounded cache: a reader walking a huge table never holds more than
    // this many cells; the oldest are let go first.
    static constexpr int MaxCells = 1024;

    // Returns the cell at a place, or the header for row -1, and null when there is no model or
    // the place is out of range. It is const because the interface methods that call it are, which
    // is why the cache members are mutable.
    QAccessibleInterface *cell(int row, int column) const
    {
        FixedRowGrid *g = grid();
        if (!g->model() || column < 0 || column >= g->columnCount() || row < -1 || row >= g->accessibleRowCount())
            return nullptr;
        // Where the index is held at INT_MAX, several cells share one key. The isAt test below
        // tells them apart, so a shared key costs a new object but does not return the wrong cell.
        const int key = FixedRowGridChildIndex(row, column, g->columnCount());
        if (const auto found = m_cells.constFind(key); found != m_cells.cend()) {
            auto *cached = dynamic_cast<GridCellAccessible *>(QAccessible::accessibleInterface(*found));
            if (cached && cached->isAt(row, column))
                return cached;
            // The entry is out of date: its interface is gone or its item has moved. It is removed
            // from both containers before the key is used again.
            forget(key);
        }
        // Makes room before adding, so the cache holds at most MaxCells afterwards. A cache hit
        // does not move a key back in the list: the first to go is the cell made earliest, not the
        // one unused longest.
        while (m_order.size() >= MaxCells)
            forget(m_order.first());
        auto *made = new GridCellAccessible(g, row, column);
        // Registering hands the object to QAccessible, so the cache keeps its id, and the object
        // is deleted through deleteAccessibleInterface, not with delete.
        m_cells.insert(key, QAccessible::registerAccessibleInterface(made));
        m_order.append(key);
        return made;
    }

    int childCount() const override
    {
        const FixedRowGrid *g = grid();
        // The index one past the last cell is the count: 10 rows of 3 columns give (10 + 1) * 3 =
        // 33, which is 3 headers and 30 cells.
        return g->model() ? FixedRowGridChildIndex(g->accessibleRowCount(), 0, g->columnCount()) : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        const int columns = grid()->columnCount();
        if (index < 0 || columns <= 0)
            return nullptr;
        // The reverse of FixedRowGridChildIndex: with 3 columns, child 7 is row 7 / 3 - 1 = 1,
        // column 7 % 3 = 1, and child 2 is the header of column 2. An index past the end is turned
        // down by cell.
        return cell(index / columns - 1, index % columns);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        auto *c = child ? const_cast<QAccessibleInterface *>(child)->tableCellInterface() : nullptr;
        // Only a table cell whose parent is this very table has an index here; anything else, null
        // included, gives -1.
        if (!c || child->parent() != this)
            return -1;
        return FixedRowGridChildIndex(c->rowIndex(), c->columnIndex(), grid()->columnCount());
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const FixedRowGrid *g = grid();
        const QModelIndex index = g->indexAt(g->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? cell(index.row(), index.column()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = grid()->currentIndex();
        return grid()->hasFocus() && current.isValid() ? cell(current.row(), current.column()) : nullptr;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    // Row -1 would reach the headers through cell, so negative rows are stopped here.
    QAccessibleInterface *cellAt(int row, int column) const override { return row >= 0 ? cell(row, column) : nullptr; }
    int columnCount() const override { return grid()->columnCount(); }
    int rowCount() const override { return grid()->accessibleRowCount(); }
    QString columnDescription(int column) const override
    {
        const QAbstractItemModel *model = grid()->model();
        return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int row) const override
    {
        const QAbstractItemModel *model = grid()->model();
        return model ? model->headerData(row, Qt::Vertical).toString() : QString();
    }

    // The selection as ranges, never cell by cell: a range may span millions
    // of rows.
    QItemSelection selection() const
    {
        const QItemSelectionModel *model = grid()->selectionModel();
        return model ? model->selection() : QItemSelection();
    }
    int selectedCellCount() const override
    {
        qint64 count = 0;
        for (const QItemSelectionRange &range : selection())
            count += qint64(range.height()) * range.width();
        return clampToInt(count);
    }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        for (const QItemSelectionRange &range : selection()) {
            for (int row = range.top(); row <= range.bottom() && cells.size() < MaxCells; ++row) {
                for (int column = range.left(); column <= range.right(); ++column)
                    cells.append(cell(row, column));
            }
        }
        return cells;
    }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        for (const QItemSelectionRange &range : selection()) {
            // One range has to span the full width for its rows to count: with 3 columns, left 0
            // and right 2.
            if (range.left() == 0 && range.right() == columnCount() - 1) {
                // The list stops at MaxCells rows over all ranges together, while selectedRowCount
                // gives the full number.
                for (int row = range.top(); row <= range.bottom() && rows.size() < MaxCells; ++row)
                    rows.append(row);
            }
        }
        return rows;
    }
    QList<int> selectedColumns() const override
    {
        QList<int> columns;
        for (const QItemSelectionRange &range : selection()) {
            if (range.top() == 0 && range.bottom() == rowCount() - 1) {
                for (int column = range.left(); column <= range.right(); ++column)
                    columns.append(column);
            }
        }
        return columns;
    }
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override
    {
        qint64 count = 0;
        for (const QItemSelectionRange &range : selection()) {
            if (range.left() == 0 && range.right() == columnCount() - 1)
                count += range.height();
        }
        return clampToInt(count);
    }
    bool isColumnSelected(int column) const override { return selectedColumns().contains(column); }
    bool isRowSelected(int row) const override
    {
        // Compares with the ranges and not with the selectedRows list, so a selected row beyond
        // the first MaxCells is found too.
        for (const QItemSelectionRange &range : selection()) {
            if (range.left() == 0 && range.right() == columnCount() - 1 && row >= range.top() && row <= range.bottom())
                return true;
        }
        return false;
    }
    bool selectRow(int row) override { return select(row, true); }
    bool unselectRow(int row) override { return select(row, false); }
    // Columns are never selected whole: the grid selects rows.
    bool selectColumn(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *) override { dropCells(); }

private:
    bool select(int row, bool on)
    {
        FixedRowGrid *g = grid();
        if (!g->model() || !g->selectionModel() || row < 0 || row >= g->rowCount()
            || g->selectionMode() == QAbstractItemView::NoSelection)
            return false;
        // The index of column 0 is enough: the Rows flag widens the change to the whole row.
        const QModelIndex index = g->model()->index(row, 0, g->rootIndex());
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Rows;
        if (!on)
            flags |= QItemSelectionModel::Deselect;
        else if (g->selectionMode() == QAbstractItemView::SingleSelection)
            flags |= QItemSelectionModel::ClearAndSelect;
        else
            flags |= QItemSelectionModel::Select;
        g->selectionModel()->select(index, flags);
        return true;
    }
    // Deletes one cell and its entries in both containers. The key is taken by value because cell
    // passes m_order.first(), an element this call removes.
    void forget(int key) const
    {
        const auto found = m_cells.constFind(key);
        if (found == m_cells.cend())
            return;
        QAccessible::deleteAccessibleInterface(*found);
        m_cells.erase(found);
        m_order.removeOne(key);
    }
    void dropCells()
    {
        for (const QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
        m_cells.clear();
        m_order.clear();
    }

    // This hash and the list below hold the same keys between calls. The eviction loop in cell
    // depends on it: a key found only in the list would not be removed by forget, and the loop
    // would not end.
    mutable QHash<int, QAccessible::Id> m_cells;  // child index to cell
    mutable QList<int> m_order;                   // child indexes, oldest first
};

// Defined down here because it needs the whole GridAccessible class. A header cell has no header
// of its own and gets an empty list.
QList<QAccessibleInterface *> GridCellAccessible::columnHeaderCells() const
{
    auto *table = dynamic_cast<GridAccessible *>(QAccessible::queryAccessibleInterface(m_grid));
    QAccessibleInterface *header = table && !m_header ? table->cell(-1, m_column) : nullptr;
    return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
}

}  // namespace

int FixedRowGridChildIndex(int row, int column, int columns)
{
    // Adding 1 to the row leaves the first indexes to the headers: with 3 columns, the header of
    // column 2 is 2 and the cell at row 0, column 0 is 3.
    return clampToInt((qint64(row) + 1) * columns + column);
}

QAccessibleInterface *FixedRowGridAccessible(const QString &className, QObject *object)
{
    // Qt offers an object's own class name first and then those of its base classes, so a subclass
    // of the grid gets here as well. Null lets Qt go on looking.
    if (className == QLatin1String(FixedRowGrid::staticMetaObject.className()) && object && object->isWidgetType())
        return new GridAccessible(static_cast<FixedRowGrid *>(object));
    return nullptr;
}

}  // namespace telvoro
