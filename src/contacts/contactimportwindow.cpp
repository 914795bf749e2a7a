#include "contacts/contactimportwindow.h"

#include "contacts/importmodel.h"
#include "groups/groupsfile.h"
#include "gui/commandlabel.h"
#include "gui/dialogparts.h"
#include "gui/look.h"
#include "gui/messagebox.h"
#include "gui/windowkeys.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTableView>

#include <algorithm>

namespace telvoro {

namespace {

const QString Title = QStringLiteral("Импорт контактов");

// Space ticks or unticks the current row whichever cell is current.
class ImportTable : public QTableView
{
public:
    using QTableView::QTableView;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Only a bare Space with no cell editor open is taken; with a modifier, or without a
        // current row, the key keeps the table's usual meaning.
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && state() != EditingState
            && currentIndex().isValid()) {
            const QModelIndex tick = model()->index(currentIndex().row(), ImportModel::TickColumn);
            const bool ticked = tick.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
            // The result is not looked at: the key counts as handled even if the model refuses the
            // change.
            model()->setData(tick, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            return;
        }
        QTableView::keyPressEvent(event);
    }
};

constexpr int kWidth = 11000;
constexpr int kHeight = 7260;
// The frame's inner width and the rows' tops as designed; on a smaller
// screen the window is narrower and the rows under the table higher.
constexpr int kInner = 10640;
constexpr int kRemarkTop = 5820;
constexpr int kCountTop = 6300;
constexpr int kCommandsTop = 6660;
// What the table keeps of its height however small the screen.
constexpr int kMostLift = 2160;

}  // namespace

