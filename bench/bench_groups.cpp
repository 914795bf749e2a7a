// The groups window with a group of 10,000 members. Prints figures; never
// fails on time.
//
// From the menu's command to the window painted with the group's members
// ticked (goal: under 200 ms), the tick of one member saved (a change of
// the 10,000-member file under its lock), and a search typed into the list.

#include "addressbook/addressbookfile.h"
#include "app/dialogs.h"
#include "groups/groupmembersmodel.h"
#include "groups/groupsfile.h"
#include "groups/groupswindow.h"
#include "gui/messagebox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace telvoro;

// The book and the group are written to a temporary folder first, so that the window opens on
// finished files. The three timed stages then share one window, each starting from the state the
// last one left: the search runs with one member already unticked. A failed write is only printed
// and the run goes on.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    constexpr int count = 10000;
    QTemporaryDir folder;
    QList<AddressBookEntry> entries;
    QStringList members;
    for (int i = 0; i < count; ++i) {
        // Padding to seven digits keeps the phones distinct and of equal length: 42 gives
        // +79000000042. The same string goes into the entry and the member list.
        const QString phone = QStringLiteral("+7900%1").arg(i, 7, 10, QLatin1Char('0'));
        entries.append({QStringLiteral("Имя%1").arg(i), QStringLiteral("Фамилия%1").arg(i), phone, QString()});
        members.append(phone);
    }
    if (!AppendAddressBookEntries(folder.path(), entries))
        std::printf("book not written\n");
    const GroupsFile file(folder.path());
    // The group is created before its members are added; a failed create skips the second call.
    if (!file.create(QStringLiteral("Все")).ok() || !file.changeMembers(QStringLiteral("Все"), members, {}).ok())
        std::printf("group not written\n");
    SetMessageBoxHandler([](const MessageBoxRecord &box) { std::printf("box: %s\n", qPrintable(box.text)); });
    QWidget main;
    Dialogs dialogs(&main, folder.path());

    QElapsedTimer clock;
    clock.start();
    dialogs.openGroups();
    GroupsWindow *window = dialogs.groupsWindow();
    const bool shown = window && QTest::qWaitForWindowExposed(window);
    // Paints at once, so that the painting falls inside the measured time.
    if (window)
        window->repaint();
    const double openMs = clock.nsecsElapsed() / 1e6;
    const int ticked = window ? window->membersModel()->memberCount() : 0;

    auto *list = window->findChild<QListView *>(QLatin1String(GroupsWindowNames::Members));
    list->setFocus();
    // The space key acts on the current row, so it is set before the clock restarts.
    list->setCurrentIndex(window->membersModel()->index(5));
    clock.restart();
    QTest::keyClick(list, Qt::Key_Space);
    // Runs the event loop until the count falls to 9,999; after 5 seconds it gives up, and the
    // time printed is then that wait.
    const bool saved = QTest::qWaitFor([&] { return window->membersModel()->memberCount() == count - 1; }, 5000);
    const double tickMs = clock.nsecsElapsed() / 1e6;

    auto *search = window->findChild<QLineEdit *>(QLatin1String(GroupsWindowNames::Search));
    clock.restart();
    // The text occurs in the surnames numbered 99, 990 to 999 and 9900 to 9999, 111 entries.
    search->setText(QStringLiteral("Фамилия99"));
    window->repaint();
    const double searchMs = clock.nsecsElapsed() / 1e6;

    std::printf("groups window, a group of %d members in a %d-entry book\n", count, count);
    std::printf("  open to the painted list: %.1f ms (%d ticked%s)\n", openMs, ticked, shown ? "" : ", not exposed");
    std::printf("  one member unticked and saved: %.1f ms%s\n", tickMs, saved ? "" : " (not saved)");
    std::printf("  search typed (%d shown): %.1f ms\n", window->membersModel()->rowCount(), searchMs);
    return 0;
}
