// The groups window through the real main window, and the mailing window's
// "из группы…".

#include "appfixture.h"

#include "addressbook/addressbookfile.h"
#include "app/dialogs.h"
#include "app/form1.h"
#include "contacts/contactimportwindow.h"
#include "contacts/contacttransfer.h"
#include "core/applicationfolder.h"
#include "groups/groupmembersmodel.h"
#include "groups/groupsfile.h"
#include "groups/groupswindow.h"
#include "gui/commandlabel.h"
#include "gui/fixedrowgrid.h"
#include "mailing/grouppicker.h"
#include "mailing/mailingmodel.h"
#include "mailing/mailingwindow.h"
#include "support/testfiles.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QtTest>

// Drives the contact groups feature through the real main window: the groups window, the mailing
// window's group picker, and CSV import with its groups column. A test lays out whatever files it
// needs in a scratch data folder, calls start(), triggers a menu action or an import, then acts by
// clicks, keys and direct edits of widgets. Results are checked in two places, the text the
// widgets show and the groups file read anew from disk. Message boxes and yes/no questions are
// recorded by the fixture, and the tests set the answer beforehand. Groups keep bare numbers while
// the book keeps them as typed, so expectations often pair two spellings of one number.
Q_DECLARE_METATYPE(telvoro::ContactGroup)

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace telvoro {

namespace {

// The three phones are spelled differently on purpose: groups store them bare, so "+7 (900)
// 111-22-33" is expected there as "+79001112233". Tests also rely on this order, as rows 0, 1 and
// 2 of the members list, and on the second entry having no surname.
const QList<AddressBookEntry> kBook = {
    {u"Иван"_s, u"Петров"_s, u"+7 (900) 111-22-33"_s, QString()},
    {u"Мария"_s, QString(), u"+79004445566"_s, QString()},
    {u"Пётр"_s, u"Сидоров"_s, u"+7 900 777 88 99"_s, QString()},
};

}  // namespace

// QObject has to stay the first base, since moc accepts it only there. The fixture base supplies
// the folder, the form, the server and the recorded boxes.
class TestGroupsWindow : public QObject, public MainWindowFixture
{
    Q_OBJECT

private slots:
    // Qt Test treats init and cleanup as hooks around each test function and each data row, not as
    // tests. A slot ending in _data feeds the slot of the same name without the suffix, so the two
    // must be renamed together.
    void init();
    void cleanup();
    void opensOneCopy();
    void createRenameDelete();
    void membersTickedAndSaved();
    void tickKeepsTheListWhereItWas();
    void membersThatLeftTheBook();
    void aTickKeepsTheRow();
    void keyboardAlone();
    void mailingFromAGroup();
    void importOffersToCreateGroups_data();
    void importOffersToCreateGroups();
    void importOfItsOwnExportRestoresGroups_data();
    void importOfItsOwnExportRestoresGroups();
    void importOfRowsInTheBookThatChangeNothing_data();
    void importOfRowsInTheBookThatChangeNothing();
    void importOfRowsInTheBookPastTheLimits_data();
    void importOfRowsInTheBookPastTheLimits();

private:
    void start();
    using Choices = QList<QPair<MessageBoxRecord, QStringList>>;
    // Opens the preview of path, presses "Добавить" and answers every choice
    // with answer; the choices asked come back.
    Choices importAndAdd(const QString &path, int answer);
    QString m_countLine;  // the preview's, as importAndAdd found it
    QString bookPath() const { return DataFilePath(m_dir->path(), AddressBookFileName); }
    QString groupsPath() const { return GroupsFile(m_dir->path()).path(); }
    // Takes the list by value and sorts that copy. An import may create groups in another order
    // than the lost file had, so comparing two results of byName leaves order out of it.
    static QList<ContactGroup> byName(QList<ContactGroup> groups)
    {
        std::sort(groups.begin(), groups.end(),
                  [](const ContactGroup &a, const ContactGroup &b) { return a.name < b.name; });
        return groups;
    }
    GroupsWindow *openGroups();
    // Both the object name and the type must match; otherwise findChild gives null, and callers
    // use the result at once.
    template<class T>
    static T *child(QWidget *window, const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    // Answers the name box that the command opened.
    bool answerName(GroupsWindow *window, const QString &title, const QString &name);
    // Reads the file on each call, so a comparison tells what was really saved and not what the
    // window holds in memory.
    QList<ContactGroup> stored() const { return GroupsFile(m_dir->path()).read().groups; }
    // Returns nothing because QVERIFY leaves its function by a plain return. Call it before
    // start() when the window should find these groups on opening.
    void writeGroups(const QList<ContactGroup> &groups)
    {
        QVERIFY(WriteBytes(GroupsFile(m_dir->path()).path(), FormatGroups(groups)));
    }
    // Turns the list into comparable text, one string per row: a ticked member gives "[x] Мария —
    // +79004445566", an unticked one starts with "[ ] ".
    QStringList shownMembers(GroupsWindow *window) const
    {
        QStringList out;
        GroupMembersModel *model = window->membersModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            out << QStringLiteral("%1%2").arg(index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? "[x] " : "[ ] ",
                                              index.data().toString());
        }
        return out;
    }
};

// Prepares the folder and the book but does not open the main window: several tests must first
// write a groups file or more contacts, and then call start() themselves.
void TestGroupsWindow::init()
{
    QVERIFY(prepare());
    m_server->setPage("/content.html", "<html><body>info</body></html>");
    QVERIFY(AppendAddressBookEntries(m_dir->path(), kBook));
    recordBoxes();
}

// Runs after a failed check too, so one broken test does not leave its window to the next.
void TestGroupsWindow::cleanup()
{
    stop();
}

void TestGroupsWindow::start()
{
    Form1Options options = formOptions();
    options.gateway.timeout = 5s;
    if (!openForm(options))
        qWarning("main window not exposed");
    // Boxes raised while the main window was opening are forgotten, so that a test counting
    // m_boxes sees only those its own steps caused.
    m_boxes.clear();
}

// Goes the user's way, through the menu action, and gives null when the action is absent or its
// shortcut is not Ctrl+G. A second call while the window is open is expected to give the same
// pointer.
GroupsWindow *TestGroupsWindow::openGroups()
{
    QAction *action = m_form->findChild<QAction *>("mGroups");
    if (!action || action->shortcut() != QKeySequence(Qt::CTRL | Qt::Key_G))
        return nullptr;
    // trigger() runs the connected slots before it returns, so the window can be asked for on the
    // next line.
    action->trigger();
    GroupsWindow *window = m_form->dialogs()->groupsWindow();
    if (window && !QTest::qWaitForWindowExposed(window))
        qWarning("groups window not exposed");
    return window;
}

// The name box does not block: the command's click has already returned and the box is fetched
// from the window. A wrong title or parent gives false, which keeps "new group" and "rename" from
// being mistaken for each other.
bool TestGroupsWindow::answerName(GroupsWindow *window, const QString &title, const QString &name)
{
    QInputDialog *ask = window->nameDialog();
    if (!ask || ask->windowTitle() != title || ask->parentWidget() != window)
        return false;
    ask->setTextValue(name);
    QTest::keyClick(ask->findChild<QLineEdit *>(), Qt::Key_Return);
    // The box is gone only once the window lets go of it, so the caller may check the file after
    // this wait.
    return QTest::qWaitFor([&] { return !window->nameDialog(); }, 5000);
}

void TestGroupsWindow::opensOneCopy()
{
    start();
    GroupsWindow *window = openGroups();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), u"Группы"_s);
    // Without a parent it is a top-level window of its own and is not kept above the main one.
    QVERIFY(!window->parentWidget());
    QCOMPARE(openGroups(), window);
    QCOMPARE(child<QLabel>(window, GroupsWindowNames::GroupCount)->text(), u"Групп: 0 из 1000"_s);
    // No group: the book is listed, nothing can be ticked.
    QCOMPARE(window->membersModel()->rowCount(), 3);
    QVERIFY(!(window->membersModel()->flags(window->membersModel()->index(0)) & Qt::ItemIsUserCheckable));
    QVERIFY(m_boxes.isEmpty());
}

