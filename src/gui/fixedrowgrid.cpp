/*
 * Lays out, paints, scrolls and navigates a table by arithmetic instead of stored positions: the
 * vertical scroll bar's value is the number of the top row, and a row's place follows from its
 * distance to that row times the row height. Hit-testing, painting, cursor movement and selection
 * all go through the same few conversions between rows, columns and viewport pixels. A change in
 * the model, the row height or a column width must reach modelShapeChanged(), which first sets the
 * scroll ranges anew and then repaints. Products of rows and pixels are worked out in 64 bits and
 * narrowed only at the end.
 */
#include "gui/fixedrowgrid.h"

#include "gui/fixedrowgridaccessible.h"

#include <QAccessible>
#include <QEvent>
#include <QHoverEvent>
#include <QPaintEvent>
#include <QPainter>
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
    // b must be positive. With rows 16 pixels high, y = -1 gives -((1 + 15) / 16) = -1, the row
    // just above; plain division would give 0 and count that pixel to the top row.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Stops at the ends of int where a plain cast would wrap round and turn a far right position into
// a negative one.
int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

}  // namespace

FixedRowGrid::FixedRowGrid(QWidget *parent)
    : QAbstractItemView(parent)
{
    // The static's initialiser runs for the first grid constructed; later grids find it done.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(FixedRowGridAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    // Per item, the vertical bar's value is a row number, which topRow() and rowTop() rely on; the
    // horizontal bar counts pixels, which horizontalOffset() relies on.
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
}

FixedRowGrid::~FixedRowGrid() = default;

void FixedRowGrid::setModel(QAbstractItemModel *newModel)
{
    // The old connections go first, so the former model no longer moves this grid's scroll bars,
    // and setting the same model twice does not connect it twice.
    for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    // The base class takes the model before the connections below are made, because
    // modelShapeChanged() reads its counts through model().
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
    // Runs for a null model too: both counts are then 0 and the scroll ranges shrink to nothing.
    modelShapeChanged();
}

void FixedRowGrid::modelShapeChanged()
{
    // The ranges come before the repaint, since a shorter range can pull the top row back, and the
    // painting starts from the top row.
    updateGeometries();
    viewport()->update();
}

void FixedRowGrid::setRowHeight(int pixels)
{
    // At least 1, because rowsInView(), rowAt() and the page keys divide by it.
    m_rowHeight = std::max(1, pixels);
    modelShapeChanged();
}

int FixedRowGrid::columnWidth(int column) const
{
    // A column the model lacks has width 0, even if setColumnWidth() has stored one for it; the
    // stored width counts once the model has that column.
    if (column < 0 || column >= columnCount())
        return 0;
    return column < m_columnWidths.size() ? m_columnWidths[column] : DefaultColumnWidth;
}

void FixedRowGrid::setColumnWidth(int column, int pixels)
{
    if (column < 0)
        return;
    // Fills the gap up to column with the default: on an empty list, setColumnWidth(2, 40) leaves
    // 100, 100, 40.
    while (m_columnWidths.size() <= column)
        m_columnWidths.append(DefaultColumnWidth);
    // A width of 0 is allowed. Such a column takes no room, and columnAt() passes over it, since
    // its right edge is also its left one.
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
    // A 100-pixel viewport with 16-pixel rows holds 6 whole ones; the 4 pixels left show part of a
    // seventh, which is not counted. The minimum of 1 keeps the page step and scrollTo() working
    // in a viewport lower than one row.
    return std::max(1, viewport()->height() / m_rowHeight);
}

qint64 FixedRowGrid::rowTop(int row) const
{
    // With row 5 on top and a height of 16, row 3 is at -32 and row 7 at 32.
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
    // Starts left of the viewport by the scrolled distance, so columns scrolled out have negative
    // positions. The cost grows with the number of columns, not of rows.
    qint64 x = -horizontalOffset();
    for (int c = 0; c < column && c < columnCount(); ++c)
        x += columnWidth(c);
    return clampToInt(x);
}

int FixedRowGrid::rowAt(int y) const
{
    // y may lie above the viewport: with row 5 on top, y = -1 gives row 4. The sum is checked in
    // 64 bits before it is narrowed to int.
    const qint64 row = topRow() + floorDiv(y, m_rowHeight);
    return row >= 0 && row < rowCount() ? int(row) : -1;
}