ContactImportWindow::ContactImportWindow(const QString &folder, const QString &fileName, ContactLoad load)
    : QWidget(nullptr)
    , m_folder(folder)
    , m_file(std::move(load.file))
    , m_book(std::move(load.book))
    , m_layout(load.layout)
{
    const QSize fit = FitOnScreen(kWidth, kHeight, nullptr);
    m_inner = kInner - (kWidth - fit.width());
    m_lift = std::min(kHeight - fit.height(), kMostLift);
    const int inner = m_inner;
    const int lift = m_lift;
    SetUpDialogWindow(this, ContactImportWindowNames::Window, Title, QStringLiteral("form3"), fit.width(),
                      kHeight - lift);
    setFont(UiFont());

    auto *frame = new FrameBox(QStringLiteral("Контакты из файла"), this);
    frame->setObjectName(QLatin1String(ContactImportWindowNames::Frame));
    frame->setGeometry(TwipsRect(60, 120, inner + 240, 7080 - lift));
    frame->setFont(UiFont(8.25, true));

    const bool csv = m_file.format == ContactFormat::Csv;
    lbFile = MakeCaption(QString(), ContactImportWindowNames::File, TwipsRect(120, 300, inner, 195), UiFont(8.25, true),
                         frame);
    lbFile->setTextFormat(Qt::PlainText);

    lbEncoding = MakeCaption(QStringLiteral("&Кодировка"), ContactImportWindowNames::EncodingCaption,
                             TwipsRect(120, 660, 900, 195), UiFont(), frame);
    cmbEncoding = new QComboBox(frame);
    cmbEncoding->setObjectName(QLatin1String(ContactImportWindowNames::Encoding));
    cmbEncoding->setGeometry(TwipsRect(1080, 600, 1800, 315));
    cmbEncoding->setFont(UiFont());
    cmbEncoding->addItem(EncodingName(TextEncoding::Utf8), int(TextEncoding::Utf8));
    cmbEncoding->addItem(EncodingName(TextEncoding::Windows1251), int(TextEncoding::Windows1251));
    cmbEncoding->setCurrentIndex(m_file.encoding == TextEncoding::Utf8 ? 0 : 1);
    lbEncoding->setBuddy(cmbEncoding);

    static const char *const captionNames[4] = {
        ContactImportWindowNames::FirstNameCaption, ContactImportWindowNames::LastNameCaption,
        ContactImportWindowNames::MobilePhoneCaption, ContactImportWindowNames::EmailCaption};
    static const char *const boxNames[4] = {ContactImportWindowNames::FirstName, ContactImportWindowNames::LastName,
                                            ContactImportWindowNames::MobilePhone, ContactImportWindowNames::Email};
    const QString captions[4] = {QStringLiteral("&Имя"), QStringLiteral("&Фамилия"), QStringLiteral("&Сотовый телефон"),
                                 QStringLiteral("&E-mail")};
    const int fieldWidth = std::min(2600, (inner - 3 * 60) / 4);
    for (int i = 0; i < 4; ++i) {
        const int left = 120 + i * (fieldWidth + 60);
        lbFields[i] = MakeCaption(captions[i], captionNames[i], TwipsRect(left, 1020, fieldWidth, 195), UiFont(),
                                  frame);
        cmbFields[i] = new QComboBox(frame);
        cmbFields[i]->setObjectName(QLatin1String(boxNames[i]));
        cmbFields[i]->setGeometry(TwipsRect(left, 1230, fieldWidth, 315));
        cmbFields[i]->setFont(UiFont());
        lbFields[i]->setBuddy(cmbFields[i]);
    }

    const int top = csv ? 1620 : 600;
    m_tableTop = top;
    lbWarnings = new QLabel(frame);
    lbWarnings->setObjectName(QLatin1String(ContactImportWindowNames::Warnings));
    lbWarnings->setGeometry(TwipsRect(120, top, inner, 390));
    lbWarnings->setFont(UiFont());
    lbWarnings->setWordWrap(true);
    lbWarnings->setTextFormat(Qt::PlainText);
    lbWarnings->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetTextColor(lbWarnings, Colors::Red);

    m_model = new ImportModel(this);
    tblContacts = new ImportTable(frame);
    tblContacts->setObjectName(QLatin1String(ContactImportWindowNames::Contacts));
    tblContacts->setAccessibleName(QStringLiteral("Контакты из файла"));
    tblContacts->setGeometry(TwipsRect(120, top + 420, inner, kRemarkTop - lift - 60 - top - 420));
    tblContacts->setFont(UiFont());
    tblContacts->setModel(m_model);
    tblContacts->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblContacts->setSelectionMode(QAbstractItemView::SingleSelection);
    tblContacts->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                 | QAbstractItemView::SelectedClicked);
    SetUpTableKeys(tblContacts);
    tblContacts->setWordWrap(false);
    tblContacts->verticalHeader()->hide();
    // One row height and fixed widths: nothing is measured per row, so a
    // file of 30,000 entries shows at once.
    tblContacts->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tblContacts->verticalHeader()->setDefaultSectionSize(Twips(255));
    QHeaderView *header = tblContacts->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    const int widths[ImportModel::ColumnCount] = {700, 1600, 1700, 1800, 2000, 2500};
    // In a narrower window the names, the address and the remark give up
    // their shares of what is missing (the table's border and a scroll bar
    // kept free); the tick and the number keep their widths.
    const auto keeps = [](int column) {
        return column == ImportModel::TickColumn || column == ImportModel::MobilePhoneColumn;
    };
    int kept = 0, shared = 0;
    for (int column = 0; column < ImportModel::ColumnCount; ++column)
        (keeps(column) ? kept : shared) += widths[column];
    const int room = std::min(shared, inner - 300 - kept);
    for (int column = 0; column < ImportModel::ColumnCount; ++column)
        tblContacts->setColumnWidth(column, Twips(keeps(column) ? widths[column] : widths[column] * room / shared));

    // The remark of the current row in full: the column shows its start.
    lbRemark = new QLabel(frame);
    lbRemark->setObjectName(QLatin1String(ContactImportWindowNames::Remark));
    lbRemark->setGeometry(TwipsRect(120, kRemarkTop - lift, inner, 420));
    lbRemark->setFont(UiFont());
    lbRemark->setWordWrap(true);
    lbRemark->setTextFormat(Qt::PlainText);
    lbRemark->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    lbCount = new QLabel(frame);
    lbCount->setObjectName(QLatin1String(ContactImportWindowNames::Count));
    lbCount->setGeometry(TwipsRect(120, kCountTop - lift, inner, 195));
    lbCount->setFont(UiFont(8.25, true));
    lbCount->setTextFormat(Qt::PlainText);
    SetTextColor(lbCount, Colors::DarkBlue);

    cmdAdd = MakeCommand(QStringLiteral("Добавить"), ContactImportWindowNames::Add,
                         TwipsRect(120, kCommandsTop - lift, 1815, 255), frame, Colors::Navy);
    cmdTickAll = MakeCommand(QStringLiteral("отметить все"), ContactImportWindowNames::TickAll,
                             TwipsRect(2040, kCommandsTop - lift, 1815, 255), frame);
    cmdTickNone = MakeCommand(QStringLiteral("снять отметки"), ContactImportWindowNames::TickNone,
                              TwipsRect(3960, kCommandsTop - lift, 1815, 255), frame);
    cmdClose = MakeCommand(QStringLiteral("закрыть форму"), ContactImportWindowNames::Close,
                           TwipsRect(120 + inner - 1815, kCommandsTop - lift, 1815, 255), frame);

    for (QWidget *csvOnly : std::initializer_list<QWidget *>{lbEncoding, cmbEncoding})
        csvOnly->setVisible(csv);
    for (int i = 0; i < 4; ++i) {
        lbFields[i]->setVisible(csv);
        cmbFields[i]->setVisible(csv);
    }

    QWidget *order[] = {cmbEncoding, cmbFields[0], cmbFields[1], cmbFields[2], cmbFields[3],
                        tblContacts, cmdAdd,       cmdTickAll,   cmdTickNone,  cmdClose};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    CloseOnEscape(this, cmdClose);
    cmdAdd->setAccessKey(QChar(u'Д'));
    cmdTickAll->setAccessKey(QChar(u'О'));
    cmdTickNone->setAccessKey(QChar(u'С'));
    cmdClose->setAccessKey(QChar(u'З'));
    SetMainCommand(this, cmdAdd);

    connect(cmdAdd, &CommandLabel::clicked, this, &ContactImportWindow::cmdAdd_Click);
    connect(cmdTickAll, &CommandLabel::clicked, this, &ContactImportWindow::cmdTickAll_Click);
    connect(cmdTickNone, &CommandLabel::clicked, this, &ContactImportWindow::cmdTickNone_Click);
    connect(cmdClose, &CommandLabel::clicked, this, &ContactImportWindow::cmdClose_Click);
    connect(m_model, &ImportModel::countChanged, this, &ContactImportWindow::updateCount);
    connect(tblContacts->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ContactImportWindow::updateRemark);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &ContactImportWindow::updateRemark);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &ContactImportWindow::placeTable);
    connect(cmbEncoding, &QComboBox::currentIndexChanged, this, &ContactImportWindow::cmbEncoding_Changed);
    for (QComboBox *box : cmbFields)
        connect(box, &QComboBox::currentIndexChanged, this, &ContactImportWindow::cmbMapping_Changed);

    m_name = QFileInfo(fileName).fileName();
    lbFile->setText(QStringLiteral("Файл: %1 (vCard)").arg(m_name));

    m_loader = new ContactLoader(this);
    connect(m_loader, &ContactLoader::finished, this, &ContactImportWindow::cmbLoader_Finished);

    if (csv)
        fillMappingBoxes();
    showLoad(load);
    tblContacts->setFocus();
    if (m_model->rowCount() > 0)
        tblContacts->setCurrentIndex(m_model->index(0, ImportModel::TickColumn));
}