void TestGroupsWindow::createRenameDelete()
{
    start();
    GroupsWindow *window = openGroups();
    QVERIFY(window);
    child<CommandLabel>(window, GroupsWindowNames::Create)->click();
    // The spaces around the name are trimmed before saving while the inner one stays: " Родители
    // 5А " is stored as "Родители 5А".
    QVERIFY(answerName(window, u"Новая группа"_s, u" Родители 5А "_s));
    child<CommandLabel>(window, GroupsWindowNames::Create)->click();
    QVERIFY(answerName(window, u"Новая группа"_s, u"Постоянные"_s));
    QCOMPARE(stored(), (QList<ContactGroup>{{u"Родители 5А"_s, {}}, {u"Постоянные"_s, {}}}));
    auto *list = child<QListWidget>(window, GroupsWindowNames::Groups);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->currentItem()->text(), u"Постоянные (0)"_s);  // the new one is chosen

    // A taken name: a box, nothing changed.
    child<CommandLabel>(window, GroupsWindowNames::Create)->click();
    QVERIFY(answerName(window, u"Новая группа"_s, u"Постоянные"_s));
    // Exactly one box since start(), so this also shows that the two successful creations above
    // raised none.
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.first().text.contains(u"уже есть"_s), qPrintable(m_boxes.first().text));
    QCOMPARE(stored().size(), 2);

    child<CommandLabel>(window, GroupsWindowNames::Rename)->click();
    // The refused name left the selection alone: the rename box opens with the name of the group
    // still chosen, ready to edit.
    QCOMPARE(window->nameDialog()->textValue(), u"Постоянные"_s);
    QVERIFY(answerName(window, u"Переименовать группу"_s, u"Клиенты"_s));
    QCOMPARE(stored().last().name, u"Клиенты"_s);

    // Deleting must ask first. The Delete key is tried with a "no", which leaves both groups, then
    // the command with a "yes", so both ways in are covered.
    m_answer = false;
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(m_questions.size(), 1);
    QVERIFY2(m_questions.first().text.contains(u"«Клиенты»"_s), qPrintable(m_questions.first().text));
    QCOMPARE(stored().size(), 2);
    m_answer = true;
    child<CommandLabel>(window, GroupsWindowNames::Delete)->click();
    QCOMPARE(stored(), (QList<ContactGroup>{{u"Родители 5А"_s, {}}}));
    QCOMPARE(list->count(), 1);
    // The book is never written for a group.
    QCOMPARE(ReadAddressBook(m_dir->path()).book.toList(), kBook);
}

