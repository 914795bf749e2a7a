/*
 * Presents a Mailing's rows as a read-only table without keeping a copy: data() reads the row from
 * the mailing each time a view asks. The mailing's signals tell views when to ask again: rowsReset
 * becomes a full model reset, rowChanged a refresh of one status cell.
 */
#include "mailing/mailingmodel.h"

#include "gui/longtext.h"
#include "mailing/mailing.h"

namespace telvoro {

MailingModel::MailingModel(Mailing *mailing, QObject *parent)
    : QAbstractTableModel(parent)
    , m_mailing(mailing)
{
    // A reset makes attached views drop their selection and current row, so the window has to set
    // the current row again after a removal.
    connect(mailing, &Mailing::rowsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // Only the status cell is announced, as name and number stay the same during a send. No roles
    // are listed, so the tooltip counts as changed too.
    connect(mailing, &Mailing::rowChanged, this,
            [this](int row) { emit dataChanged(index(row, StateColumn), index(row, StateColumn)); });
}

QString MailingModel::columnCaption(int column)
{
    switch (column) {
    case NameColumn:
        return QStringLiteral("Имя");
    case PhoneColumn:
        return QStringLiteral("Номер");
    case StateColumn:
        return QStringLiteral("Состояние");
    default:
        return {};
    }
}

int MailingModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_mailing->rowCount();
}

int MailingModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MailingModel::data(const QModelIndex &index, int role) const
{
    // Mailing::row() needs an index within the list, hence the check against the current count.
    if (!index.isValid() || index.row() >= m_mailing->rowCount())
        return {};
    const Mailing::Row &row = m_mailing->row(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case NameColumn:
            return ShownText(row.recipient.name);
        case PhoneColumn:
            return ShownText(row.recipient.phone);
        case StateColumn:
            return Mailing::stateText(row);
        }
        break;
    // The reason is the tooltip of the status cell alone; an empty one gives no tooltip.
    case Qt::ToolTipRole:
        if (index.column() == StateColumn && !row.reason.isEmpty())
            return row.reason;
        break;
    default:
        break;
    }
    return {};
}

QVariant MailingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return columnCaption(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace telvoro
