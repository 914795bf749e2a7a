#pragma once

#include <QAbstractTableModel>

namespace telvoro {

class Mailing;

// The rows of a mailing for the recipients' grid: name, number, the final
// text's first line and length, status.
class MailingModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, PhoneColumn, TextColumn, LengthColumn, StateColumn, ColumnCount };

    explicit MailingModel(Mailing *mailing, QObject *parent = nullptr);

    static QString columnCaption(int column);
    // The status column: a waiting row says before the send whether a name
    // is missing or its text is too long.
    QString stateText(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // Not owned; rows are read through it on each call.
    Mailing *m_mailing;
};

}  // namespace telvoro