void TestGroupsWindow::membersTickedAndSaved()
{
    writeGroups({{u"г"_s, {}}});
    start();
    GroupsWindow *window = openGroups();
    QVERIFY(window);
    auto *members = child<QListView>(window, GroupsWindowNames::Members);
    members->setFocus();
    members->setCurrentIndex(window->membersModel()->index(1));
    QTest::keyClick(members, Qt::Key_Space);
    // Polls the file, so the test does not depend on the save being finished inside the key press.
    // The number is stored bare.
    QTRY_COMPARE(stored().first().members, QStringList{u"+79004445566"_s});
    QCOMPARE(shownMembers(window),
             (QStringList{u"[ ] Иван Петров — +7 (900) 111-22-33"_s, u"[x] Мария — +79004445566"_s,
                          u"[ ] Пётр Сидоров — +7 900 777 88 99"_s}));
    QCOMPARE(members->currentIndex().row(), 1);
    QCOMPARE(child<QListWidget>(window, GroupsWindowNames::Groups)->currentItem()->text(), u"г (1)"_s);

    // Another copy adds a member meanwhile: this window's next tick keeps it.
    QVERIFY(GroupsFile(m_dir->path()).changeMembers(u"г"_s, {u"7333"_s}, {}).ok());
    // The search ignores case, so "петр" finds Петров. It does not find Пётр, whose ё is another
    // letter, which is why a single row is left.
    child<QLineEdit>(window, GroupsWindowNames::Search)->setText(u"петр"_s);
    QCOMPARE(window->membersModel()->rowCount(), 1);
    child<CommandLabel>(window, GroupsWindowNames::CheckAll)->click();
    // "Check all" reaches only the rows the search left: Иван is appended, Сидоров stays out, and
    // 7333, hidden by the filter, is kept.
    QCOMPARE(stored().first().members, (QStringList{u"+79004445566"_s, u"7333"_s, u"+79001112233"_s}));
    child<QLineEdit>(window, GroupsWindowNames::Search)->clear();
    // With the search cleared every member has a row again, 7333 included though the book lacks
    // it, so unticking all empties the group.
    child<CommandLabel>(window, GroupsWindowNames::UncheckAll)->click();
    QCOMPARE(stored().first().members, QStringList());
    QVERIFY(m_boxes.isEmpty());
}

