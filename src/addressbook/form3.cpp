#include "addressbook/form3.h"

#include "addressbook/addressbookmodel.h"
#include "core/applicationfolder.h"
#include "core/lifetime.h"
#include "gui/commandlabel.h"
#include "gui/dialogparts.h"
#include "gui/fixedrowgrid.h"
#include "gui/look.h"
#include "gui/messagebox.h"

#include <QDir>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QShortcut>

namespace telvoro {

Form3::Form3(const QString &folder)
    : QWidget(nullptr)
    , m_folder(folder)
{
    // Read while the widgets below are made: on a large book the two take
    // about as long as each other.
    m_reader.reset(QThread::create([this] { m_earlyRead = ReadAddressBook(m_folder); }));
    m_reader->start();

    SetUpDialogWindow(this, Form3Names::Window, QStringLiteral("Адресная книга"), QStringLiteral("form3"), 8775, 6495);
    setFont(UiFont(8.25, true));

    q = new FrameBox(QStringLiteral("Ваша адресная книга"), this);
    q->setObjectName(QLatin1String(Form3Names::Frame));
    q->setGeometry(TwipsRect(0, 120, 8715, 6315));
    q->setFont(UiFont(8.25, true));

    using Model = AddressBookModel;
    Label1 = MakeCaption(Model::columnCaption(Model::NumberColumn), Form3Names::NumberCaption,
                         TwipsRect(240, 360, 195, 195), UiFont(8.25, true), q);
    Label2 = MakeCaption(Model::columnCaption(Model::FirstNameColumn), Form3Names::FirstNameCaption,
                         TwipsRect(1200, 360, 390, 195), UiFont(8.25, true), q);
    Label3 = MakeCaption(Model::columnCaption(Model::LastNameColumn), Form3Names::LastNameCaption,
                         TwipsRect(2820, 360, 855, 195), UiFont(8.25, true), q);
    Label4 = MakeCaption(Model::columnCaption(Model::MobilePhoneColumn), Form3Names::MobilePhoneCaption,
                         TwipsRect(4500, 360, 1590, 195), UiFont(8.25, true), q);
    Label5 = MakeCaption(Model::columnCaption(Model::EmailColumn), Form3Names::EmailCaption,
                         TwipsRect(6780, 360, 1110, 195), UiFont(8.25, true), q);

    m_model = new AddressBookModel(this);
    MSGrid = new FixedRowGrid(q);
    MSGrid->setObjectName(QLatin1String(Form3Names::Grid));
    MSGrid->setGeometry(TwipsRect(60, 600, 8595, 5235));
    MSGrid->setFont(UiFont());
    MSGrid->setModel(m_model);
    // Fixed row heights and column widths: nothing is measured or kept per
    // row, so a book of millions of entries costs no more to show than ten.
    MSGrid->setRowHeight(Twips(240));
    const int widths[AddressBookModel::ColumnCount] = {400, 1800, 2000, 2000, 2000};
    for (int column = 0; column < AddressBookModel::ColumnCount; ++column)
        MSGrid->setColumnWidth(column, Twips(widths[column]));
    MSGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Ctrl+click, Shift+click, Shift+arrows and Ctrl+A select several rows
    // for "отправить выбранным"; delete and pick act on the current row.
    MSGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    MSGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSGrid->setTabKeyNavigation(false);
    MSGrid->setTrailingBlankRow(true);

    Label10 = MakeCommand(QStringLiteral("добавить"), Form3Names::Add, TwipsRect(60, 5940, 1275, 255), q,
                          Colors::DarkGrey);
    Label6 = MakeCommand(QStringLiteral("удалить"), Form3Names::Delete, TwipsRect(1380, 5940, 1275, 255), q,
                         Colors::DarkGrey);
    Label8 = MakeCommand(QStringLiteral("сохранить"), Form3Names::Save, TwipsRect(2700, 5940, 1275, 255), q,
                         Colors::DarkGrey);
    Label9 = MakeCommand(QStringLiteral("выбрать абонента"), Form3Names::Pick, TwipsRect(4380, 5940, 1875, 255), q,
                         Colors::Navy);
    Label7 = MakeCommand(QStringLiteral("закрыть форму"), Form3Names::Close, TwipsRect(6720, 5940, 1875, 255), q,
                         Colors::DarkGrey);
    // Inside the frame at its top right, between its top line and the column
    // captions: the bottom row is full, and on the line itself it covered
    // the frame's edge.
    sendSelectedCommand = MakeCommand(QStringLiteral("отправить выбранным"), Form3Names::SendSelected,
                                      TwipsRect(6495, 120, 2100, 225), q, Colors::Navy);

    setTabOrder(MSGrid, Label10);
    setTabOrder(Label10, Label6);
    setTabOrder(Label6, Label8);
    setTabOrder(Label8, Label9);
    setTabOrder(Label9, Label7);
    setTabOrder(Label7, sendSelectedCommand);
    MSGrid->setFocus();
    CloseOnEscape(this, Label7);

    connect(Label10, &CommandLabel::clicked, this, &Form3::Label10_Click);
    // Ctrl+Ins does here what the main window's "Добавить адресата" does: a
    // row is added through the add-subscriber window only.
    auto *addKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert), this);
    addKey->setContext(Qt::WindowShortcut);
    connect(addKey, &QShortcut::activated, this, &Form3::Label10_Click);
    connect(Label6, &CommandLabel::clicked, this, &Form3::Label6_Click);
    connect(Label8, &CommandLabel::clicked, this, &Form3::Label8_Click);
    connect(Label9, &CommandLabel::clicked, this, &Form3::Label9_Click);
    connect(Label7, &CommandLabel::clicked, this, &Form3::Label7_Click);
    connect(MSGrid, &QAbstractItemView::doubleClicked, this, &Form3::MSGrid_DblClick);
    // Enter on a row picks it, as a double-click does.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(key, MSGrid, nullptr, nullptr, Qt::WidgetShortcut), &QShortcut::activated, this,
                &Form3::MSGrid_DblClick);
    connect(sendSelectedCommand, &CommandLabel::clicked, this, &Form3::sendSelectedCommand_Click);

    MSGrid->setCurrentIndex(m_model->index(0, 0));
}

