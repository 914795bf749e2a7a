#include "journal/journalwindow.h"

#include "gui/commandlabel.h"
#include "gui/dialogparts.h"
#include "gui/fixedrowgrid.h"
#include "gui/look.h"
#include "gui/messagebox.h"
#include "gui/windowkeys.h"
#include "journal/journalmodel.h"

#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace telvoro {

namespace {

constexpr int kWidth = 11400;
constexpr int kHeight = 6495;
constexpr int kGridLeft = 60;
// Twips, in the order of the model's columns.
// The last one takes what the others leave (fitOutcomeColumn).
constexpr int kColumnWidths[JournalModel::ColumnCount] = {1700, 1400, 1200, 2600, 3600};
const QString kTitle = QStringLiteral("Журнал отправки");

}  // namespace

JournalWindow::JournalWindow(std::shared_ptr<Journal> journal, QWidget *mainWindow)
    : QWidget(nullptr)
    , m_journal(std::move(journal))
    , m_mainWindow(mainWindow)
{
    // The window's thread never waits for a lock another program holds: a
    // read goes on without it, a change fails at once and says so.
    if (m_journal)
        m_journal->setLockWait(std::chrono::milliseconds(0));
    // Narrower on a small screen: "Итог" gives up what is missing.
    const int windowWidth = FitOnScreen(kWidth, kHeight, mainWindow).width();
    SetUpDialogWindow(this, JournalWindowNames::Window, kTitle, QStringLiteral("journal"), windowWidth, kHeight);
    setFont(UiFont(8.25, true));

    frame = new FrameBox(QStringLiteral("Попытки отправки"), this);
    frame->setObjectName(QLatin1String(JournalWindowNames::Frame));
    frame->setGeometry(TwipsRect(0, 120, windowWidth - 60, kHeight - 180));
    frame->setFont(UiFont(8.25, true));

    searchCaption = MakeCaption(QStringLiteral("Поиск:"), JournalWindowNames::SearchCaption,
                                TwipsRect(120, 345, 600, 195), UiFont(8.25, true), frame);
    txtSearch = MakeTextBox(JournalWindowNames::Search, TwipsRect(840, 300, 4200, 285), frame);
    txtSearch->setPlaceholderText(QStringLiteral("номер, имя или текст"));
    EnableSearchClearButton(txtSearch);
    searchCaption->setBuddy(txtSearch);
    txtSearch->setAccessibleDescription(QStringLiteral("Показывает записи, в номере, имени или тексте которых есть "
                                                       "набранное"));
    lbCount = new QLabel(frame);
    lbCount->setObjectName(QLatin1String(JournalWindowNames::Count));
    lbCount->setGeometry(TwipsRect(5280, 345, windowWidth - 5280 - 220, 195));
    lbCount->setFont(UiFont(8.25, true));
    SetTextColor(lbCount, Colors::Grey);

    m_model = new JournalModel(this);
    grid = new FixedRowGrid(frame);
    grid->setObjectName(QLatin1String(JournalWindowNames::Grid));
    grid->setAccessibleName(kTitle);
    grid->setGeometry(TwipsRect(kGridLeft, 960, windowWidth - 180, 4290));
    grid->setFont(UiFont());
    grid->setModel(m_model);
    grid->setRowHeight(Twips(240));
    int left = kGridLeft;
    const char *captionNames[JournalModel::ColumnCount] = {
        JournalWindowNames::TimeCaption, JournalWindowNames::PhoneCaption, JournalWindowNames::NameCaption,
        JournalWindowNames::MessageCaption, JournalWindowNames::OutcomeCaption};
    for (int column = 0; column < JournalModel::ColumnCount; ++column) {
        grid->setColumnWidth(column, Twips(kColumnWidths[column]));
        MakeCaption(JournalModel::columnCaption(column), captionNames[column], TwipsRect(left + 60, 720, 900, 195),
                    UiFont(8.25, true), frame);
        left += kColumnWidths[column];
    }
    grid->viewport()->installEventFilter(this);
    fitOutcomeColumn();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // The cell the grid cuts short, in full.
    lbRow = new QLabel(frame);
    lbRow->setObjectName(QStringLiteral("lbRow"));
    lbRow->setGeometry(TwipsRect(120, 5295, windowWidth - 300, 240));
    lbRow->setFont(UiFont());
    lbRow->setTextFormat(Qt::PlainText);
    SetUpTableKeys(grid, lbRow);

    lbInfo = new QLabel(frame);
    lbInfo->setObjectName(QLatin1String(JournalWindowNames::Info));
    lbInfo->setGeometry(TwipsRect(120, 5580, windowWidth - 300, 255));
    lbInfo->setFont(UiFont());
    lbInfo->setTextFormat(Qt::PlainText);
    SetTextColor(lbInfo, Colors::Red);
    lbInfo->hide();

    resendCommand = MakeCommand(QStringLiteral("Отправить снова"), JournalWindowNames::Resend,
                                TwipsRect(60, 5940, 1875, 255), frame, Colors::Navy);
    deleteCommand = MakeCommand(QStringLiteral("Удалить"), JournalWindowNames::Delete, TwipsRect(1995, 5940, 1275, 255),
                                frame);
    clearCommand = MakeCommand(QStringLiteral("Очистить журнал"), JournalWindowNames::Clear,
                               TwipsRect(3330, 5940, 1875, 255), frame);
    closeCommand = MakeCommand(QStringLiteral("закрыть форму"), JournalWindowNames::Close,
                               TwipsRect(windowWidth - 60 - 60 - 1875, 5940, 1875, 255), frame);
    resendCommand->setAccessKey(QChar(u'О'));
    deleteCommand->setAccessKey(QChar(u'У'));
    clearCommand->setAccessKey(QChar(u'Ж'));
    closeCommand->setAccessKey(QChar(u'З'));
    resendCommand->setToolTip(QStringLiteral("Номер, имя и текст записи — в окно отправки (Enter)"));
    deleteCommand->setToolTip(QStringLiteral("Удалить выбранные записи из журнала (Delete)"));

    setTabOrder(txtSearch, grid);
    setTabOrder(grid, resendCommand);
    setTabOrder(resendCommand, deleteCommand);
    setTabOrder(deleteCommand, clearCommand);
    setTabOrder(clearCommand, closeCommand);
    CloseOnEscape(this, closeCommand);
    txtSearch->installEventFilter(this);
    SetDeleteKey(grid, [this] { deleteCommand_Click(); });

    connect(txtSearch, &QLineEdit::textChanged, this, &JournalWindow::txtSearch_Change);
    connect(resendCommand, &CommandLabel::clicked, this, &JournalWindow::resendCommand_Click);
    connect(deleteCommand, &CommandLabel::clicked, this, &JournalWindow::deleteCommand_Click);
    connect(clearCommand, &CommandLabel::clicked, this, &JournalWindow::clearCommand_Click);
    connect(closeCommand, &CommandLabel::clicked, this, &JournalWindow::closeCommand_Click);
    // Enter on a row and a double-click send it again, as the address
    // book's pick takes its row.
    connect(grid, &QAbstractItemView::activated, this, &JournalWindow::resendCommand_Click);
    // Enter elsewhere too; on the grid its activation has sent it already.
    SetMainCommand(this, resendCommand, [this] { return !grid->hasFocus(); });
    txtSearch->setFocus();
}

