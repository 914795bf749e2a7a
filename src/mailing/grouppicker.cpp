/*
 * Builds a small fixed-size dialog that lists contact groups and hands the picked one to whoever
 * listens to groupChosen. The constructor fills the list in the order of m_groups, so a list row
 * doubles as an index into that copy. Activating a row and clicking the pick command both end in
 * pickCommand_Click, which closes the dialog before it emits the group; cancelling goes straight
 * to reject and emits nothing.
 */
#include "mailing/grouppicker.h"

#include "gui/commandlabel.h"
#include "gui/dialogparts.h"
#include "gui/look.h"
#include "gui/rowfocuslist.h"
#include "gui/windowkeys.h"

#include <QListWidget>

namespace telvoro {

GroupPicker::GroupPicker(const QList<ContactGroup> &groups, QWidget *parent)
    : QDialog(parent)
    , m_groups(groups)
{
    using namespace GroupPickerNames;
    setObjectName(QLatin1String(Window));
    setWindowTitle(QStringLiteral("Выбор группы"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(UiFont(8.25, true));
    setFixedSize(Twips(4200), Twips(4200));

    lstGroups = new RowFocusList<QListWidget>(this);
    lstGroups->setObjectName(QLatin1String(Groups));
    lstGroups->setAccessibleName(QStringLiteral("Группы"));
    lstGroups->setAccessibleDescription(QStringLiteral("Enter добавляет участников группы в рассылку"));
    lstGroups->setGeometry(TwipsRect(120, 120, 3960, 3480));
    lstGroups->setFont(UiFont());
    // Tab has to leave the list for the commands, as the tab order below expects, not step through
    // the rows.
    lstGroups->setTabKeyNavigation(false);
    for (const ContactGroup &group : groups) {
        auto *item = new QListWidgetItem(QStringLiteral("%1 (%2)").arg(group.name).arg(group.members.size()),
                                         lstGroups);
        item->setData(Qt::AccessibleDescriptionRole, QStringLiteral("Участников: %1").arg(group.members.size()));
    }
    // With no groups there is still no current row after this, and pickCommand_Click then returns
    // with the dialog left open.
    lstGroups->setCurrentRow(0);

    pickCommand = MakeCommand(QStringLiteral("выбрать"), Pick, TwipsRect(120, 3780, 1800, 255), this, Colors::Navy);
    cancelCommand = MakeCommand(QStringLiteral("отмена"), Cancel, TwipsRect(2280, 3780, 1800, 255), this);
    pickCommand->setAccessKey(QChar(u'В'));
    cancelCommand->setAccessKey(QChar(u'О'));
    // On the list its activation has picked already.
    SetMainCommand(this, pickCommand, [this] { return !lstGroups->hasFocus(); });
    setTabOrder(lstGroups, pickCommand);
    setTabOrder(pickCommand, cancelCommand);
    lstGroups->setFocus();

    connect(lstGroups, &QListWidget::itemActivated, this, &GroupPicker::pickCommand_Click);
    connect(pickCommand, &CommandLabel::clicked, this, &GroupPicker::pickCommand_Click);
    connect(cancelCommand, &CommandLabel::clicked, this, &QDialog::reject);
}

void GroupPicker::pickCommand_Click()
{
    const int row = lstGroups->currentRow();
    if (row < 0 || row >= m_groups.size())
        return;
    // Closed first, so that whatever the rows bring up is not shown from
    // inside a dialog still open.
    const ContactGroup chosen = m_groups.at(row);
    // With WA_DeleteOnClose this only schedules the deletion, so the dialog still exists for the
    // emit below.
    accept();
    emit groupChosen(chosen);
}

}  // namespace telvoro
