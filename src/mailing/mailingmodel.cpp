/*
 * Shows a Mailing as a flat, read-only table. The model stores no rows: data() asks the Mailing
 * for the row and its final text on each call, and the constructor turns the Mailing's signals
 * into model signals so that views ask again. The Mailing must therefore outlive the use of this
 * model.
 */
#include "mailing/mailingmodel.h"

#include "gui/longtext.h"
#include "mailing/mailing.h"
#include "sending/messagetext.h"

namespace telvoro {

MailingModel::MailingModel(Mailing *mailing, QObject *parent)
    : QAbstractTableModel(parent)
    , m_mailing(mailing)
{
    connect(mailing, &Mailing::rowsReset, this, [this] {
        // Rows may have been added or removed anywhere, and the signal does not say which, so
        // views drop their indexes and read again.
        beginResetModel();
        endResetModel();
    });
    // Sending changes a row's state and reason only, so one cell is enough.
    connect(mailing, &Mailing::rowChanged, this,
            [this](int row) { emit dataChanged(index(row, StateColumn), index(row, StateColumn)); });
    connect(mailing, &Mailing::rowsChanged, this, [this] {
        // A new text or new names change the text and its length, and also the state, where a
        // waiting row warns of a long text or a missing name.
        if (rowCount() > 0)
            emit dataChanged(index(0, TextColumn), index(rowCount() - 1, StateColumn));
    });
}

QString MailingModel::stateText(int row) const
{
    const Mailing::Row &item = m_mailing->row(row);
    if (item.state == Mailing::State::Waiting) {
        // Comes before the missing name because it weighs more: this row will not be sent, while
        // one without a name still goes out with the field empty.
        if (const QString tooLong = m_mailing->tooLongText(row); !tooLong.isEmpty())
            return QStringLiteral("не будет отправлено: %1").arg(tooLong);
        if (m_mailing->text().missesName(m_mailing->namesOf(row)))
            return QStringLiteral("ожидает, нет имени");
    }
    return Mailing::stateText(item);
}

QString MailingModel::columnCaption(int column)
{
    switch (column) {
    case NameColumn:
        return QStringLiteral("Имя");
    case PhoneColumn:
        return QStringLiteral("Номер");
    case TextColumn:
        return QStringLiteral("Текст");
    case LengthColumn:
        return QStringLiteral("Символов");
    case StateColumn:
        return QStringLiteral("Состояние");
    default:
        return {};
    }
}

int MailingModel::rowCount(const QModelIndex &parent) const
{
    // Table cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : m_mailing->rowCount();
}

int MailingModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MailingModel::data(const QModelIndex &index, int role) const
{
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
        case TextColumn: {
            const QString text = m_mailing->finalText(index.row());
            qsizetype end = 0;
            while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
                ++end;
            // Only the first line is shown: "Привет\r\nмир" gives "Привет…". A text that merely
            // ends in a line break gets the ellipsis too.
            return end == text.size() ? ShownText(text) : ShownText(text.left(end)) + QStringLiteral("…");
        }
        case LengthColumn:
            // Counts the whole final text, not just the line shown in the text column.
            return MessageLength(m_mailing->finalText(index.row()));
        case StateColumn:
            return stateText(index.row());
        }
        break;
    case Qt::ToolTipRole:
        // A cell cut by its column shows whole under the mouse, as the
        // journal's do.
        switch (index.column()) {
        case NameColumn:
            // An empty QVariant means no tooltip at all.
            return row.recipient.name.isEmpty() ? QVariant() : ShownText(row.recipient.name);
        case PhoneColumn:
            return ShownText(row.recipient.phone);
        case TextColumn: {
            QString text = ShownText(m_mailing->finalText(index.row()));
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            return text;
        }
        case StateColumn:
            // A row without a reason, such as a waiting one, repeats its state here, warnings
            // included.
            return row.reason.isEmpty() ? stateText(index.row()) : row.reason;
        }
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