Form3::~Form3()
{
    m_reader->wait();
}

bool Form3::Form_Load()
{
    QPointer<Form3> self(this);
    // Copies: the program may end, destroying this window, while a box is up.
    const QString folder = m_folder;
    // While the file is still being read: the native window and the style,
    // as the show would make them, so that the show after the read is quick.
    // Nothing is on screen before the load's boxes.
    create();
    ensurePolished();
    // Boxes of the load come up before the window is on screen.
    m_reader->wait();
    AddressBookReadResult result = LoadAddressBook(
        folder,
        [](const QString &title, const QString &text) { ShowMessage(nullptr, MessageIcon::Information, title, text); },
        std::exchange(m_earlyRead, std::nullopt));
    if (!self || AppLifetime::isShuttingDown())
        return false;

    if (!result.usable()) {
        // The window opens empty and its save is refused, so that a file
        // that could not be read is never replaced by an empty list.
        m_loaded = false;
        m_model->setEntries(AddressBookEntries());
        MSGrid->setCurrentIndex(m_model->index(0, 0));
        // A file that was missing and could not be made is said as such.
        if (result.status == AddressBookReadResult::RecoveryFailed) {
            ShowMessage(nullptr, MessageIcon::Critical, QStringLiteral("Ошибка создания адресной книги"),
                        MessageLines({QStringLiteral("Файл адресной книги не найден, и создать его не удалось."),
                                      result.error, QStringLiteral("Окно открыто пустым, сохранение отключено.")}));
            return bool(self);
        }
        ShowMessage(
            nullptr, MessageIcon::Critical, QStringLiteral("Ошибка чтения адресной книги"),
            MessageLines({QStringLiteral("Адресную книгу не удалось прочитать."), result.error,
                          QStringLiteral("Окно открыто пустым, сохранение отключено: файл останется как есть.")}));
        return bool(self);
    }

    m_loaded = true;
    m_stamp = result.stamp;
    const qsizetype incomplete = result.incompleteLines;
    const qsizetype extra = result.extraPieceLines;
    m_model->setEntries(std::move(result.book));
    MSGrid->setCurrentIndex(m_model->index(0, 0));
    if (incomplete > 0 || extra > 0) {
        ShowMessage(nullptr, MessageIcon::Warning, QStringLiteral("Адресная книга"),
                    MessageLines(
                        {QStringLiteral("В файле адресной книги есть строки не из четырёх полей:"),
                         QDir::toNativeSeparators(DataFilePath(folder, AddressBookFileName)),
                         QStringLiteral("строк с недостающими полями: %1 (эти поля показаны пустыми);").arg(incomplete),
                         QStringLiteral("строк с лишними полями: %1 (при сохранении лишние поля не будут записаны).")
                             .arg(extra)}));
    }
    return bool(self);
}

