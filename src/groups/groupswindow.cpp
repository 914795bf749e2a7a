#include "groups/groupswindow.h"

#include "addressbook/addressbookfile.h"
#include "groups/groupmembersmodel.h"
#include "gui/announcer.h"
#include "gui/commandlabel.h"
#include "gui/dialogparts.h"
#include "gui/look.h"
#include "gui/messagebox.h"
#include "gui/rowfocuslist.h"
#include "gui/windowkeys.h"

#include <QAccessible>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>

namespace telvoro {

namespace {

constexpr int kWidth = 9000;
constexpr int kHeight = 5880;
const QString kTitle = QStringLiteral("Группы");

QString GroupLabel(const ContactGroup &group)
{
    return QStringLiteral("%1 (%2)").arg(group.name).arg(group.members.size());
}

}  // namespace

GroupsWindow::GroupsWindow(const QString &folder, QWidget *mainWindow)
    : QWidget(nullptr)
    , m_folder(folder)
    , m_file(folder)
    , m_mainWindow(mainWindow)
{
    using namespace GroupsWindowNames;
    SetUpDialogWindow(this, Window, kTitle, QStringLiteral("groups"), kWidth, kHeight);
    setFont(UiFont(8.25, true));

    groupsFrame = new FrameBox(QStringLiteral("Группы"), this);
    groupsFrame->setObjectName(QLatin1String(GroupsFrame));
    groupsFrame->setGeometry(TwipsRect(0, 120, 3300, 5280));
    groupsFrame->setFont(UiFont(8.25, true));
    lstGroups = new RowFocusList<QListWidget>(groupsFrame);
    lstGroups->setObjectName(QLatin1String(Groups));
    lstGroups->setAccessibleName(QStringLiteral("Группы"));
    lstGroups->setAccessibleDescription(QStringLiteral("Участники выбранной группы показаны справа; Delete удаляет "
                                                       "группу"));
    lstGroups->setGeometry(TwipsRect(120, 300, 3060, 3600));
    lstGroups->setFont(UiFont());
    lstGroups->setSelectionMode(QAbstractItemView::SingleSelection);
    lstGroups->setTabKeyNavigation(false);
    lstGroups->setUniformItemSizes(true);
    lbGroups = new QLabel(groupsFrame);
    lbGroups->setObjectName(QLatin1String(GroupCount));
    lbGroups->setGeometry(TwipsRect(120, 3960, 3060, 195));
    lbGroups->setFont(UiFont(8.25, true));
    SetTextColor(lbGroups, Colors::Grey);
    createCommand = MakeCommand(QStringLiteral("создать группу…"), Create, TwipsRect(120, 4260, 3060, 255), groupsFrame,
                                Colors::Navy);
    renameCommand = MakeCommand(QStringLiteral("переименовать…"), Rename, TwipsRect(120, 4575, 3060, 255), groupsFrame);
    deleteCommand = MakeCommand(QStringLiteral("удалить группу"), Delete, TwipsRect(120, 4890, 3060, 255), groupsFrame);

    membersFrame = new FrameBox(QStringLiteral("Участники группы"), this);
    membersFrame->setObjectName(QLatin1String(MembersFrame));
    membersFrame->setGeometry(TwipsRect(3360, 120, kWidth - 3420, 5280));
    membersFrame->setFont(UiFont(8.25, true));
    auto *searchCaption = MakeCaption(QStringLiteral("Поиск:"), SearchCaption, TwipsRect(120, 345, 600, 195),
                                      UiFont(8.25, true), membersFrame);
    txtSearch = MakeTextBox(Search, TwipsRect(840, 300, kWidth - 3420 - 960, 285), membersFrame);
    txtSearch->setPlaceholderText(QStringLiteral("имя или номер"));
    EnableSearchClearButton(txtSearch);
    searchCaption->setBuddy(txtSearch);
    txtSearch->setAccessibleDescription(QStringLiteral("Показывает абонентов, в имени или номере которых есть "
                                                       "набранное"));
    lstMembers = new RowFocusList<QListView>(membersFrame);
    lstMembers->setObjectName(QLatin1String(Members));
    lstMembers->setAccessibleName(QStringLiteral("Абоненты группы"));
    lstMembers->setAccessibleDescription(QStringLiteral("Пробел добавляет абонента в группу или убирает из неё"));
    lstMembers->setGeometry(TwipsRect(120, 720, kWidth - 3420 - 240, 3900));
    lstMembers->setFont(UiFont());
    lstMembers->setUniformItemSizes(true);
    lstMembers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstMembers->setTabKeyNavigation(false);
    lbMembers = new QLabel(membersFrame);
    lbMembers->setObjectName(QLatin1String(MemberCount));
    lbMembers->setGeometry(TwipsRect(120, 4680, kWidth - 3420 - 240, 195));
    lbMembers->setFont(UiFont(8.25, true));
    SetTextColor(lbMembers, Colors::Grey);
    checkAllCommand = MakeCommand(QStringLiteral("отметить все"), CheckAll, TwipsRect(120, 4980, 1500, 255),
                                  membersFrame);
    uncheckAllCommand = MakeCommand(QStringLiteral("снять все"), UncheckAll, TwipsRect(1680, 4980, 1400, 255),
                                    membersFrame);
    dropMissingCommand = MakeCommand(QStringLiteral("убрать выбывших"), DropMissing,
                                     TwipsRect(kWidth - 3420 - 120 - 2100, 4980, 2100, 255), membersFrame);
    dropMissingCommand->setToolTip(QStringLiteral("Убрать из группы номера, которых нет в адресной книге"));
    closeCommand = MakeCommand(QStringLiteral("закрыть форму"), Close, TwipsRect(kWidth - 120 - 1560, 5520, 1560, 255),
                               this);

    createCommand->setAccessKey(QChar(u'С'));
    renameCommand->setAccessKey(QChar(u'П'));
    deleteCommand->setAccessKey(QChar(u'У'));
    checkAllCommand->setAccessKey(QChar(u'О'));
    uncheckAllCommand->setAccessKey(QChar(u'Н'));
    dropMissingCommand->setAccessKey(QChar(u'Б'));
    closeCommand->setAccessKey(QChar(u'З'));
    setTabOrder(lstGroups, createCommand);
    setTabOrder(createCommand, renameCommand);
    setTabOrder(renameCommand, deleteCommand);
    setTabOrder(deleteCommand, txtSearch);
    setTabOrder(txtSearch, lstMembers);
    setTabOrder(lstMembers, checkAllCommand);
    setTabOrder(checkAllCommand, uncheckAllCommand);
    setTabOrder(uncheckAllCommand, dropMissingCommand);
    setTabOrder(dropMissingCommand, closeCommand);
    CloseOnEscape(this, closeCommand);
    SetDeleteKey(lstGroups, [this] { deleteCommand_Click(); });

    connect(lstGroups, &QListWidget::currentRowChanged, this, &GroupsWindow::lstGroups_Change);
    connect(txtSearch, &QLineEdit::textChanged, this, &GroupsWindow::txtSearch_Change);
    // Enter in the search box goes to the list.
    connect(txtSearch, &QLineEdit::returnPressed, lstMembers, [this] { lstMembers->setFocus(Qt::TabFocusReason); });
    connect(createCommand, &CommandLabel::clicked, this, &GroupsWindow::createCommand_Click);
    connect(renameCommand, &CommandLabel::clicked, this, &GroupsWindow::renameCommand_Click);
    connect(deleteCommand, &CommandLabel::clicked, this, &GroupsWindow::deleteCommand_Click);
    connect(checkAllCommand, &CommandLabel::clicked, this, [this] { checkAllCommand_Click(true); });
    connect(uncheckAllCommand, &CommandLabel::clicked, this, [this] { checkAllCommand_Click(false); });
    connect(dropMissingCommand, &CommandLabel::clicked, this, &GroupsWindow::dropMissingCommand_Click);
    connect(closeCommand, &CommandLabel::clicked, this, &GroupsWindow::closeCommand_Click);
    lstGroups->setFocus();
}

GroupsWindow::~GroupsWindow() = default;

QInputDialog *GroupsWindow::nameDialog() const
{
    return m_nameDialog;
}

bool GroupsWindow::Form_Load()
{
    QPointer<GroupsWindow> self(this);
    const AddressBookReadResult book = ReadAddressBook(m_folder);
    if (book.status != AddressBookReadResult::Ok && book.status != AddressBookReadResult::Missing)
        ShowMessage(this, MessageIcon::Critical, kTitle,
                    MessageLines({QStringLiteral("Адресную книгу не удалось прочитать: участники показаны одними "
                                                 "номерами."),
                                  book.error}));
    if (!self)
        return false;
    m_members = new GroupMembersModel(book.book, this);
    lstMembers->setModel(m_members);
    // Queued: the save reads the group anew and resets the model, which
    // must not happen inside its own setData().
    connect(m_members, &GroupMembersModel::membersChanged, this, &GroupsWindow::memberToggled, Qt::QueuedConnection);
    connect(m_members, &QAbstractItemModel::modelReset, this, &GroupsWindow::updateCounts);
    reload(QString(), 0);
    return self;
}

void GroupsWindow::reload(const QString &select, int fallback)
{
    const GroupsRead read = m_file.read();
    m_groups = read.groups;
    m_readOnly = read.writable() ? QString() : read.error;
    const QSignalBlocker blocker(lstGroups);
    lstGroups->clear();
    int chosen = -1;
    for (int row = 0; row < m_groups.size(); ++row) {
        auto *item = new QListWidgetItem(GroupLabel(m_groups.at(row)), lstGroups);
        item->setData(Qt::AccessibleDescriptionRole,
                      QStringLiteral("Участников: %1").arg(m_groups.at(row).members.size()));
        if (chosen < 0 && !select.isEmpty() && m_groups.at(row).name == select)
            chosen = row;
    }
    if (chosen < 0 && !m_groups.isEmpty())
        chosen = std::clamp(fallback, 0, int(m_groups.size()) - 1);
    lstGroups->setCurrentRow(chosen);
    lstGroups_Change();
    if (read.status == GroupsRead::Unreadable || !m_readOnly.isEmpty())
        ShowMessage(this, MessageIcon::Critical, kTitle,
                    read.status == GroupsRead::Unreadable
                        ? MessageLines({QStringLiteral("Группы не удалось прочитать."), read.error})
                        : m_readOnly);
}

QString GroupsWindow::currentName() const
{
    const int row = lstGroups->currentRow();
    return row >= 0 && row < m_groups.size() ? m_groups.at(row).name : QString();
}

void GroupsWindow::lstGroups_Change()
{
    if (!m_members)
        return;
    const int row = lstGroups->currentRow();
    const bool any = row >= 0 && row < m_groups.size();
    const QStringList members = any ? m_groups.at(row).members : QStringList();
    if (!m_ticked || !any || !m_members->updateMembers(members))
        m_members->setMembers(members, any);
    membersFrame->setTitle(any ? QStringLiteral("Участники группы «%1»").arg(m_groups.at(row).name)
                               : QStringLiteral("Участники группы"));
    lstMembers->setAccessibleName(any ? QStringLiteral("Абоненты группы «%1»").arg(m_groups.at(row).name)
                                      : QStringLiteral("Абоненты группы"));
    if (m_members->rowCount() > 0 && !lstMembers->currentIndex().isValid())
        lstMembers->setCurrentIndex(m_members->index(std::clamp(m_memberRow, 0, m_members->rowCount() - 1)));
    updateCounts();
}

void GroupsWindow::updateCounts()
{
    lbGroups->setText(QStringLiteral("Групп: %1 из %2").arg(m_groups.size()).arg(MaxGroups));
    if (!m_members)
        return;
    QString text =
        QStringLiteral("Показано: %1, в группе: %2").arg(m_members->rowCount()).arg(m_members->memberCount());
    if (m_members->missingCount() > 0)
        text += QStringLiteral(", нет в адресной книге: %1").arg(m_members->missingCount());
    lbMembers->setText(text);
}

void GroupsWindow::txtSearch_Change()
{
    m_members->setFilter(txtSearch->text());
    if (m_members->rowCount() > 0)
        lstMembers->setCurrentIndex(m_members->index(0));
    updateCounts();
}

bool GroupsWindow::refuseWhenReadOnly()
{
    if (m_readOnly.isEmpty())
        return false;
    ShowMessage(this, MessageIcon::Critical, kTitle, m_readOnly);
    return true;
}

void GroupsWindow::showSaveError(const QString &what, const SaveResult &saved)
{
    ShowMessage(this, MessageIcon::Critical, kTitle, MessageLines({what, saved.error}));
}

void GroupsWindow::askName(const QString &title, const QString &start, std::function<void(const QString &)> then)
{
    m_nameDialog = AskName(this, GroupsWindowNames::NameDialog, title, QStringLiteral("Название группы:"), start,
                           lstGroups, std::move(then));
}

void GroupsWindow::createCommand_Click()
{
    if (m_nameDialog || refuseWhenReadOnly())
        return;
    askName(QStringLiteral("Новая группа"), QString(), [this](const QString &name) {
        const SaveResult saved = m_file.create(name);
        if (!saved)
            showSaveError(QStringLiteral("Группа не создана."), saved);
        reload(saved ? name : currentName(), lstGroups->currentRow());
    });
}

void GroupsWindow::renameCommand_Click()
{
    if (m_nameDialog || refuseWhenReadOnly())
        return;
    const QString old = currentName();
    if (old.isEmpty()) {
        ShowMessage(this, MessageIcon::Critical, kTitle, QStringLiteral("Выберите группу."));
        return;
    }
    askName(QStringLiteral("Переименовать группу"), old, [this, old](const QString &name) {
        const SaveResult saved = m_file.rename(old, name);
        if (!saved)
            showSaveError(QStringLiteral("Группа не переименована."), saved);
        reload(saved ? name : old, lstGroups->currentRow());
    });
}

void GroupsWindow::deleteCommand_Click()
{
    if (m_nameDialog || refuseWhenReadOnly())
        return;
    const QString name = currentName();
    if (name.isEmpty()) {
        ShowMessage(this, MessageIcon::Critical, kTitle, QStringLiteral("Выберите группу."));
        return;
    }
    if (!AskQuestion(this, kTitle,
                     MessageLines({QStringLiteral("Удалить группу «%1»?").arg(name),
                                   QStringLiteral("Абоненты останутся в адресной книге.")})))
        return;
    const int row = lstGroups->currentRow();
    const SaveResult removed = m_file.remove(name);
    if (!removed)
        showSaveError(QStringLiteral("Группа не удалена."), removed);
    reload(QString(), row);
}

void GroupsWindow::memberToggled(const QStringList &add, const QStringList &drop)
{
    const QString name = currentName();
    if (name.isEmpty() || refuseWhenReadOnly())
        return;
    const SaveResult saved = m_file.changeMembers(name, add, drop);
    if (!saved)
        showSaveError(QStringLiteral("Группа не изменена."), saved);
    // Straight back to the row the user ticked (or the one after a member
    // that left the list with its tick): by way of the first row, a reader
    // heard the list move there and back.
    const QModelIndex current = lstMembers->currentIndex();
    const QString key = m_members->keyAt(current.row());
    m_memberRow = current.isValid() ? current.row() : 0;
    m_ticked = true;
    reload(name, lstGroups->currentRow());
    m_ticked = false;
    m_memberRow = 0;
    // The rows stayed and the tick alone changed. Qt 6.4 does not say so
    // by itself, and Orca 43 speaks no list item's tick as it changes: it
    // hears the announcement.
    const QModelIndex now = lstMembers->currentIndex();
    if (lstMembers->hasFocus() && now == current && !key.isEmpty() && m_members->keyAt(now.row()) == key) {
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent event(lstMembers, changed);
            event.setChild(now.row());
            QAccessible::updateAccessibility(&event);
        }
        Announce(lstMembers, now.data(Qt::AccessibleDescriptionRole).toString());
    }
}

void GroupsWindow::checkAllCommand_Click(bool on)
{
    if (currentName().isEmpty()) {
        ShowMessage(this, MessageIcon::Critical, kTitle, QStringLiteral("Выберите группу."));
        return;
    }
    const QStringList keys = m_members->shownKeys(!on);
    if (keys.isEmpty())
        return;
    memberToggled(on ? keys : QStringList(), on ? QStringList() : keys);
}

void GroupsWindow::dropMissingCommand_Click()
{
    const QString name = currentName();
    if (name.isEmpty() || m_members->missingCount() == 0) {
        ShowMessage(this, MessageIcon::Information, kTitle,
                    QStringLiteral("В группе нет номеров, которых нет в адресной книге."));
        return;
    }
    if (!AskQuestion(this, kTitle,
                     QStringLiteral("Убрать из группы «%1» номера, которых нет в адресной книге (%2)?")
                         .arg(name)
                         .arg(m_members->missingCount())))
        return;
    memberToggled({}, m_members->missing());
}

void GroupsWindow::closeCommand_Click()
{
    close();
}

}  // namespace telvoro