JournalWindow::~JournalWindow() = default;

// Keeps the current record current over a fresh read: if two newer ones have arrived, the record
// at row 3 is found again at row 5. On the first call there is no current row, so both arguments
// are 0 and the newest record is chosen.
bool JournalWindow::Form_Load()
{
    const int row = currentRow();
    reload(row >= 0 ? m_model->recordAt(row).id : 0, 0);
    return true;
}

void JournalWindow::reload(qint64 keepId, int fallbackRow)
{
    Journal::ReadResult read = m_journal->read();
    m_model->setRecords(std::move(read.records));
    const QString info = !read.error.isEmpty() ? read.error : read.warning;
    lbInfo->setText(info);
    lbInfo->setToolTip(info);
    lbInfo->setVisible(!info.isEmpty());
    int row = keepId != 0 ? m_model->rowOfId(keepId) : -1;
    if (row < 0)
        row = qMin(fallbackRow, m_model->rowCount() - 1);
    if (row >= 0)
        grid->selectRow(row);
    showCount();
}

void JournalWindow::showCount()
{
    const int shown = m_model->rowCount();
    const qsizetype all = m_model->recordCount();
    lbCount->setText(shown == all ? QStringLiteral("Записей: %1").arg(all)
                                  : QStringLiteral("Найдено: %1 из %2").arg(shown).arg(all));
}