void Form3::AddEntry(const AddressBookEntry &entry, const SaveResult &added)
{
    m_model->appendEntry(entry);
    if (added.ok() && !added.written.isNull() && added.replaced.sameContent(m_stamp))
        m_stamp = added.written;
}

int Form3::currentRow() const
{
    const QModelIndex current = MSGrid->currentIndex();
    return current.isValid() ? current.row() : 0;
}

void Form3::Label10_Click()
{
    // Deletions not saved are lost, as with a close.
    emit addSubscriberRequested();
    close();
}

void Form3::Label6_Click()
{
    const int row = currentRow();
    if (m_model->isSpareRow(row)) {
        // The spare row is not a subscriber: refused, with the box only when
        // nothing else is left.
        if (m_model->entryCount() == 0) {
            ShowMessage(this, MessageIcon::Critical, QStringLiteral("Ошибка удаления записей"),
                        MessageLines({QStringLiteral("Ошибка удаления записи."),
                                      QStringLiteral("Адресная книга пуста. Удалять нечего.")}));
        }
        return;
    }
    m_model->removeEntry(row);
}

void Form3::Label8_Click()
{
    if (!m_loaded) {
        ShowMessage(
            this, MessageIcon::Critical, QStringLiteral("Ошибка сохранения данных"),
            MessageLines({QStringLiteral("Адресная книга не сохранена: при открытии окна её не удалось прочитать."),
                          QStringLiteral("Файл остался без изменений.")}));
        return;
    }
    const SaveResult saved = WriteAddressBookIfUnchanged(m_folder, m_model->entries(), m_stamp);
    if (!saved) {
        // The reason names the file or the entry and field at fault.
        ShowMessage(this, MessageIcon::Critical, QStringLiteral("Ошибка сохранения данных"), saved.error);
        return;
    }
    m_stamp = saved.written;
    ShowMessage(this, MessageIcon::Information, QStringLiteral("Сохранение данных"),
                QStringLiteral("Адресная книга успешно сохранена."));
}

void Form3::Label9_Click()
{
    Pick();
}

void Form3::Label7_Click()
{
    close();
}

void Form3::MSGrid_DblClick()
{
    // The first click of the double-click has already made its row current.
    Pick();
}

void Form3::sendSelectedCommand_Click()
{
    QList<int> rows;
    const QItemSelection selection = MSGrid->selectionModel()->selection();
    for (const QItemSelectionRange &range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.isEmpty())
        rows.append(currentRow());
    QList<AddressBookEntry> entries;
    entries.reserve(rows.size());
    for (const int row : std::as_const(rows)) {
        if (!m_model->isSpareRow(row))
            entries.append(m_model->entries().at(row));
    }
    emit sendToSelectedRequested(entries);
}

void Form3::Pick()
{
    const QPointer<Form3> self(this);
    emit phonePicked(m_model->textAt(currentRow(), AddressBookModel::MobilePhoneColumn));
    if (!self)
        return;
    close();
}

}  // namespace telvoro
