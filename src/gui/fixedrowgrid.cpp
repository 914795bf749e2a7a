#include "gui/fixedrowgrid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHash>
#include <QHoverEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace telvoro {

namespace {

// Floor division: rows above the viewport have negative co-ordinates.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

// Accessible children: the column headers first, then the cells row by row,
// as Qt numbers them for its own tables.
int childIndexOf(int row, int column, int columns)
{
    return clampToInt((qint64(row) + 1) * columns + column);
}

class GridAccessible;

// One cell, or a column header (row -1). Made only when a screen reader asks
// for it, and kept in a small cache of the table's.
class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    GridCellAccessible(FixedRowGrid *grid, int row, int column)
        : m_grid(grid)
        , m_column(column)
        , m_header(row < 0)
    {
        if (!m_header)
            m_index = grid->model()->index(row, column, grid->rootIndex());
    }

    bool isValid() const override
    {
        return m_grid && m_grid->model() && (m_header ? m_column < m_grid->columnCount() : m_index.isValid());
    }
    // Still the cell at (row, column) of the grid's current model.
    bool isAt(int row, int column) const
    {
        if (!isValid() || m_column != column)
            return false;
        if (m_header)
            return row < 0;
        return m_index.model() == m_grid->model() && m_index.row() == row && m_index.column() == column;
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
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
        s.focused = m_grid->hasFocus() && m_grid->currentIndex() == QModelIndex(m_index);
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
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
    ~GridAccessible() override { dropCells(); }

    FixedRowGrid *grid() const { return static_cast<FixedRowGrid *>(widget()); }

    // A bounded cache: a reader walking a huge table never holds more than
    // this many cells; the oldest are let go first.
    static constexpr int MaxCells = 1024;

    QAccessibleInterface *cell(int row, int column) const
    {
        FixedRowGrid *g = grid();
        if (!g->model() || column < 0 || column >= g->columnCount() || row < -1 || row >= g->rowCount())
            return nullptr;
        const int key = childIndexOf(row, column, g->columnCount());
        if (const auto found = m_cells.constFind(key); found != m_cells.cend()) {
            auto *cached = dynamic_cast<GridCellAccessible *>(QAccessible::accessibleInterface(*found));
            if (cached && cached->isAt(row, column))
                return cached;
            forget(key);
        }
        while (m_order.size() >= MaxCells)
            forget(m_order.first());
        auto *made = new GridCellAccessible(g, row, column);
        m_cells.insert(key, QAccessible::registerAccessibleInterface(made));
        m_order.append(key);
        return made;
    }

    int childCount() const override
    {
        const FixedRowGrid *g = grid();
        return g->model() ? childIndexOf(g->rowCount(), 0, g->columnCount()) : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        const int columns = grid()->columnCount();
        if (index < 0 || columns <= 0)
            return nullptr;
        return cell(index / columns - 1, index % columns);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        auto *c = child ? const_cast<QAccessibleInterface *>(child)->tableCellInterface() : nullptr;
        if (!c || child->parent() != this)
            return -1;
        return childIndexOf(c->rowIndex(), c->columnIndex(), grid()->columnCount());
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
    QAccessibleInterface *cellAt(int row, int column) const override { return row >= 0 ? cell(row, column) : nullptr; }
    int columnCount() const override { return grid()->columnCount(); }
    int rowCount() const override { return grid()->rowCount(); }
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
            if (range.left() == 0 && range.right() == columnCount() - 1) {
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

    mutable QHash<int, QAccessible::Id> m_cells;  // child index to cell
    mutable QList<int> m_order;                   // child indexes, oldest first
};

QList<QAccessibleInterface *> GridCellAccessible::columnHeaderCells() const
{
    auto *table = dynamic_cast<GridAccessible *>(QAccessible::queryAccessibleInterface(m_grid));
    QAccessibleInterface *header = table && !m_header ? table->cell(-1, m_column) : nullptr;
    return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
}

QAccessibleInterface *gridAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(FixedRowGrid::staticMetaObject.className()) && object && object->isWidgetType())
        return new GridAccessible(static_cast<FixedRowGrid *>(object));
    return nullptr;
}

}  // namespace