ContactImportWindow::~ContactImportWindow() = default;

// False both when parsing failed and when it succeeded without finding an entry.
bool ContactImportWindow::hasEntries() const
{
    return m_error.isEmpty() && m_model->rowCount() > 0;
}

void ContactImportWindow::fillMappingBoxes()
{
    // clear, addItem and setCurrentIndex all make a box report a change. Without the flag
    // cmbMapping_Changed would read the boxes half filled: an empty one gives no data, which toInt
    // turns into column 0, and that would overwrite the mapping still to be shown.
    m_filling = true;
    const QString separator = m_layout.separator == QLatin1Char('\t') ? QStringLiteral("табуляция")
                                                                      : QStringLiteral("«%1»").arg(m_layout.separator);
    // All three texts go in with one call, so a "%2" in the file name is not taken for a place
    // marker.
    lbFile->setText(QStringLiteral("Файл: %1 (CSV, разделитель %2, %3)")
                        .arg(m_name, separator,
                             m_layout.hasHeader ? QStringLiteral("первая строка — заголовки столбцов")
                                                : QStringLiteral("без заголовков: поля по порядку")));
    for (int i = 0; i < 4; ++i) {
        QComboBox *box = cmbFields[i];
        box->clear();
        box->addItem(QStringLiteral("(нет)"), CsvLayout::NoColumn);
        for (int column = 0; column < m_layout.columns.size(); ++column) {
            // A quoted heading may span lines; simplified makes one line of it. One of 61
            // characters is cut to 60 and an ellipsis.
            QString caption = m_layout.columns[column].simplified();
            if (caption.size() > 60)
                caption = caption.left(60) + QChar(0x2026);
            // People count columns from 1, the layout from 0: the caption shows column + 1 and the
            // data keeps column.
            box->addItem(QStringLiteral("%1: %2").arg(column + 1).arg(caption), column);
        }
        box->setCurrentIndex(box->findData(m_layout.mapping[i]));
    }
    m_filling = false;
}

