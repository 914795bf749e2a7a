#pragma once

// Controls of the groups window (name — role — caption):
//   GroupsWindow        the window                    "Группы"
//   groupsFrame         frame                         "Группы"
//   lstGroups           the groups by name, with how many members
//   lbGroups            how many                      "Групп: 2 из 1000"
//   createCommand       a new group (asks its name)   "создать группу…"
//   renameCommand       a new name for the chosen one "переименовать…"
//   deleteCommand       remove the chosen one (asks)  "удалить группу"
//   membersFrame        frame                         "Участники группы"
//   searchCaption       search caption                "Поиск:"
//   txtSearch           search box                    (name or number, as you type)
//   lstMembers          the book's entries, ticked when in the group; members
//                       that left the book greyed, "нет в адресной книге"
//   lbMembers           what is shown and ticked      "Показано: …, в группе: …"
//   checkAllCommand     tick every one shown          "отметить все"
//   uncheckAllCommand   untick every one shown        "снять все"
//   dropMissingCommand  drop those not in the book    "убрать выбывших"
//   closeCommand        close                         "закрыть форму"
// The names are asked in a QInputDialog "groupNameDialog", titled
// "Новая группа" or "Переименовать группу".

#include "addressbook/addressbookentries.h"
#include "groups/groupsfile.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class QGroupBox;
class QInputDialog;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;

namespace telvoro {

namespace GroupsWindowNames {
constexpr auto Window = "GroupsWindow";
constexpr auto GroupsFrame = "groupsFrame";
constexpr auto Groups = "lstGroups";
constexpr auto GroupCount = "lbGroups";
constexpr auto Create = "createCommand";
constexpr auto Rename = "renameCommand";
constexpr auto Delete = "deleteCommand";
constexpr auto MembersFrame = "membersFrame";
constexpr auto SearchCaption = "searchCaption";
constexpr auto Search = "txtSearch";
constexpr auto Members = "lstMembers";
constexpr auto MemberCount = "lbMembers";
constexpr auto CheckAll = "checkAllCommand";
constexpr auto UncheckAll = "uncheckAllCommand";
constexpr auto DropMissing = "dropMissingCommand";
constexpr auto Close = "closeCommand";
constexpr auto NameDialog = "groupNameDialog";
}  // namespace GroupsWindowNames

class CommandLabel;
class GroupMembersModel;

// The window "Группы": the groups of the data folder and, for the chosen
// one, the address book with its members ticked. Every tick is saved at once
// as a change of that member alone. A top-level window without an owner,
// destroyed when it closes; it reads the book and the groups when it opens.
class GroupsWindow : public QWidget
{
    Q_OBJECT
public:
    GroupsWindow(const QString &folder, QWidget *mainWindow);
    ~GroupsWindow() override;

    // Reads the book and the groups; false when the window went away.
    bool Form_Load();

    QList<ContactGroup> groups() const { return m_groups; }
    GroupMembersModel *membersModel() const { return m_members; }
    QInputDialog *nameDialog() const;

protected:
private:
    void lstGroups_Change();
    void txtSearch_Change();
    void createCommand_Click();
    void renameCommand_Click();
    void deleteCommand_Click();
    void checkAllCommand_Click(bool on);
    void dropMissingCommand_Click();
    void closeCommand_Click();
    void memberToggled(const QStringList &add, const QStringList &drop);
    void askName(const QString &title, const QString &start, std::function<void(const QString &)> then);
    // Reads the groups again and chooses the one named select (or the row
    // at fallback).
    void reload(const QString &select, int fallback);
    void showSaveError(const QString &what, const SaveResult &saved);
    QString currentName() const;
    bool refuseWhenReadOnly();
    void updateCounts();

    QGroupBox *groupsFrame = nullptr;
    QListWidget *lstGroups = nullptr;
    QLabel *lbGroups = nullptr;
    CommandLabel *createCommand = nullptr;
    CommandLabel *renameCommand = nullptr;
    CommandLabel *deleteCommand = nullptr;
    QGroupBox *membersFrame = nullptr;
    QLineEdit *txtSearch = nullptr;
    QListView *lstMembers = nullptr;
    QLabel *lbMembers = nullptr;
    CommandLabel *checkAllCommand = nullptr;
    CommandLabel *uncheckAllCommand = nullptr;
    CommandLabel *dropMissingCommand = nullptr;
    CommandLabel *closeCommand = nullptr;

    QString m_folder;
    GroupsFile m_file;
    QPointer<QWidget> m_mainWindow;
    QList<ContactGroup> m_groups;
    QString m_readOnly;
    GroupMembersModel *m_members = nullptr;
    // The members' row made current when the list is filled anew.
    int m_memberRow = 0;
    // Filled anew after a tick of the same group's member.
    bool m_ticked = false;
    QPointer<QInputDialog> m_nameDialog;
};

}  // namespace telvoro
