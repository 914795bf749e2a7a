// Changes a group over and over, for the tests of a writer killed in the
// middle of a save:
//
//   telvoro-groupswriter FOLDER GROUP
//
// Moves a marker member through GROUP of FOLDER's groups file: change n adds
// "1<n>" and drops "1<n-1>", so the file always holds the group's other
// members and at most one marker. Prints as WriteUntilKilled says.

#include "groups/groupsfile.h"
#include "support/killedwriter.h"

#include <QCoreApplication>

using namespace telvoro;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    const GroupsFile file(args.at(1));
    const QString group = args.at(2);
    auto marker = [](qint64 n) { return QStringLiteral("1%1").arg(n); };
    WriteUntilKilled([&](qint64 n) { return file.changeMembers(group, {marker(n)}, {marker(n - 1)}); });
}