void ContactImportWindow::showLoad(ContactLoad &load)
{
    m_error = std::move(load.error);
    m_warnings = std::move(load.warnings);
    m_moreWarnings = load.moreWarnings;
    m_model->setPlan(std::move(load.plan));
    if (m_model->rowCount() > 0)
        tblContacts->setCurrentIndex(m_model->index(0, ImportModel::TickColumn));
    updateCount();
}

// The file is read again on a worker: a large one takes a second, and the
// window answers meanwhile. The latest choice wins.
void ContactImportWindow::buildPlan(bool detect)
{
    m_detecting = detect;
    m_loader->start(
        [file = m_file, layout = m_layout, detect, book = m_book] { return ReloadCsv(file, layout, detect, book); });
    updateCount();
}

void ContactImportWindow::cmbLoader_Finished()
{
    ContactLoad load = m_loader->take();
    if (m_detecting) {
        // The layout found for the encoding; the one before when none was.
        m_layout = load.layout;
        fillMappingBoxes();
    }
    showLoad(load);
}

void ContactImportWindow::cmbEncoding_Changed()
{
    if (m_filling)
        return;
    m_layout.encoding = TextEncoding(cmbEncoding->currentData().toInt());
    buildPlan(true);
}

void ContactImportWindow::cmbMapping_Changed()
{
    if (m_filling)
        return;
    for (int i = 0; i < 4; ++i)
        m_layout.mapping[i] = cmbFields[i]->currentData().toInt();
    buildPlan(false);
}