FixedRowGrid::FixedRowGrid(QWidget *parent)
    : QAbstractItemView(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(gridAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
}

FixedRowGrid::~FixedRowGrid() = default;

void FixedRowGrid::setModel(QAbstractItemModel *newModel)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    QAbstractItemView::setModel(newModel);
    if (newModel) {
        // QTableView learns of these through its headers; this grid has none.
        const auto changed = [this] { modelShapeChanged(); };
        m_modelConnections = {
            connect(newModel, &QAbstractItemModel::rowsInserted, this, changed),
            connect(newModel, &QAbstractItemModel::rowsRemoved, this, changed),
            connect(newModel, &QAbstractItemModel::rowsMoved, this, changed),
            connect(newModel, &QAbstractItemModel::columnsInserted, this, changed),
            connect(newModel, &QAbstractItemModel::columnsRemoved, this, changed),
            connect(newModel, &QAbstractItemModel::columnsMoved, this, changed),
            connect(newModel, &QAbstractItemModel::modelReset, this, changed),
            connect(newModel, &QAbstractItemModel::layoutChanged, this, changed),
        };
    }
    modelShapeChanged();
}

void FixedRowGrid::modelShapeChanged()
{
    updateGeometries();
    viewport()->update();
}

void FixedRowGrid::setRowHeight(int pixels)
{
    m_rowHeight = std::max(1, pixels);
    modelShapeChanged();
}

int FixedRowGrid::columnWidth(int column) const
{
    if (column < 0 || column >= columnCount())
        return 0;
    return column < m_columnWidths.size() ? m_columnWidths[column] : DefaultColumnWidth;
}

void FixedRowGrid::setColumnWidth(int column, int pixels)
{
    if (column < 0)
        return;
    while (m_columnWidths.size() <= column)
        m_columnWidths.append(DefaultColumnWidth);
    m_columnWidths[column] = std::max(0, pixels);
    modelShapeChanged();
}

void FixedRowGrid::setShowGrid(bool show)
{
    m_showGrid = show;
    viewport()->update();
}

int FixedRowGrid::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int FixedRowGrid::columnCount() const
{
    return model() ? model()->columnCount(rootIndex()) : 0;
}

int FixedRowGrid::topRow() const
{
    return verticalScrollBar()->value();
}

int FixedRowGrid::rowsInView() const
{
    return std::max(1, viewport()->height() / m_rowHeight);
}

qint64 FixedRowGrid::rowTop(int row) const
{
    return (qint64(row) - topRow()) * m_rowHeight;
}

int FixedRowGrid::totalWidth() const
{
    qint64 width = 0;
    for (int column = 0; column < columnCount(); ++column)
        width += columnWidth(column);
    return clampToInt(width);
}

int FixedRowGrid::columnViewportPosition(int column) const
{
    qint64 x = -horizontalOffset();
    for (int c = 0; c < column && c < columnCount(); ++c)
        x += columnWidth(c);
    return clampToInt(x);
}

int FixedRowGrid::rowAt(int y) const
{
    const qint64 row = topRow() + floorDiv(y, m_rowHeight);
    return row >= 0 && row < rowCount() ? int(row) : -1;
}

int FixedRowGrid::columnAt(int x) const
{
    qint64 left = -horizontalOffset();
    if (x < left)
        return -1;
    for (int column = 0; column < columnCount(); ++column) {
        left += columnWidth(column);
        if (x < left)
            return column;
    }
    return -1;
}

void FixedRowGrid::selectRow(int row)
{
    if (!model() || row < 0 || row >= rowCount())
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(model()->index(row, column, rootIndex()));
}

void FixedRowGrid::keyboardSearch(const QString &search)
{
    if (rowCount() > MaxSearchedRows)
        return;
    QAbstractItemView::keyboardSearch(search);
}

QRect FixedRowGrid::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return QRect();
    const int grid = m_showGrid ? 1 : 0;
    // Rows far out of sight keep their direction but not their distance.
    const int y = int(std::clamp<qint64>(rowTop(index.row()), -(1 << 24), 1 << 24));
    return QRect(columnViewportPosition(index.column()), y, columnWidth(index.column()) - grid, m_rowHeight - grid);
}

void FixedRowGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model())
        return;
    const int row = index.row();
    const int top = topRow();
    const int fit = rowsInView();
    switch (hint) {
    case EnsureVisible:
        if (row < top)
            verticalScrollBar()->setValue(row);
        else if (qint64(row) >= qint64(top) + fit)
            verticalScrollBar()->setValue(row - fit + 1);
        break;
    case PositionAtTop:
        verticalScrollBar()->setValue(row);
        break;
    case PositionAtBottom:
        verticalScrollBar()->setValue(row - fit + 1);
        break;
    case PositionAtCenter:
        verticalScrollBar()->setValue(row - fit / 2);
        break;
    }

    const int left = columnViewportPosition(index.column()) + horizontalOffset();
    const int width = columnWidth(index.column());
    const int offset = horizontalOffset();
    if (left < offset || width > viewport()->width())
        horizontalScrollBar()->setValue(left);
    else if (left + width > offset + viewport()->width())
        horizontalScrollBar()->setValue(left + width - viewport()->width());
}