// A tick saves the group and reads it anew: the list stays scrolled where
// the user ticked, so the next click lands on the row under the mouse.
void TestGroupsWindow::tickKeepsTheListWhereItWas()
{
    QList<AddressBookEntry> more;
    // Forty contacts on top of the three in kBook make the list taller than its view. The index is
    // padded to two digits, so the last one, 39, has the phone "+7 900 000-00-39", stored as
    // +79000000039.
    for (int i = 0; i < 40; ++i)
        more.append({u"Абонент %1"_s.arg(i), QString(), u"+7 900 000-00-%1"_s.arg(i, 2, 10, QChar(u'0')), QString()});
    QVERIFY(AppendAddressBookEntries(m_dir->path(), more));
    writeGroups({{u"г"_s, {}}});
    start();
    GroupsWindow *window = openGroups();
    QVERIFY(window);
    auto *members = child<QListView>(window, GroupsWindowNames::Members);
    QScrollBar *bar = members->verticalScrollBar();
    // Without something to scroll, the checks below would pass whatever the window did.
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();
    const QModelIndex last = window->membersModel()->index(window->membersModel()->rowCount() - 1);
    QVERIFY(members->viewport()->rect().contains(members->visualRect(last)));

    // A click on the row's check box, as the mouse gives it.
    QStyleOptionViewItem option;
    option.initFrom(members);
    option.rect = members->visualRect(last);
    // The style gives a usable rectangle for the check box only if the option says there is one.
    // The click has to land inside it, as a click elsewhere on the row selects without ticking.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = members->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, members);
    QTest::mouseClick(members->viewport(), Qt::LeftButton, {}, box.center());
    QTRY_COMPARE(stored().first().members, QStringList{u"+79000000039"_s});
    QCOMPARE(bar->value(), scrolled);
    // A new index is taken by row number, because the one held from before the click may no longer
    // belong to the model if it was refilled.
    QVERIFY(members->viewport()->rect().contains(members->visualRect(window->membersModel()->index(last.row()))));
    QCOMPARE(window->membersModel()->index(last.row()).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

void TestGroupsWindow::membersThatLeftTheBook()
{
    writeGroups({{u"г"_s, {u"+79001112233"_s, u"+79990000000"_s}}});
    start();
    GroupsWindow *window = openGroups();
    QVERIFY(window);
    // Book contacts come first in the book's order, whether ticked or not. A member the book lacks
    // follows them, shown by its bare number and ticked.
    QCOMPARE(shownMembers(window),
             (QStringList{u"[x] Иван Петров — +7 (900) 111-22-33"_s, u"[ ] Мария — +79004445566"_s,
                          u"[ ] Пётр Сидоров — +7 900 777 88 99"_s, u"[x] +79990000000 — нет в адресной книге"_s}));
    GroupMembersModel *model = window->membersModel();
    // A colour of its own is given just to the row whose contact is gone; an ordinary row returns
    // no value and keeps the view's default.
    QVERIFY(model->index(3).data(Qt::ForegroundRole).isValid());
    QVERIFY(!model->index(0).data(Qt::ForegroundRole).isValid());
    // The counts overlap: four rows are three contacts and one stray number, and that number is
    // counted again in "в группе: 2", beside Иван.
    QCOMPARE(child<QLabel>(window, GroupsWindowNames::MemberCount)->text(),
             u"Показано: 4, в группе: 2, нет в адресной книге: 1"_s);
    // Dropped only when the user says so.
    m_answer = false;
    child<CommandLabel>(window, GroupsWindowNames::DropMissing)->click();
    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(stored().first().members.size(), 2);
    m_answer = true;
    child<CommandLabel>(window, GroupsWindowNames::DropMissing)->click();
    // The command removes the stray number only; Иван, who is in the book, remains a member.
    QCOMPARE(stored().first().members, QStringList{u"+79001112233"_s});
    QCOMPARE(model->rowCount(), 3);
}

// A tick by Space changes that row alone: the list keeps its rows and the
// user's place (a reader followed the list when it was filled anew), and
// the row says whether it is in the group. A member that left the book and
// is unticked leaves the list: the place goes to the row before it, not to
// the top.
void TestGroupsWindow::aTickKeepsTheRow()
{
    writeGroups({{u"г"_s, {u"+79001112233"_s, u"+79990000000"_s}}});
    start();
    GroupsWindow *window = openGroups();
    QVERIFY(window);
    auto *members = child<QListView>(window, GroupsWindowNames::Members);
    GroupMembersModel *model = window->membersModel();
    members->setFocus();
    // The key press below is meant for the list, so wait until it really has the focus.
    QTRY_COMPARE(QApplication::focusWidget(), members);
    members->setCurrentIndex(model->index(1));
    QCOMPARE(model->index(1).data(Qt::AccessibleDescriptionRole).toString(), u"не в группе"_s);
    // A reset would make a screen reader start over and would lose the current row, so the tick
    // has to arrive as a change to one row. The count is read before the second half, where a row
    // is removed.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QTest::keyClick(members, Qt::Key_Space);
    QTRY_COMPARE(stored().first().members.size(), 3);
    QTRY_COMPARE(model->index(1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model->index(1).data(Qt::AccessibleDescriptionRole).toString(), u"в группе"_s);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(members->currentIndex().row(), 1);

    // Row 3 is the member without a contact. Unticking it leaves rows 0 to 2, and the current row
    // is expected to become 2, the one before it.
    members->setCurrentIndex(model->index(3));
    QCOMPARE(model->index(3).data().toString(), u"+79990000000 — нет в адресной книге"_s);
    QTest::keyClick(members, Qt::Key_Space);
    QTRY_COMPARE(model->rowCount(), 3);
    QCOMPARE(stored().first().members, (QStringList{u"+79001112233"_s, u"+79004445566"_s}));
    QCOMPARE(members->currentIndex().row(), 2);
    QVERIFY(m_boxes.isEmpty());
}

void TestGroupsWindow::keyboardAlone()
{
    writeGroups({{u"г"_s, {}}});
    start();
    GroupsWindow *window = openGroups();
    QVERIFY(window);
    QTRY_COMPARE(QApplication::focusWidget(), child<QWidget>(window, GroupsWindowNames::Groups));
    QStringList order;
    // Ten presses for ten names: the last entry is lstGroups, where the focus began, so the Tab
    // order is shown to close into a ring. Each key goes to whichever widget has the focus at that
    // moment.
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order,
             (QStringList{"createCommand", "renameCommand", "deleteCommand", "txtSearch", "lstMembers",
                          "checkAllCommand", "uncheckAllCommand", "dropMissingCommand", "closeCommand", "lstGroups"}));
    // The buddy link is what lets the caption's mnemonic move the focus to the search field.
    QCOMPARE(child<QLabel>(window, GroupsWindowNames::SearchCaption)->buddy(),
             child<QWidget>(window, GroupsWindowNames::Search));
    QCOMPARE(child<QWidget>(window, GroupsWindowNames::Members)->accessibleName(), u"Абоненты группы «г»"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!window->isVisible());
}

void TestGroupsWindow::mailingFromAGroup()
{
    writeGroups({{u"пустая"_s, {}}, {u"г"_s, {u"+79004445566"_s, u"+79001112233"_s, u"+79990000000"_s}}});
    start();
    m_form->findChild<QAction *>("mMailing")->trigger();
    MailingWindow *window = m_form->dialogs()->mailingWindow();
    QVERIFY(window);
    // Added in a spelling unlike the group's +79004445566, so that the merge has to compare
    // numbers and not text.
    window->addRecipients({{u"Мария"_s, u"+7 900 444 55 66"_s}});
    child<CommandLabel>(window, "addGroupCommand")->click();
    GroupPicker *picker = window->groupPicker();
    QVERIFY(picker);
    QCOMPARE(picker->windowTitle(), u"Выбор группы"_s);
    QCOMPARE(picker->parentWidget(), window);
    auto *list = child<QListWidget>(picker, GroupPickerNames::Groups);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), u"г (3)"_s);
    list->setFocus();
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!window->groupPicker());
    // Merged as any rows: Мария is there already; the one that left the
    // book by its number.
    QAbstractItemModel *model = child<FixedRowGrid>(window, "grdRecipients")->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, MailingModel::NameColumn).data().toString() + u" | "_s
                + model->index(row, MailingModel::PhoneColumn).data().toString();
    // The row that was there first keeps its own spelling, Иван comes with the name and phone of
    // the book, and the number without a contact has an empty name.
    QCOMPARE(rows,
             (QStringList{u"Мария | +7 900 444 55 66"_s, u"Иван Петров | +7 (900) 111-22-33"_s, u" | +79990000000"_s}));
    // One recipient added by hand and three from the group make four; the shared number is merged,
    // leaving three.
    QCOMPARE(child<QLabel>(window, "lbRecipients")->text(), u"Получателей: 3. Повторяющихся номеров объединено: 1."_s);
}