void ContactImportWindow::updateCount()
{
    const ImportPlan &plan = m_model->plan();
    QStringList notes;
    if (!m_error.isEmpty())
        notes << m_error;
    if (!m_warnings.isEmpty()) {
        QStringList shown = m_warnings.mid(0, 3);
        if (m_warnings.size() + m_moreWarnings > 3)
            shown << QStringLiteral("и ещё %1").arg(m_warnings.size() + m_moreWarnings - 3);
        notes << QStringLiteral("Файл прочитан с ошибками разметки: %1.").arg(shown.join(QLatin1String("; ")));
    }
    lbWarnings->setText(notes.join(QLatin1Char(' ')));
    if (m_loader->isRunning()) {
        lbCount->setText(QStringLiteral("Файл читается…"));
        SetTextColor(lbCount, Colors::DarkBlue);
        return;
    }
    lbCount->setText(plan.countLine());
    SetTextColor(lbCount, plan.fits() ? Colors::DarkBlue : Colors::Red);
    placeTable();
}

void ContactImportWindow::placeTable()
{
    constexpr int kWarningsHeight = 420;  // the line and the gap under it
    const bool warned = !lbWarnings->text().isEmpty();
    const QList<ImportPlan::Row> &rows = m_model->plan().rows();
    const bool remarks = std::any_of(rows.cbegin(), rows.cend(), &ImportModel::hasRemark);
    const int top = m_tableTop + (warned ? kWarningsHeight : 0);
    const int bottom = (remarks ? kRemarkTop : kCountTop) - m_lift - 60;
    lbWarnings->setVisible(warned);
    lbRemark->setVisible(remarks);
    tblContacts->setGeometry(TwipsRect(120, top, m_inner, bottom - top));
}

void ContactImportWindow::updateRemark()
{
    const QModelIndex current = tblContacts->currentIndex();
    if (!current.isValid()) {
        lbRemark->clear();
        return;
    }
    // The table shows the model directly, with no sorting in between, so its row number is also
    // the plan's. The line named below is the one in the file.
    const ImportPlan::Row &row = m_model->plan().row(current.row());
    const QString remark = ImportModel::remark(row);
    lbRemark->setText(remark.isEmpty() ? QString()
                                       : QStringLiteral("Строка %1 файла: %2.").arg(row.source.line).arg(remark));
}

void ContactImportWindow::cmdAdd_Click()
{
    if (m_loader->isRunning()) {
        ShowMessage(this, MessageIcon::Information, Title,
                    QStringLiteral("Файл ещё читается. Когда список обновится, нажмите «Добавить» снова."));
        return;
    }
    const ImportPlan &plan = m_model->plan();
    if (plan.tickedCount() == 0) {
        // A file of rows all in the book may still give back their groups.
        if (const QHash<QString, QStringList> withBook = plan.groupsWithBookRows(); !withBook.isEmpty()) {
            restoreGroups(withBook);
            return;
        }
        ShowMessage(this, MessageIcon::Critical, Title,
                    QStringLiteral("Не отмечено ни одного контакта. Ничего не добавлено."));
        return;
    }
    if (!plan.fits()) {
        ShowMessage(this, MessageIcon::Critical, Title,
                    MessageLines({QStringLiteral("В адресной книге %1 записей, поместится ещё %2 (всего не больше %3), "
                                                 "а отмечено %4.")
                                      .arg(plan.bookSize())
                                      .arg(plan.room())
                                      .arg(MaxAddressBookEntries)
                                      .arg(plan.tickedCount()),
                                  QStringLiteral("Снимите отметку с %1 контактов. Ничего не добавлено.")
                                      .arg(plan.tickedCount() - plan.room())}));
        return;
    }
    const QList<AddressBookEntry> entries = plan.tickedEntries();
    const SaveResult added = AppendImportedEntries(m_folder, entries);
    if (!added) {
        ShowMessage(this, MessageIcon::Critical, Title, added.error);
        return;
    }
    const QPointer<ContactImportWindow> self(this);
    emit entriesAdded(entries, added);
    if (!self)
        return;
    ShowMessage(this, MessageIcon::Information, Title,
                QStringLiteral("В адресную книгу добавлено контактов: %1.").arg(entries.size()));
    if (!self)
        return;
    const GroupsStep step = addToGroups(plan.tickedGroups(), plan.groupsWithBookRows());
    if (self && step.outcome == GroupsStep::Failed)
        ShowMessage(this, MessageIcon::Critical, Title,
                    MessageLines({QStringLiteral("Контакты добавлены, но в группы не внесены."), step.error}));
    if (self)
        close();
}

