#include "contacts/importmodel.h"

#include "gui/look.h"

#include <QBrush>

namespace telvoro {

ImportModel::ImportModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void ImportModel::setPlan(ImportPlan plan)
{
    beginResetModel();
    m_plan = std::move(plan);
    endResetModel();
    emit countChanged();
}

void ImportModel::setAllTicked(bool ticked)
{
    for (qsizetype i = 0; i < m_plan.size(); ++i)
        m_plan.setTicked(i, ticked);
    // An empty plan has no last row, and index(-1, …) would give the views an invalid range.
    if (m_plan.size() > 0)
        emit dataChanged(index(0, TickColumn), index(rowCount() - 1, TickColumn), {Qt::CheckStateRole});
    emit countChanged();
}

QString ImportModel::columnCaption(int column)
{
    if (column == TickColumn)
        return QStringLiteral("№");
    if (column == RemarkColumn)
        return QStringLiteral("Замечание");
    // The field columns follow one another in the order of the plan's fields, so subtracting gives
    // the field's number: EmailColumn is 4 and becomes 3. setData relies on the same order.
    return AddressBookFieldCaption(column - FirstNameColumn);
}

QString ImportModel::remark(const ImportPlan::Row &row)
{
    QStringList parts;
    if (!row.duplicateOf.isEmpty())
        parts << row.duplicateOf;
    if (!row.problem.isEmpty()) {
        // A problem with a changed entry means the text was replaced by a form that can be stored.
        // A problem that changes nothing, such as a missing number, is shown by itself.
        if (row.entry != row.source.entry)
            parts << QStringLiteral("в файле: %1 — будет записано, как показано").arg(row.problem);
        else
            parts << row.problem;
    } else if (row.entry != row.source.entry) {
        // The check alters an entry only together with a problem, so a difference without one
        // comes from an edit.
        parts << QStringLiteral("изменено вручную");
    }
    if (!row.source.note.isEmpty())
        parts << row.source.note;
    return parts.join(QLatin1String("; "));
}

bool ImportModel::hasRemark(const ImportPlan::Row &row)
{
    return !row.duplicateOf.isEmpty() || !row.problem.isEmpty() || row.entry != row.source.entry
        || !row.source.note.isEmpty();
}

int ImportModel::rowCount(const QModelIndex &parent) const
{
    // The rows of a table have no children; a valid parent must give 0.
    return parent.isValid() ? 0 : int(m_plan.size());
}

int ImportModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ImportModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_plan.size())
        return {};
    const ImportPlan::Row &row = m_plan.row(index.row());
    const int column = index.column();
    if (role == Qt::CheckStateRole && column == TickColumn)
        return row.ticked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole) {
        switch (column) {
        case TickColumn:
            // The cell numbers the rows of the preview from 1, while the tool tip names the line
            // in the file; the two differ after a header, blank lines or multi-line records.
            return role == Qt::ToolTipRole ? QStringLiteral("строка %1 файла").arg(row.source.line)
                                           : QString::number(index.row() + 1);
        case FirstNameColumn:
            return row.entry.FirstName;
        case LastNameColumn:
            return row.entry.LastName;
        case MobilePhoneColumn:
            return row.entry.MobilePhone;
        case EmailColumn:
            return row.entry.Email;
        case RemarkColumn:
            return remark(row);
        }
    }
    if (role == Qt::ForegroundRole && column == RemarkColumn) {
        // Grey goes before red: for a duplicate with a problem, being a duplicate decides the
        // colour.
        if (!row.duplicateOf.isEmpty())
            return QBrush(Colors::Grey);
        if (!row.problem.isEmpty())
            return QBrush(Colors::Red);
    }
    return {};
}

bool ImportModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_plan.size())
        return false;
    const int column = index.column();
    if (role == Qt::CheckStateRole && column == TickColumn) {
        m_plan.setTicked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
        emit dataChanged(index, index, {Qt::CheckStateRole});
        emit countChanged();
        return true;
    }
    if (role == Qt::EditRole && column >= FirstNameColumn && column <= EmailColumn) {
        // The plan checks the typed text and may store another form of it, hence the field cells
        // are read again instead of being taken as typed.
        m_plan.setField(index.row(), column - FirstNameColumn, value.toString());
        // The duplicates of every row may follow the edit.
        emit dataChanged(this->index(index.row(), FirstNameColumn), this->index(index.row(), EmailColumn));
        emit dataChanged(this->index(0, RemarkColumn), this->index(rowCount() - 1, RemarkColumn));
        emit countChanged();
        return true;
    }
    return false;
}

Qt::ItemFlags ImportModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the tick cell has a check box, and the remark is worked out from the row, so it cannot
    // be edited.
    if (index.column() == TickColumn)
        flags |= Qt::ItemIsUserCheckable;
    else if (index.column() != RemarkColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant ImportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return columnCaption(section);
    return {};
}

}  // namespace telvoro
