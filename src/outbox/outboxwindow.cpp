/*
 * Shows the queued messages in a table and turns the user's commands into requests to the outbox.
 * The model holds a sorted copy of the outbox's items; each itemsChanged signal makes the window
 * rebuild that copy and put the selection back by id. Commands collect the ids of the selected
 * rows and hand them to the outbox with a callback, which receives an empty string on success or
 * the error to show. Rows are not edited here: a change becomes visible when itemsChanged arrives.
 * The outbox, the time dialog and the window itself are held through QPointers where an answer may
 * come after they are gone.
 */
#include "outbox/outboxwindow.h"

#include "gui/commandlabel.h"
#include "gui/dialogparts.h"
#include "gui/fixedrowgrid.h"
#include "gui/longtext.h"
#include "gui/look.h"
#include "gui/messagebox.h"
#include "gui/windowkeys.h"
#include "journal/journalmodel.h"
#include "outbox/outbox.h"
#include "outbox/sendlaterdialog.h"

#include <QEvent>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>

#include <algorithm>

namespace telvoro {

namespace {

constexpr int kWidth = 11400;
constexpr int kHeight = 6495;
constexpr int kGridLeft = 60;
// In twips, in the order of OutboxModel::Column. The last two are starting widths: fitColumns()
// uses them as the ratio for sharing the remaining width and, halved, as minimums.
constexpr int kColumnWidths[OutboxModel::ColumnCount] = {1500, 1500, 1300, 3500, 3200};

}  // namespace

OutboxModel::OutboxModel(const Outbox *outbox, bool missedOnly, QObject *parent)
    : QAbstractTableModel(parent)
    , m_outbox(outbox)
    , m_missedOnly(missedOnly)
{
    refresh();
}

// Rebuilds the rows from the outbox. A model reset makes the view drop its selection and current
// row, so onItemsChanged() saves both before calling this. References obtained from itemAt() do
// not survive it.
void OutboxModel::refresh()
{
    beginResetModel();
    m_rows.clear();
    const QList<OutboxItem> &items = m_outbox->items();
    m_rows.reserve(items.size());
    for (const OutboxItem &item : items) {
        if (!m_missedOnly || item.state == OutboxItem::State::Missed)
            m_rows.append(item);
    }
    // Sorted by goesAt(), not by due: an item due at 1000 with notBefore 5000 comes after one due
    // at 3000. The stable sort keeps items with equal times in the order the outbox lists them, so
    // they don't trade places between refreshes.
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const OutboxItem &a, const OutboxItem &b) { return a.goesAt() < b.goesAt(); });
    endResetModel();
}

// The row must lie between 0 and rowCount() - 1; there is no check here, so callers test the index
// first.
const OutboxItem &OutboxModel::itemAt(int row) const
{
    return m_rows.at(row);
}

// Returns -1 when the id is not among the rows, for example after the item was delivered or, in
// the missed list, is no longer Missed.
int OutboxModel::rowOfId(const QString &id) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (itemAt(row).id == id)
            return row;
    }
    return -1;
}

QString OutboxModel::columnCaption(int column)
{
    switch (column) {
    case TimeColumn:
        return QStringLiteral("Время");
    case PhoneColumn:
        return QStringLiteral("Номер");
    case NameColumn:
        return QStringLiteral("Имя");
    case MessageColumn:
        return QStringLiteral("Сообщение");
    case StateColumn:
        return QStringLiteral("Состояние");
    default:
        return QString();
    }
}

int OutboxModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gets 0, as Qt expects of a flat model.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int OutboxModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant OutboxModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const OutboxItem &item = itemAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case TimeColumn:
            // Displays the time the user chose, while the sort goes by goesAt(). An item waiting
            // out a retry can therefore stand below rows with later times.
            return OutboxTimeText(item.due);
        case PhoneColumn:
            return ShownText(item.phone);
        case NameColumn:
            return ShownText(item.name);
        case MessageColumn:
            return JournalModel::firstLine(item.text);
        case StateColumn:
            return m_outbox->stateText(item);
        }
        break;
    case Qt::ToolTipRole:
        // The cell has room for the first line alone, so the tooltip carries the whole text, with
        // its CR LF breaks reduced to LF.
        if (index.column() == MessageColumn) {
            QString text = ShownText(item.text);
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            return text;
        }
        if (index.column() == StateColumn)
            return m_outbox->stateText(item);
        break;
    case Qt::ForegroundRole:
        if (index.column() == StateColumn) {
            switch (item.state) {
            case OutboxItem::State::Waiting:
                return Colors::Blue;
            case OutboxItem::State::Sending:
                return Colors::Green;
            case OutboxItem::State::Unknown:
                return Colors::Navy;
            case OutboxItem::State::NotSent:
            case OutboxItem::State::Missed:
                return Colors::Red;
            }
        }
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant OutboxModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return columnCaption(section);
    return QVariant();
}