void TestGroupsWindow::importOffersToCreateGroups_data()
{
    QTest::addColumn<QByteArray>("file");
    // An index into the buttons offered: 0 is "Да" and 1 is "Нет", as the test checks.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QList<ContactGroup>>("groups");
    QTest::addColumn<int>("added");
    // Several groups in one cell are separated by semicolons. The phone "7333-1" reaches the group
    // as 73331.
    const QByteArray fresh = u"Имя,Телефон,Группы\r\nАнна,7333-1,Родители;Новая\r\nБорис,7333-2,Соседи\r\n"_s.toUtf8();
    QTest::newRow("Да") << fresh << 0 << u"«Новая», «Соседи»"_s
                        << QList<ContactGroup>{{u"Родители"_s, {u"+79001112233"_s, u"73331"_s}},
                                               {u"Новая"_s, {u"73331"_s}},
                                               {u"Соседи"_s, {u"73332"_s}}}
                        << 2;
    QTest::newRow("Нет") << fresh << 1 << u"«Новая», «Соседи»"_s
                         << QList<ContactGroup>{{u"Родители"_s, {u"+79001112233"_s, u"73331"_s}}} << 2;
    // Rows already in the book beside a new one: only the new one is added,
    // all of them go into their groups.
    const QByteArray mixed = u"Имя,Телефон,Группы\r\n"
                             u"Иван,+7 (900) 111-22-33,Родители;Друзья\r\n"
                             u"Мария,+79004445566,Родители\r\n"
                             u"Анна,7333-1,Родители;Друзья\r\n"_s.toUtf8();
    QTest::newRow("rows in the book, Да")
        << mixed << 0 << u"«Друзья»"_s
        << QList<ContactGroup>{{u"Родители"_s, {u"+79001112233"_s, u"+79004445566"_s, u"73331"_s}},
                               {u"Друзья"_s, {u"+79001112233"_s, u"73331"_s}}}
        << 1;
    // Нет: the added row goes into the group that is there, as it always
    // did; the rows already in the book change nothing.
    QTest::newRow("rows in the book, Нет")
        << mixed << 1 << u"«Друзья»"_s << QList<ContactGroup>{{u"Родители"_s, {u"+79001112233"_s, u"73331"_s}}} << 1;
}

