#pragma once

// Controls of the outbox windows (name — role — caption):
//   OutboxWindow      the window              "Отложенные сообщения" (or "Пропущенные отправки",
//                                              the missed items alone)
//   frame             frame                   "Очередь" ("Не отправлены в своё время")
//   lbCount           how many                "Сообщений: …"
//   timeCaption … stateCaption                "Время", "Номер", "Имя", "Сообщение", "Состояние"
//   grid              the items, by time
//   lbInfo            why the file cannot be changed
//   sendNowCommand    send the selected now   "отправить сейчас"
//   changeTimeCommand choose another time     "изменить время…" ("перенести…")
//   deleteCommand     remove the selected     "удалить" (also the Delete key)
//   closeCommand      close                   "закрыть форму"

#include "outbox/outboxfile.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QGroupBox;
class QLabel;

namespace telvoro {

class CommandLabel;
class FixedRowGrid;
class Outbox;
class SendLaterDialog;

namespace OutboxWindowNames {
inline constexpr char Window[] = "OutboxWindow";
inline constexpr char MissedWindow[] = "MissedWindow";
inline constexpr char Grid[] = "grid";
inline constexpr char Count[] = "lbCount";
inline constexpr char Info[] = "lbInfo";
inline constexpr char SendNow[] = "sendNowCommand";
inline constexpr char ChangeTime[] = "changeTimeCommand";
inline constexpr char Delete[] = "deleteCommand";
inline constexpr char Close[] = "closeCommand";
}  // namespace OutboxWindowNames

// The rows of an outbox window: the outbox's items (or its missed ones)
// by their time. It keeps its own copy until the next refresh(): the window
// still reads its selection after the outbox's list has changed under it.
class OutboxModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TimeColumn, PhoneColumn, NameColumn, MessageColumn, StateColumn, ColumnCount };

    OutboxModel(const Outbox *outbox, bool missedOnly, QObject *parent = nullptr);
    // The outbox's items have changed.
    void refresh();
    const OutboxItem &itemAt(int row) const;
    int rowOfId(const QString &id) const;
    static QString columnCaption(int column);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const Outbox *m_outbox;
    bool m_missedOnly;
    QList<OutboxItem> m_rows;
};

class OutboxWindow : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { All, Missed };
    OutboxWindow(Outbox *outbox, Kind kind, QWidget *mainWindow);
    ~OutboxWindow() override;

    OutboxModel *model() const { return m_model; }
    SendLaterDialog *timeDialog() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sendNowCommand_Click();
    void changeTimeCommand_Click();
    void deleteCommand_Click();
    void onItemsChanged();
    QStringList selectedIds() const;
    void showError(const QString &what, const QString &error);
    // "Сообщение" and "Состояние" share what the other columns leave of the
    // grid's width, their captions with them.
    void fitColumns();

    QGroupBox *frame = nullptr;
    QLabel *lbCount = nullptr;
    FixedRowGrid *grid = nullptr;
    QLabel *m_captions[OutboxModel::ColumnCount] = {};
    QLabel *lbInfo = nullptr;
    CommandLabel *sendNowCommand = nullptr;
    CommandLabel *changeTimeCommand = nullptr;
    CommandLabel *deleteCommand = nullptr;
    CommandLabel *closeCommand = nullptr;

    QPointer<Outbox> m_outbox;
    Kind m_kind;
    QString m_title;
    OutboxModel *m_model = nullptr;
    QPointer<SendLaterDialog> m_timeDialog;
};

}  // namespace telvoro
