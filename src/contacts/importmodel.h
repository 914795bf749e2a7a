#pragma once

#include "contacts/importplan.h"

#include <QAbstractTableModel>

// The rows of an import preview: a check box and the number of the row, the
// four fields as they would be stored (editable), and the remark.
namespace telvoro {

class ImportModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        TickColumn,
        FirstNameColumn,
        LastNameColumn,
        MobilePhoneColumn,
        EmailColumn,
        RemarkColumn,
        ColumnCount
    };

    explicit ImportModel(QObject *parent = nullptr);

    void setPlan(ImportPlan plan);
    const ImportPlan &plan() const { return m_plan; }
    void setAllTicked(bool ticked);

    static QString columnCaption(int column);
    // What the remark column shows for a row.
    static QString remark(const ImportPlan::Row &row);
    // Whether remark(row) says anything, without building it.
    static bool hasRemark(const ImportPlan::Row &row);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The ticks or the count changed.
    void countChanged();

private:
    ImportPlan m_plan;
};

}  // namespace telvoro