int FixedRowGrid::columnAt(int x) const
{
    qint64 left = -horizontalOffset();
    if (x < left)
        return -1;
    for (int column = 0; column < columnCount(); ++column) {
        // A column's right edge belongs to the next one: with two columns of 100 and no scrolling,
        // x = 99 is column 0 and x = 100 is column 1.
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
    // Keeps the current column, so the keyboard cursor moves straight up or down; without a
    // current cell it starts in the first column.
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(model()->index(row, column, rootIndex()));
}

void FixedRowGrid::keyboardSearch(const QString &search)
{
    // A model of exactly MaxSearchedRows rows is still searched.
    if (rowCount() > MaxSearchedRows)
        return;
    QAbstractItemView::keyboardSearch(search);
}

QRect FixedRowGrid::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return QRect();
    // A cell gives up its last pixel column and row to the grid lines that paintEvent() draws
    // there. The same reduction is made in both places, so editors and painted cells cover the
    // same pixels.
    const int grid = m_showGrid ? 1 : 0;
    // Rows far out of sight keep their direction but not their distance.
    const int y = int(std::clamp<qint64>(rowTop(index.row()), -(1 << 24), 1 << 24));
    return QRect(columnViewportPosition(index.column()), y, columnWidth(index.column()) - grid, m_rowHeight - grid);
}

// Moves both bars as little as the hint allows. Values beyond a bar's range need no check here,
// because QScrollBar::setValue() holds them within it.
void FixedRowGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model())
        return;
    const int row = index.row();
    const int top = topRow();
    const int fit = rowsInView();
    switch (hint) {
    case EnsureVisible:
        // With row 10 on top and 6 rows in view, rows 10 to 15 leave the bar alone, row 9 becomes
        // the top row, and row 16 sets the top to 16 - 6 + 1 = 11, so that it is the last whole
        // row.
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

    // Adding the offset back gives the column's position in the whole grid, which is what the
    // horizontal bar's value is measured in.
    const int left = columnViewportPosition(index.column()) + horizontalOffset();
    const int width = columnWidth(index.column());
    const int offset = horizontalOffset();
    // A column wider than the viewport cannot be shown whole, so its left edge is preferred.
    if (left < offset || width > viewport()->width())
        horizontalScrollBar()->setValue(left);
    else if (left + width > offset + viewport()->width())
        horizontalScrollBar()->setValue(left + width - viewport()->width());
}

QModelIndex FixedRowGrid::indexAt(const QPoint &point) const
{
    const int row = rowAt(point.y());
    const int column = columnAt(point.x());
    // This also covers a null model: with no rows or columns both lookups give -1, and model() is
    // not used.
    if (row < 0 || column < 0)
        return QModelIndex();
    return model()->index(row, column, rootIndex());
}

// Only works out the target cell; the caller makes it current. Steps stop at the edges of the
// grid, and disabled cells are not skipped.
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
        // Goes on to the next row's first cell after the last column, and stays put on the grid's
        // very last cell.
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
        // With 16-pixel rows, grid lines, a 96-pixel viewport, row 10 on top and row 12 current:
        // the bottom edge is 32 + 15 - 1 = 46, 46 - 96 = -50 floors to -4 rows, and the target is
        // row 6.
        const qint64 target = topRow() + floorDiv(bottom - viewport()->height(), m_rowHeight);
        row = int(std::clamp<qint64>(target, 0, rows - 1));
        break;
    }
    case MovePageDown: {
        // In the same example row 12 has its top at 32, 32 + 96 = 128 is 8 rows below the top one,
        // and the target is row 18. Near the end the clamp stops at the last row.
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
    // A rectangle dragged upwards or to the left has its corners swapped; normalized() puts them
    // in order for the two lookups.
    const QRect r = rect.normalized();
    const QModelIndex topLeft = indexAt(r.topLeft());
    const QModelIndex bottomRight = indexAt(r.bottomRight());
    // If either corner lies outside the grid, the selection stays as it was.
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    selectionModel()->select(QItemSelection(topLeft, bottomRight), command);
}

// Clips each range to the rows in sight before computing pixels, so selecting a million rows costs
// one rectangle. With row 100 on top and 6 in view, a range of rows 0 to 999,999 becomes rows 100
// to 106.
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
        // The cast cannot overflow, because first is now at or just below the top row.
        const int y = int(rowTop(first));
        region += QRect(left, y, right - left, (end - first + 1) * m_rowHeight);
    }
    return region;
}

void FixedRowGrid::initViewItemOption(QStyleOptionViewItem *option) const
{
    QAbstractItemView::initViewItemOption(option);
    // The selection colour then covers a cell's icon as well as its text.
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
        // Moves within one cell cause no repaint.
        if (hover != QModelIndex(m_hover)) {
            // Both the row left behind and the row entered are repainted across the whole
            // viewport; an invalid index, when the mouse comes from or goes to no cell, is passed
            // over.
            for (const QModelIndex &index : {QModelIndex(m_hover), hover}) {
                if (index.isValid())
                    viewport()->update(QRect(0, visualRect(index).top(), viewport()->width(), m_rowHeight));
            }
            // Kept as a persistent index, so it follows its cell when rows are inserted or removed
            // above it, and becomes invalid if the cell itself goes.
            m_hover = hover;
        }
        break;
    }
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