// A CSV with a "Группы" column: the members go into the groups that are
// there, and the missing ones are made when the user says so.
void TestGroupsWindow::importOffersToCreateGroups()
{
    QFETCH(QByteArray, file);
    QFETCH(int, answer);
    QFETCH(QString, missing);
    QFETCH(QList<ContactGroup>, groups);
    QFETCH(int, added);
    writeGroups({{u"Родители"_s, {u"+79001112233"_s}}});
    const QString path = m_dir->filePath(u"in.csv"_s);
    QVERIFY(WriteBytes(path, file));
    start();
    const Choices choices = importAndAdd(path, answer);
    QCOMPARE(choices.size(), 1);
    QCOMPARE(choices.first().second, (QStringList{u"Да"_s, u"Нет"_s}));
    QCOMPARE(choices.first().first.text, u"В файле есть группы, которых ещё нет: %1.\r\nСоздать их?"_s.arg(missing));
    QCOMPARE(stored(), groups);
    QCOMPARE(ReadAddressBook(m_dir->path()).book.size(), kBook.size() + added);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, u"В адресную книгу добавлено контактов: %1."_s.arg(added));
}

// Returns every choice asked on the way; the caller then reads m_boxes and m_countLine for the
// rest. If no preview appears in ten seconds the list comes back as it is and m_countLine is not
// updated.
TestGroupsWindow::Choices TestGroupsWindow::importAndAdd(const QString &path, int answer)
{
    Choices choices;
    // The handler refers to locals of this function, so it must be taken off on both ways out;
    // left in place, it would be called with dead references.
    SetChoiceHandler([&](const MessageBoxRecord &box, const QStringList &buttons) {
        choices.append({box, buttons});
        return answer;
    });
    m_form->dialogs()->importFrom(path);
    // The file is read off the window's thread.
    if (!QTest::qWaitFor([this] { return m_form->dialogs()->importWindow() != nullptr; }, 10000)) {
        SetChoiceHandler({});
        return choices;
    }
    ContactImportWindow *window = m_form->dialogs()->importWindow();
    // Read before the click, because a successful import closes the preview. Clearing the boxes
    // next leaves only those that adding raises.
    m_countLine = child<QLabel>(window, ContactImportWindowNames::Count)->text();
    m_boxes.clear();
    child<CommandLabel>(window, "cmdAdd")->click();
    SetChoiceHandler({});
    return choices;
}