QModelIndex FixedRowGrid::indexAt(const QPoint &point) const
{
    const int row = rowAt(point.y());
    const int column = columnAt(point.x());
    if (row < 0 || column < 0)
        return QModelIndex();
    return model()->index(row, column, rootIndex());
}

QModelIndex FixedRowGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const int rows = rowCount();
    const int columns = columnCount();
    if (rows <= 0 || columns <= 0)
        return QModelIndex();
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());

    int row = current.row();
    int column = current.column();
    switch (cursorAction) {
    case MoveUp:
        row = std::max(0, row - 1);
        break;
    case MoveDown:
        row = std::min(rows - 1, row + 1);
        break;
    case MoveLeft:
        column = std::max(0, column - 1);
        break;
    case MoveRight:
        column = std::min(columns - 1, column + 1);
        break;
    case MoveNext:
        if (column + 1 < columns) {
            ++column;
        } else if (row + 1 < rows) {
            ++row;
            column = 0;
        }
        break;
    case MovePrevious:
        if (column > 0) {
            --column;
        } else if (row > 0) {
            --row;
            column = columns - 1;
        }
        break;
    case MoveHome:
        // As in QTableView: Home goes to the row's first cell, Ctrl+Home to
        // the first row.
        column = 0;
        if (modifiers & Qt::ControlModifier)
            row = 0;
        break;
    case MoveEnd:
        column = columns - 1;
        if (modifiers & Qt::ControlModifier)
            row = rows - 1;
        break;
    case MovePageUp: {
        // The row a viewport's height above the current row's bottom edge.
        const qint64 bottom = rowTop(row) + m_rowHeight - 1 - (m_showGrid ? 1 : 0);
        const qint64 target = topRow() + floorDiv(bottom - viewport()->height(), m_rowHeight);
        row = int(std::clamp<qint64>(target, 0, rows - 1));
        break;
    }
    case MovePageDown: {
        const qint64 target = topRow() + floorDiv(rowTop(row) + viewport()->height(), m_rowHeight);
        row = int(std::clamp<qint64>(target, 0, rows - 1));
        break;
    }
    }
    return model()->index(row, column, rootIndex());
}

int FixedRowGrid::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int FixedRowGrid::verticalOffset() const
{
    // Only differences of it matter to QAbstractItemView; far down it stops
    // growing instead of wrapping round.
    return clampToInt(qint64(topRow()) * m_rowHeight);
}

bool FixedRowGrid::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void FixedRowGrid::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    const QRect r = rect.normalized();
    const QModelIndex topLeft = indexAt(r.topLeft());
    const QModelIndex bottomRight = indexAt(r.bottomRight());
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    selectionModel()->select(QItemSelection(topLeft, bottomRight), command);
}

QRegion FixedRowGrid::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const int top = topRow();
    const int last = top + rowsInView();  // a part-shown row below the whole ones
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.model() != model() || range.parent() != rootIndex())
            continue;
        const int first = std::max(range.top(), top);
        const int end = std::min(range.bottom(), last);
        if (first > end)
            continue;
        const int left = columnViewportPosition(range.left());
        const int right = columnViewportPosition(range.right()) + columnWidth(range.right());
        const int y = int(rowTop(first));
        region += QRect(left, y, right - left, (end - first + 1) * m_rowHeight);
    }
    return region;
}

void FixedRowGrid::initViewItemOption(QStyleOptionViewItem *option) const
{
    QAbstractItemView::initViewItemOption(option);
    option->showDecorationSelected = true;
}

