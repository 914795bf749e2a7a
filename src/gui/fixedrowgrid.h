#pragma once

#include <QAbstractItemView>
#include <QList>
#include <QMetaObject>
#include <QPersistentModelIndex>

namespace telvoro {

// A grid of rows of one height and columns of fixed widths, with no header.
// Unlike QTableView it keeps nothing per row: the vertical scroll bar counts
// rows, and a paint asks the model only for the rows in sight, so a model of
// hundreds of millions of rows costs what a model of ten does. Keyboard and
// mouse behave as in QTableView (rows selected whole, Home/End within the
// row, Ctrl+Home/End to the first and last row, Enter emits activated()).
// Screen readers see a table whose column headers are the model's horizontal
// header data (fixedrowgridaccessible.h).
class FixedRowGrid : public QAbstractItemView
{
    Q_OBJECT
public:
    explicit FixedRowGrid(QWidget *parent = nullptr);
    ~FixedRowGrid() override;

    void setModel(QAbstractItemModel *model) override;

    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int pixels);
    // Columns without a width of their own are DefaultColumnWidth wide.
    int columnWidth(int column) const;
    void setColumnWidth(int column, int pixels);
    bool showGrid() const { return m_showGrid; }
    void setShowGrid(bool show);

    int rowCount() const;
    int columnCount() const;
    // A last row that only stands ready for a new entry (the address book's)
    // is shown, but screen readers are not told of it as a row.
    void setTrailingBlankRow(bool blank) { m_trailingBlankRow = blank; }
    int accessibleRowCount() const { return qMax(0, rowCount() - (m_trailingBlankRow ? 1 : 0)); }
    // The row shown at the top of the viewport (the vertical scroll bar's
    // value) and how many rows the viewport holds whole (at least one).
    int topRow() const;
    int rowsInView() const;
    // Viewport co-ordinates of a column's left edge, and the row or column at
    // a viewport co-ordinate (-1 beyond the grid), as QTableView has them.
    int columnViewportPosition(int column) const;
    int rowAt(int y) const;
    int columnAt(int x) const;
    // Makes the row current and selected, as a click on it would.
    void selectRow(int row);

    // Typing jumps to a matching row as in QTableView, whose search looks at
    // every row in turn; beyond this many rows it would hold the window for
    // seconds, and typing does nothing.
    static constexpr int MaxSearchedRows = 1'000'000;
    void keyboardSearch(const QString &search) override;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

    static constexpr int DefaultColumnWidth = 100;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void initViewItemOption(QStyleOptionViewItem *option) const override;

    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    void modelShapeChanged();
    // The row's top in viewport co-ordinates; far rows lie far outside, in
    // 64 bits, since rows times height may exceed an int.
    qint64 rowTop(int row) const;
    int totalWidth() const;
    void notifyAccessibility(int event, const QModelIndex &index);

    int m_rowHeight = 16;
    bool m_trailingBlankRow = false;
    bool m_showGrid = true;
    QList<int> m_columnWidths;
    QPersistentModelIndex m_hover;  // under the mouse, where the style shows it
    QList<QMetaObject::Connection> m_modelConnections;
};

}  // namespace telvoro