void TestGroupsWindow::importOfItsOwnExportRestoresGroups_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("Да") << 0;
    QTest::newRow("Нет") << 1;
}

// The program's own CSV export read back after the groups file was lost:
// every row is already in the book, so nothing is added to it, but the
// "Группы" column gives the groups and their members back.
void TestGroupsWindow::importOfItsOwnExportRestoresGroups()
{
    QFETCH(int, answer);
    writeGroups({{u"Родители"_s, {u"+79001112233"_s, u"+79007778899"_s}}, {u"Друзья"_s, {u"+79004445566"_s}}});
    const QList<ContactGroup> before = stored();
    const QString path = m_dir->filePath(u"book.csv"_s);
    // The export must come before the groups file is removed, for the group names in its last
    // column are taken from there.
    ExportContacts(m_dir->path(), path);
    QVERIFY(ReadBytes(path).contains(u",Группы\r\n"_s.toUtf8()));
    const QByteArray book = ReadBytes(bookPath());
    QVERIFY(QFile::remove(groupsPath()));
    start();

    const Choices choices = importAndAdd(path, answer);
    // The preview says what it always said of rows all in the book.
    QCOMPARE(m_countLine, u"будет добавлено 0, пропущено 3"_s);
    QCOMPARE(choices.size(), 1);
    QCOMPARE(choices.first().second, (QStringList{u"Да"_s, u"Нет"_s}));
    QCOMPARE(choices.first().first.text,
             u"В файле есть группы, которых ещё нет: «Друзья», «Родители».\r\nСоздать их?"_s);
    // Holds for both answers: restoring groups must not touch a byte of the address book.
    QCOMPARE(ReadBytes(bookPath()), book);
    if (answer == 0) {
        QCOMPARE(byName(stored()), byName(before));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().icon, MessageIcon::Information);
        // Three members are two in Родители and one in Друзья. The box counts places in groups,
        // not contacts added.
        QCOMPARE(m_boxes.first().text,
                 u"Эти контакты уже есть в адресной книге, в неё ничего не добавлено.\r\n"
                 u"Восстановлено участников групп: 3, создано групп: 2."_s);
        QTRY_VERIFY(!m_form->dialogs()->importWindow());
    } else {
        // Refusing creates no groups file at all, shows no box and leaves the preview open.
        QVERIFY(!QFile::exists(groupsPath()));
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(m_form->dialogs()->importWindow());
    }
}