void ContactImportWindow::cmdTickAll_Click()
{
    // Only the model is told; the count label follows through countChanged.
    m_model->setAllTicked(true);
}

void ContactImportWindow::cmdTickNone_Click()
{
    m_model->setAllTicked(false);
}

void ContactImportWindow::cmdClose_Click()
{
    close();
}

void ContactImportWindow::restoreGroups(const QHash<QString, QStringList> &withBook)
{
    const QPointer<ContactImportWindow> self(this);
    const GroupsStep step = addToGroups({}, withBook);
    if (!self)
        return;
    switch (step.outcome) {
    case GroupsStep::Declined:
        return;
    case GroupsStep::Failed:
        ShowMessage(this, MessageIcon::Critical, Title,
                    MessageLines({QStringLiteral("В группы ничего не внесено."), step.error}));
        return;
    case GroupsStep::Unchanged:
        ShowMessage(this, MessageIcon::Information, Title,
                    QStringLiteral("Эти контакты уже есть в адресной книге и в своих группах. Ничего не изменено."));
        return;
    case GroupsStep::Changed:
        break;
    }
    QString restored = QStringLiteral("Восстановлено участников групп: %1").arg(step.delta.members);
    if (step.delta.created > 0)
        restored += QStringLiteral(", создано групп: %1").arg(step.delta.created);
    ShowMessage(this, MessageIcon::Information, Title,
                MessageLines({QStringLiteral("Эти контакты уже есть в адресной книге, в неё ничего не добавлено."),
                              restored + QLatin1Char('.')}));
    if (self)
        close();
}

ContactImportWindow::GroupsStep ContactImportWindow::addToGroups(const QHash<QString, QStringList> &added,
                                                                 const QHash<QString, QStringList> &withBook)
{
    GroupsStep step;
    if (withBook.isEmpty())
        return step;
    // After the book: a crash between the two leaves the entries without
    // their groups, never a group of entries that are not there.
    const GroupsFile file(m_folder);
    const GroupsRead read = file.read();
    QStringList missing;
    for (auto it = withBook.cbegin(); it != withBook.cend(); ++it) {
        const bool known = std::any_of(read.groups.cbegin(), read.groups.cend(),
                                       [&it](const ContactGroup &group) { return group.name == it.key(); });
        if (!known)
            missing.append(it.key());
    }
    missing.sort();
    const QHash<QString, QStringList> *chosen = &withBook;
    bool create = false;
    if (!missing.isEmpty()) {
        QStringList quoted;
        for (const QString &name : std::as_const(missing))
            quoted.append(QStringLiteral("«%1»").arg(name));
        create = AskChoice(this, Title,
                           MessageLines({QStringLiteral("В файле есть группы, которых ещё нет: %1.")
                                             .arg(quoted.join(QStringLiteral(", "))),
                                         QStringLiteral("Создать их?")}),
                           {QStringLiteral("Да"), QStringLiteral("Нет")}, 0, 1)
            == 0;
        if (!create)
            chosen = &added;
    }
    if (chosen->isEmpty()) {
        step.outcome = GroupsStep::Declined;
        return step;
    }
    // Nothing to add is not written: a lost groups file stays lost after Нет.
    if (read.writable()) {
        step.delta = AddToGroupsDelta(read.groups, *chosen, create);
        if (step.delta.isEmpty()) {
            step.outcome = missing.isEmpty() ? GroupsStep::Unchanged : GroupsStep::Declined;
            return step;
        }
    }
    const SaveResult saved = file.addToGroups(*chosen, create);
    if (!saved) {
        step.outcome = GroupsStep::Failed;
        step.error = saved.error;
        return step;
    }
    step.outcome = GroupsStep::Changed;
    return step;
}

}  // namespace telvoro