bool FixedRowGrid::viewportEvent(QEvent *event)
{
    // Styles that show the row under the mouse ask for hover events on the
    // viewport; the others never send these.
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave: {
        const QModelIndex hover = event->type() == QEvent::HoverLeave
            ? QModelIndex()
            : indexAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        if (hover != QModelIndex(m_hover)) {
            for (const QModelIndex &index : {QModelIndex(m_hover), hover}) {
                if (index.isValid())
                    viewport()->update(QRect(0, visualRect(index).top(), viewport()->width(), m_rowHeight));
            }
            m_hover = hover;
        }
        break;
    }
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void FixedRowGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const int rows = rowCount();
    const int columns = columnCount();
    if (rows <= 0 || columns <= 0 || !itemDelegate())
        return;

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int grid = m_showGrid ? 1 : 0;
    const QColor gridColor = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    // Where the grid ends: the right edge of the last column and the bottom
    // edge of the last row.
    const int gridRight = totalWidth() - horizontalOffset() - 1;
    const qint64 gridBottom = rowTop(rows) - 1;

    for (QRect area : event->region()) {
        area = area.intersected(viewport()->rect());
        area.setRight(std::min(area.right(), gridRight));
        area.setBottom(int(std::min<qint64>(area.bottom(), gridBottom)));
        if (!area.isValid())
            continue;
        const int firstRow = rowAt(area.top());
        const int lastRow = rowAt(area.bottom());
        int firstColumn = columnAt(area.left());
        int lastColumn = columnAt(area.right());
        if (firstRow < 0 || lastRow < 0)
            continue;
        if (firstColumn < 0)
            firstColumn = 0;
        if (lastColumn < 0)
            lastColumn = columns - 1;

        for (int row = firstRow; row <= lastRow; ++row) {
            const int y = int(rowTop(row));
            for (int column = firstColumn; column <= lastColumn; ++column) {
                const QModelIndex index = model()->index(row, column, rootIndex());
                QStyleOptionViewItem cell = option;
                cell.rect = QRect(columnViewportPosition(column), y, columnWidth(column) - grid, m_rowHeight - grid);
                if (selectionModel() && selectionModel()->isSelected(index))
                    cell.state |= QStyle::State_Selected;
                if (option.state & QStyle::State_Enabled) {
                    if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
                        cell.state &= ~QStyle::State_Enabled;
                        cell.palette.setCurrentColorGroup(QPalette::Disabled);
                    } else {
                        cell.palette.setCurrentColorGroup(QPalette::Normal);
                    }
                }
                if (index == m_hover)
                    cell.state |= QStyle::State_MouseOver;
                if (focus && index == current)
                    cell.state |= QStyle::State_HasFocus;
                style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
                itemDelegateForIndex(index)->paint(&painter, cell, index);
            }
        }

        if (m_showGrid) {
            const QPen old = painter.pen();
            painter.setPen(QPen(gridColor, 1, Qt::SolidLine));
            for (int row = firstRow; row <= lastRow; ++row) {
                const int y = int(rowTop(row)) + m_rowHeight - grid;
                painter.drawLine(area.left(), y, area.right(), y);
            }
            for (int column = firstColumn; column <= lastColumn; ++column) {
                const int x = columnViewportPosition(column) + columnWidth(column) - grid;
                painter.drawLine(x, area.top(), x, area.bottom());
            }
            painter.setPen(old);
        }
    }
}

void FixedRowGrid::updateGeometries()
{
    const int fit = rowsInView();
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(fit);
    verticalScrollBar()->setRange(0, std::max(0, rowCount() - fit));
    const int width = viewport()->width();
    horizontalScrollBar()->setSingleStep(std::max(1, m_rowHeight));
    horizontalScrollBar()->setPageStep(std::max(1, width));
    horizontalScrollBar()->setRange(0, std::max(0, totalWidth() - width));
    QAbstractItemView::updateGeometries();
}

void FixedRowGrid::scrollContentsBy(int dx, int dy)
{
    // dy counts rows; a jump of more than a viewport repaints it all.
    const qint64 pixels = qint64(dy) * m_rowHeight;
    if (std::abs(pixels) < viewport()->height() && std::abs(dx) < viewport()->width())
        viewport()->scroll(dx, int(pixels));
    else
        viewport()->update();
    updateEditorGeometries();
}

void FixedRowGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    if (current.isValid() && hasFocus())
        notifyAccessibility(QAccessible::Focus, current);
}

void FixedRowGrid::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    // The first cell of each change, never a walk over a range.
    if (!selected.isEmpty())
        notifyAccessibility(QAccessible::SelectionAdd, selected.first().topLeft());
    if (!deselected.isEmpty())
        notifyAccessibility(QAccessible::SelectionRemove, deselected.first().topLeft());
}

void FixedRowGrid::notifyAccessibility(int event, const QModelIndex &index)
{
    if (!QAccessible::isActive() || !index.isValid())
        return;
    QAccessibleEvent accessible(this, QAccessible::Event(event));
    accessible.setChild(childIndexOf(index.row(), index.column(), columnCount()));
    QAccessible::updateAccessibility(&accessible);
}

}  // namespace telvoro