void TestGroupsWindow::importOfRowsInTheBookThatChangeNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("box");
    // Without the column the import is what it always was.
    QTest::newRow("no column") << u"Имя,Телефон\r\nИван,+7 (900) 111-22-33\r\nМария,+79004445566\r\n"_s.toUtf8()
                               << u"Не отмечено ни одного контакта. Ничего не добавлено."_s;
    QTest::newRow("empty column")
        << u"Имя,Телефон,Группы\r\nИван,+7 (900) 111-22-33,\r\nМария,+79004445566,\r\n"_s.toUtf8()
        << u"Не отмечено ни одного контакта. Ничего не добавлено."_s;
    // The groups are all there already: nothing is asked or written.
    QTest::newRow("members already there")
        << u"Имя,Телефон,Группы\r\nИван,+7 (900) 111-22-33,Родители\r\nМария,+79004445566,\r\n"_s.toUtf8()
        << u"Эти контакты уже есть в адресной книге и в своих группах. Ничего не изменено."_s;
}

void TestGroupsWindow::importOfRowsInTheBookThatChangeNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, box);
    writeGroups({{u"Родители"_s, {u"+79001112233"_s}}});
    const QByteArray groups = ReadBytes(groupsPath());
    // An hour back, so that a rewrite of the same bytes shows.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    {
        QFile touch(groupsPath());
        // ReadWrite keeps the contents, where WriteOnly alone would truncate the file. It has to
        // be open for setFileTime to work.
        QVERIFY(touch.open(QIODevice::ReadWrite));
        QVERIFY(touch.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const QString path = m_dir->filePath(u"in.csv"_s);
    QVERIFY(WriteBytes(path, file));
    const QByteArray book = ReadBytes(bookPath());
    start();

    const Choices choices = importAndAdd(path, 0);
    QVERIFY(choices.isEmpty());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, box);
    QCOMPARE(ReadBytes(groupsPath()), groups);
    // Compared in whole seconds, as a file system may keep times more coarsely than QDateTime
    // does. With an hour between the two, a rewrite is still plain.
    QCOMPARE(QFileInfo(groupsPath()).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    QCOMPARE(ReadBytes(bookPath()), book);
    QVERIFY(m_form->dialogs()->importWindow());
}

void TestGroupsWindow::importOfRowsInTheBookPastTheLimits_data()
{
    QTest::addColumn<QList<ContactGroup>>("groups");
    QTest::addColumn<int>("choices");
    QTest::addColumn<QString>("why");
    // Fills the file up to the limit with names other than "Новая", so the import has to ask about
    // creating that group; the answer is "Да" and the refusal follows, hence one choice.
    QList<ContactGroup> many;
    for (int i = 0; i < MaxGroups; ++i)
        many.append({u"Группа %1"_s.arg(i), {}});
    QTest::newRow("groups") << many << 1 << u"Групп уже 1000, больше не поместится."_s;
    // Here "Новая" exists, so nothing is asked. Zero padding keeps the generated numbers distinct,
    // from +71110000000 up, and none equals Иван's, so he would be one member too many.
    ContactGroup full{u"Новая"_s, {}};
    for (int i = 0; i < MaxGroupMembers; ++i)
        full.members.append(u"+7111%1"_s.arg(i, 7, 10, QLatin1Char('0')));
    QTest::newRow("members") << QList<ContactGroup>{full} << 0
                             << u"В группе «Новая» не может быть больше 32766 участников."_s;
}

// The limits hold for the rows in the book as for the added ones: the whole
// change is refused and the groups file stays as it was.
void TestGroupsWindow::importOfRowsInTheBookPastTheLimits()
{
    QFETCH(QList<ContactGroup>, groups);
    QFETCH(int, choices);
    QFETCH(QString, why);
    writeGroups(groups);
    const QByteArray before = ReadBytes(groupsPath());
    const QString path = m_dir->filePath(u"in.csv"_s);
    QVERIFY(WriteBytes(path, u"Имя,Телефон,Группы\r\nИван,+7 (900) 111-22-33,Новая\r\n"_s.toUtf8()));
    start();

    QCOMPARE(importAndAdd(path, 0).size(), choices);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().icon, MessageIcon::Critical);
    QCOMPARE(m_boxes.first().text, u"В группы ничего не внесено.\r\n"_s + why);
    QCOMPARE(ReadBytes(groupsPath()), before);
    QVERIFY(m_form->dialogs()->importWindow());
}

}  // namespace telvoro

using namespace telvoro;
// The class with Q_OBJECT lives in a .cpp, so the .moc include below is needed to bring in its
// meta-object code; without it the test does not link.
TELVORO_APP_TEST_MAIN(TestGroupsWindow)

#include "tst_groupswindow.moc"