// Paints each rectangle of the exposed region by itself: cuts it to the grid, finds the rows and
// columns it touches, paints those cells, then draws the lines over them. The model is asked only
// for those cells.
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
    // In 64 bits, since with the top row near 0 this is about the row count times the height. It
    // is narrowed below only after min() has brought it down to the rectangle's bottom.
    const qint64 gridBottom = rowTop(rows) - 1;

    for (QRect area : event->region()) {
        area = area.intersected(viewport()->rect());
        area.setRight(std::min(area.right(), gridRight));
        area.setBottom(int(std::min<qint64>(area.bottom(), gridBottom)));
        // A rectangle wholly to the right of or below the grid has become empty.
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
        // Each pass paints only its own rectangle: a cell in two of the
        // region's rectangles is painted in both, and its text, drawn
        // twice over itself, would look bold.
        painter.setClipRect(area);

        for (int row = firstRow; row <= lastRow; ++row) {
            const int y = int(rowTop(row));
            for (int column = firstColumn; column <= lastColumn; ++column) {
                const QModelIndex index = model()->index(row, column, rootIndex());
                // Each cell starts from a fresh copy, so that one cell's selected, hover or focus
                // state does not carry over to the next.
                QStyleOptionViewItem cell = option;
                cell.rect = QRect(columnViewportPosition(column), y, columnWidth(column) - grid, m_rowHeight - grid);
                if (selectionModel() && selectionModel()->isSelected(index))
                    cell.state |= QStyle::State_Selected;
                // In a disabled grid every cell keeps the disabled look from option; the model's
                // flags matter only while the grid itself is enabled.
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
                // The row panel goes first, as the delegate paints the cell's contents on top of
                // it.
                style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
                itemDelegateForIndex(index)->paint(&painter, cell, index);
            }
        }

        if (m_showGrid) {
            const QPen old = painter.pen();
            painter.setPen(QPen(gridColor, 1, Qt::SolidLine));
            for (int row = firstRow; row <= lastRow; ++row) {
                // The line takes the pixel the cells left free: a 16-pixel row at y = 32 has cells
                // from 32 to 46 and its line at 47.
                const int y = int(rowTop(row)) + m_rowHeight - grid;
                painter.drawLine(area.left(), y, area.right(), y);
            }
            for (int column = firstColumn; column <= lastColumn; ++column) {
                const int x = columnViewportPosition(column) + columnWidth(column) - grid;
                painter.drawLine(x, area.top(), x, area.bottom());
            }
            // The delegates of the next rectangle get the painter with the pen it had before the
            // lines.
            painter.setPen(old);
        }
    }
}

void FixedRowGrid::updateGeometries()
{
    const int fit = rowsInView();
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(fit);
    // The highest value is the top row that puts the last row at the bottom: 100 rows with 6 in
    // view give 0 to 94. When rows are removed, the bar pulls a value beyond the new end back to
    // it.
    verticalScrollBar()->setRange(0, std::max(0, rowCount() - fit));
    const int width = viewport()->width();
    horizontalScrollBar()->setSingleStep(std::max(1, m_rowHeight));
    horizontalScrollBar()->setPageStep(std::max(1, width));
    horizontalScrollBar()->setRange(0, std::max(0, totalWidth() - width));
    // Last, because the base class places open editors by visualRect(), which depends on the bars
    // set above.
    QAbstractItemView::updateGeometries();
}

void FixedRowGrid::scrollContentsBy(int dx, int dy)
{
    // dy counts rows; a jump of more than a viewport repaints it all.
    const qint64 pixels = qint64(dy) * m_rowHeight;
    // Shifting what is already painted helps only if some of it stays in sight in both directions.
    // Moving the bar from row 10 to 12 gives dy = -2, which shifts 16-pixel rows by -32; the
    // 64-bit product keeps a long jump from wrapping into a small one.
    if (std::abs(pixels) < viewport()->height() && std::abs(dx) < viewport()->width())
        viewport()->scroll(dx, int(pixels));
    else
        viewport()->update();
    // Open editors are moved to where their cells now are.
    updateEditorGeometries();
}

void FixedRowGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // Without the focus the change is not announced, as a Focus event would tell a screen reader
    // that the focus had come here.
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

// event is a QAccessible::Event value passed as an int. An invalid index is ignored, and nothing
// is built while no assistive program is listening.
void FixedRowGrid::notifyAccessibility(int event, const QModelIndex &index)
{
    if (!QAccessible::isActive() || !index.isValid())
        return;
    QAccessibleEvent accessible(this, QAccessible::Event(event));
    // The child number depends on the column count as well as the cell, so it is computed from the
    // model's present shape for each event and not kept.
    accessible.setChild(FixedRowGridChildIndex(index.row(), index.column(), columnCount()));
    QAccessible::updateAccessibility(&accessible);
}

}  // namespace telvoro