// Builds a top-level window: mainWindow serves only to fit the size to the screen and does not
// become the parent. The model and all controls must exist before the first onItemsChanged() call
// at the end, which fills them.
OutboxWindow::OutboxWindow(Outbox *outbox, Kind kind, QWidget *mainWindow)
    : QWidget(nullptr)
    , m_outbox(outbox)
    , m_kind(kind)
    , m_title(kind == Kind::All ? QStringLiteral("Отложенные сообщения") : QStringLiteral("Пропущенные отправки"))
{
    // Narrower on a small screen: the message and the state give up what is missing.
    const int windowWidth = FitOnScreen(kWidth, kHeight, mainWindow).width();
    SetUpDialogWindow(this, kind == Kind::All ? OutboxWindowNames::Window : OutboxWindowNames::MissedWindow, m_title,
                      QStringLiteral("journal"), windowWidth, kHeight);
    setFont(UiFont(8.25, true));

    frame = new FrameBox(kind == Kind::All ? QStringLiteral("Очередь") : QStringLiteral("Не отправлены в своё время"),
                         this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(TwipsRect(0, 120, windowWidth - 60, kHeight - 180));
    frame->setFont(UiFont(8.25, true));

    lbCount = new QLabel(frame);
    lbCount->setObjectName(QLatin1String(OutboxWindowNames::Count));
    lbCount->setGeometry(TwipsRect(120, 345, windowWidth - 300, 195));
    lbCount->setFont(UiFont(8.25, true));
    SetTextColor(lbCount, Colors::Grey);

    m_model = new OutboxModel(outbox, kind == Kind::Missed, this);
    grid = new FixedRowGrid(frame);
    grid->setObjectName(QLatin1String(OutboxWindowNames::Grid));
    grid->setAccessibleName(m_title);
    grid->setGeometry(TwipsRect(kGridLeft, 960, windowWidth - 180, 4560));
    grid->setFont(UiFont());
    // The model is set before the column widths and the selection code, since the columns and the
    // selection model come with it.
    grid->setModel(m_model);
    grid->setRowHeight(Twips(240));
    int left = kGridLeft;
    const char *captionNames[OutboxModel::ColumnCount] = {"timeCaption", "phoneCaption", "nameCaption",
                                                          "messageCaption", "stateCaption"};
    for (int column = 0; column < OutboxModel::ColumnCount; ++column) {
        grid->setColumnWidth(column, Twips(kColumnWidths[column]));
        m_captions[column] = MakeCaption(OutboxModel::columnCaption(column), captionNames[column],
                                         TwipsRect(left + 60, 720, 900, 195), UiFont(8.25, true), frame);
        // left runs through 60, 1560, 3060, 4360 and 7860, so each caption starts 60 twips inside
        // its column. fitColumns() later moves the last one.
        left += kColumnWidths[column];
    }
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SetUpTableKeys(grid);

    lbInfo = new QLabel(frame);
    lbInfo->setObjectName(QLatin1String(OutboxWindowNames::Info));
    lbInfo->setGeometry(TwipsRect(120, 5580, windowWidth - 300, 255));
    lbInfo->setFont(UiFont());
    // Plain text keeps characters such as < in an error message from being read as markup.
    lbInfo->setTextFormat(Qt::PlainText);
    SetTextColor(lbInfo, Colors::Red);
    lbInfo->hide();

    sendNowCommand = MakeCommand(QStringLiteral("отправить сейчас"), OutboxWindowNames::SendNow,
                                 TwipsRect(60, 5940, 1875, 255), frame, Colors::Navy);
    changeTimeCommand = MakeCommand(kind == Kind::All ? QStringLiteral("изменить время…")
                                                      : QStringLiteral("перенести…"),
                                    OutboxWindowNames::ChangeTime, TwipsRect(1995, 5940, 1875, 255), frame);
    deleteCommand = MakeCommand(QStringLiteral("удалить"), OutboxWindowNames::Delete, TwipsRect(3930, 5940, 1275, 255),
                                frame);
    // Placed from the right edge: the frame is windowWidth - 60 wide and a margin of 60 remains.
    // At the full 11400 the command starts at 9405 and ends at 11280 in a frame of 11340.
    closeCommand = MakeCommand(QStringLiteral("закрыть форму"), OutboxWindowNames::Close,
                               TwipsRect(windowWidth - 60 - 60 - 1875, 5940, 1875, 255), frame);
    deleteCommand->setToolTip(QStringLiteral("Удалить выбранные сообщения из очереди (Delete)"));

    sendNowCommand->setAccessKey(QChar(u'О'));
    // This letter occurs in both captions the command can have, so one key serves both kinds of
    // window.
    changeTimeCommand->setAccessKey(QChar(u'Е'));
    deleteCommand->setAccessKey(QChar(u'У'));
    closeCommand->setAccessKey(QChar(u'З'));
    setTabOrder(grid, sendNowCommand);
    setTabOrder(sendNowCommand, changeTimeCommand);
    setTabOrder(changeTimeCommand, deleteCommand);
    setTabOrder(deleteCommand, closeCommand);
    CloseOnEscape(this, closeCommand);
    SetDeleteKey(grid, [this] { deleteCommand_Click(); });
    // The viewport is watched, not the grid, because a scroll bar that appears or goes away
    // changes the viewport's width while the grid keeps its size.
    grid->viewport()->installEventFilter(this);
    fitColumns();

    connect(sendNowCommand, &CommandLabel::clicked, this, &OutboxWindow::sendNowCommand_Click);
    connect(changeTimeCommand, &CommandLabel::clicked, this, &OutboxWindow::changeTimeCommand_Click);
    connect(deleteCommand, &CommandLabel::clicked, this, &OutboxWindow::deleteCommand_Click);
    connect(closeCommand, &CommandLabel::clicked, this, &QWidget::close);
    connect(outbox, &Outbox::itemsChanged, this, &OutboxWindow::onItemsChanged);
    // The signal reports later changes only, so the first fill is done by hand.
    onItemsChanged();
    if (m_model->rowCount() > 0)
        grid->selectRow(0);
    grid->setFocus();
}

OutboxWindow::~OutboxWindow()
{
    // The QPointer is null if the dialog is already gone, and deleting null does nothing.
    delete m_timeDialog;
}

SendLaterDialog *OutboxWindow::timeDialog() const
{
    return m_timeDialog;
}

// Refreshes the rows and restores the selection. The selected ids and the current row are read
// first, from the model's old copy, because refresh() replaces it; ids are kept since row numbers
// shift when items come, go or are rescheduled.
void OutboxWindow::onItemsChanged()
{
    if (!m_outbox)
        return;
    const QStringList keep = selectedIds();
    const QModelIndex current = grid->currentIndex();
    const QString currentId = current.isValid() ? m_model->itemAt(current.row()).id : QString();
    const int currentRow = current.isValid() ? current.row() : 0;
    m_model->refresh();
    int row = currentId.isEmpty() ? -1 : m_model->rowOfId(currentId);
    // If the current item is gone, the row that took its place becomes current. With row 4 of five
    // rows removed, min(4, 3) gives 3; with no rows left the result is -1 and nothing is selected.
    if (row < 0)
        row = std::min(currentRow, m_model->rowCount() - 1);
    if (row >= 0)
        grid->selectRow(row);
    // selectRow() replaces the selection, so the other rows are added after it. Ids that have left
    // the list are skipped.
    for (const QString &id : keep) {
        const int other = m_model->rowOfId(id);
        if (other >= 0 && other != row)
            grid->selectionModel()->select(m_model->index(other, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    lbCount->setText(QStringLiteral("Сообщений: %1").arg(m_model->rowCount()));
    // Read at every change, so the red line disappears again once the outbox reports no error. The
    // tooltip gives the full text when the label is too narrow.
    const QString error = m_outbox->fileError();
    lbInfo->setText(error);
    lbInfo->setToolTip(error);
    lbInfo->setVisible(!error.isEmpty());
}

// Falls back to the current row when nothing is selected, so a command still has a target. An
// empty result means there is nothing to act on, and the commands return.
QStringList OutboxWindow::selectedIds() const
{
    QStringList ids;
    const QModelIndexList selected = grid->selectionModel()->selectedRows();
    for (const QModelIndex &index : selected) {
        if (index.row() < m_model->rowCount())
            ids.append(m_model->itemAt(index.row()).id);
    }
    const QModelIndex current = grid->currentIndex();
    if (ids.isEmpty() && current.isValid() && current.row() < m_model->rowCount())
        ids.append(m_model->itemAt(current.row()).id);
    return ids;
}

// Callbacks call this for every outcome; an empty error means success and shows nothing.
void OutboxWindow::showError(const QString &what, const QString &error)
{
    if (!error.isEmpty())
        ShowMessage(this, MessageIcon::Critical, m_title, MessageLines({what, error}));
}

void OutboxWindow::sendNowCommand_Click()
{
    const QStringList ids = selectedIds();
    if (ids.isEmpty() || !m_outbox)
        return;
    // One that may have arrived is sent again only when the user says so.
    const bool mayHaveArrived = std::any_of(ids.cbegin(), ids.cend(), [this](const QString &id) {
        const int row = m_model->rowOfId(id);
        // Compares the wording shown in the row, so OutboxUnknownText has to remain exactly what
        // stateText() returns for such an item.
        return row >= 0 && m_outbox->stateText(m_model->itemAt(row)) == OutboxUnknownText;
    });
    if (mayHaveArrived && !AskResendAfterUnknown(this))
        return;
    // Checked again because the outbox may have been destroyed while the question was open.
    if (!m_outbox)
        return;
    // The answer may arrive after the window is closed and deleted; the callback then does
    // nothing.
    QPointer<OutboxWindow> self(this);
    m_outbox->sendNow(ids, [self](const QString &error) {
        if (self)
            self->showError(QStringLiteral("Сообщение не отправлено."), error);
    });
}

void OutboxWindow::changeTimeCommand_Click()
{
    const QStringList ids = selectedIds();
    if (ids.isEmpty() || !m_outbox)
        return;
    // One time dialog at a time: an open one is brought forward and keeps the ids it was opened
    // with.
    if (m_timeDialog) {
        m_timeDialog->raise();
        m_timeDialog->activateWindow();
        return;
    }
    // The ids were just read from these same rows, so the lookup finds a row. The reference holds
    // until the next refresh().
    const OutboxItem &first = m_model->itemAt(m_model->rowOfId(ids.first()));
    const QString what = ids.size() == 1 ? QStringLiteral("Кому: %1").arg(ShownText(first.phone))
                                         : QStringLiteral("Сообщений: %1").arg(ids.size());
    QPointer<Outbox> outbox = m_outbox;
    m_timeDialog = new SendLaterDialog(
        what,
        [outbox] {
            // The dialog goes by the outbox's clock, and by the system clock if the outbox is
            // gone.
            return QDateTime::fromMSecsSinceEpoch(outbox ? outbox->now() : QDateTime::currentMSecsSinceEpoch());
        },
        this);
    // A time already past, as with a missed item, is not offered; the dialog then keeps its own
    // initial time.
    if (first.due > m_outbox->now())
        m_timeDialog->setTime(QDateTime::fromMSecsSinceEpoch(first.due));
    QPointer<SendLaterDialog> dialog = m_timeDialog;
    connect(m_timeDialog, &SendLaterDialog::timeChosen, this, [this, dialog, ids](qint64 when) {
        if (!m_outbox || !dialog)
            return;
        // Set before the request, so that the callback's setBusy(false) comes last even if the
        // answer is immediate.
        dialog->setBusy(true);
        m_outbox->reschedule(ids, when, [dialog](const QString &error) {
            if (!dialog)
                return;
            dialog->setBusy(false);
            // On failure the dialog stays open, no longer busy, so the user can try another time;
            // it closes only on success.
            if (!error.isEmpty()) {
                ShowMessage(dialog, MessageIcon::Critical, QStringLiteral("Отправить позже"),
                            MessageLines({QStringLiteral("Время не изменено."), error}));
                return;
            }
            dialog->close();
        });
    });
    m_timeDialog->show();
    m_timeDialog->raise();
    m_timeDialog->activateWindow();
}

// Reached by the command and by the Delete key alike. It asks no question before removing, and the
// rows stay until itemsChanged refreshes them.
void OutboxWindow::deleteCommand_Click()
{
    const QStringList ids = selectedIds();
    if (ids.isEmpty() || !m_outbox)
        return;
    QPointer<OutboxWindow> self(this);
    m_outbox->remove(ids, [self](const QString &error) {
        if (self)
            self->showError(QStringLiteral("Сообщения не удалены."), error);
    });
}

// Splits the width left by the first three columns in the ratio 3500 to 3200, each part at least
// half its starting width. In twips: a rest of 6920 gives 3614 and 3306. A rest of 3000 would give
// the message 1567, so its minimum 1750 applies, and the state gets 1600, not 1250; together they
// then exceed the grid.
void OutboxWindow::fitColumns()
{
    int others = 0;
    // Relies on the enum order: the columns before MessageColumn are the ones of fixed width.
    for (int column = 0; column < OutboxModel::MessageColumn; ++column)
        others += grid->columnWidth(column);
    const int message = Twips(kColumnWidths[OutboxModel::MessageColumn]);
    const int state = Twips(kColumnWidths[OutboxModel::StateColumn]);
    const int rest = grid->viewport()->width() - others;
    const int messageWidth = std::max(message / 2, rest * message / (message + state));
    grid->setColumnWidth(OutboxModel::MessageColumn, messageWidth);
    grid->setColumnWidth(OutboxModel::StateColumn, std::max(state / 2, rest - messageWidth));
    QLabel *caption = m_captions[OutboxModel::StateColumn];
    // Only this caption moves, since the message column's left edge depends on the fixed columns
    // alone. The grid and the caption share the frame as parent, so grid->x() is in the caption's
    // coordinates.
    caption->move(grid->x() + others + messageWidth + Twips(60), caption->y());
}

bool OutboxWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == grid->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    // The event is passed on in either case, so the grid still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

}  // namespace telvoro
