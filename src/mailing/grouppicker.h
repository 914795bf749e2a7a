#pragma once

// Controls of the group picker (name — role — caption):
//   GroupPicker    the window                 "Выбор группы"
//   lstGroups      the groups, with how many members (Enter or a double-click picks)
//   pickCommand    add the chosen group       "выбрать"
//   cancelCommand  close, adding nothing      "отмена"

#include "groups/groupsfile.h"

#include <QDialog>

class QListWidget;

namespace telvoro {

namespace GroupPickerNames {
constexpr auto Window = "GroupPicker";
constexpr auto Groups = "lstGroups";
constexpr auto Pick = "pickCommand";
constexpr auto Cancel = "cancelCommand";
}  // namespace GroupPickerNames

class CommandLabel;

// Picks one group for a mailing. Window-modal to the mailing window, shown
// with open(): no loop of its own.
class GroupPicker : public QDialog
{
    Q_OBJECT
public:
    GroupPicker(const QList<ContactGroup> &groups, QWidget *parent);

signals:
    void groupChosen(const ContactGroup &group);

private:
    void pickCommand_Click();

    QListWidget *lstGroups = nullptr;
    CommandLabel *pickCommand = nullptr;
    CommandLabel *cancelCommand = nullptr;
    QList<ContactGroup> m_groups;
};

}  // namespace telvoro