// The bounds check lets callers pass any result other than -1 straight to recordAt.
int JournalWindow::currentRow() const
{
    const QModelIndex current = grid->currentIndex();
    return current.isValid() && current.row() < m_model->rowCount() ? current.row() : -1;
}

void JournalWindow::txtSearch_Change()
{
    // The id is taken before the filter changes, since the same record may move from row 7 to row
    // 2. If the new search hides it, the top row is selected instead; if nothing matches, no row
    // is.
    const int row = currentRow();
    const qint64 id = row >= 0 ? m_model->recordAt(row).id : 0;
    m_model->setSearch(txtSearch->text());
    const int again = id != 0 ? m_model->rowOfId(id) : -1;
    if (m_model->rowCount() > 0)
        grid->selectRow(again >= 0 ? again : 0);
    showCount();
}

void JournalWindow::resendCommand_Click()
{
    const int row = currentRow();
    if (row < 0)
        return;
    const JournalRecord record = m_model->recordAt(row);
    const QPointer<JournalWindow> self(this);
    // The gateway may have taken it: the same SMS twice is worse than asking.
    const bool unknown = record.outcome == SendOutcome::Unknown;
    if (unknown && (!AskResendAfterUnknown(this) || !self))
        return;
    emit resendRequested(record.phone, record.name, record.text, unknown);
    // The compose area has it now and the send button the focus.
    if (self)
        close();
}

void JournalWindow::deleteCommand_Click()
{
    QList<qint64> ids;
    const QModelIndexList selected = grid->selectionModel()->selectedRows();
    for (const QModelIndex &index : selected)
        ids.append(m_model->recordAt(index.row()).id);
    const int row = currentRow();
    if (ids.isEmpty() && row >= 0)
        ids.append(m_model->recordAt(row).id);
    if (ids.isEmpty())
        return;
    int first = row;
    for (const QModelIndex &index : selected)
        first = first < 0 ? index.row() : qMin(first, index.row());
    QString error;
    if (!m_journal->remove(ids, &error)) {
        ShowMessage(this, MessageIcon::Critical, kTitle, MessageLines({QStringLiteral("Записи не удалены."), error}));
        return;
    }
    reload(0, qMax(0, first));
}

void JournalWindow::clearCommand_Click()
{
    if (!AskQuestion(this, kTitle,
                     MessageLines({QStringLiteral("Удалить все записи журнала отправки?"),
                                   QStringLiteral("Вернуть их будет нельзя.")})))
        return;
    QString error;
    if (!m_journal->clear(&error)) {
        ShowMessage(this, MessageIcon::Critical, kTitle, MessageLines({QStringLiteral("Журнал не очищен."), error}));
        return;
    }
    reload(0, 0);
}

void JournalWindow::closeCommand_Click()
{
    close();
}

void JournalWindow::fitOutcomeColumn()
{
    // "Итог" reaches the grid's right edge and no further, with or without
    // the scroll bar and whatever the font.
    const int last = JournalModel::ColumnCount - 1;
    int others = 0;
    for (int column = 0; column < last; ++column)
        others += grid->columnWidth(column);
    grid->setColumnWidth(last, std::max(Twips(kColumnWidths[last]) / 2, grid->viewport()->width() - others));
}

bool JournalWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == grid->viewport() && event->type() == QEvent::Resize)
        fitOutcomeColumn();
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // From the search box down into what it found.
        if (watched == txtSearch && (key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown)
            && m_model->rowCount() > 0) {
            grid->setFocus();
            if (currentRow() < 0)
                grid->selectRow(0);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace telvoro
