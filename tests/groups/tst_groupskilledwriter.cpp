// A writer of the groups file killed at any point of a save leaves the old
// file or the new one, never a torn one, and the program then reads and
// changes it: telvoro-groupswriter moves a marker member through a large
// group while this suite reads the file and kills the writer at random.

#include "groups/groupsfile.h"
#include "support/killedwriter.h"
#include "support/testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace telvoro;

namespace {

const QString kBig = QStringLiteral("Большая группа");

}  // namespace

class TestGroupsKilledWriter : public QObject
{
    Q_OBJECT
private slots:
    void killedWriterLeavesOldOrNew();
};

void TestGroupsKilledWriter::killedWriterLeavesOldOrNew()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const GroupsFile file(dir.path());
    // Some 400 KB: a save takes long enough to be caught in the middle.
    QStringList seed;
    for (int i = 0; i < 30000; ++i)
        seed.append(QString::number(79000000000LL + i));
    const ContactGroup other{QStringLiteral("Родители 5А"), {"+79001112233", "7333"}};
    const QList<ContactGroup> groups{{kBig, seed}, other};
    QVERIFY(WriteBytes(file.path(), FormatGroups(groups)));

    // Every whole file: the big group's members, then at most one marker
    // "M<TAB>1<n>", then the other group.
    const QByteArray all = FormatGroups(groups);
    const QByteArray tail = FormatGroups({other}).sliced(FormatGroups({}).size());
    const QByteArray head = all.first(all.size() - tail.size());
    auto check = [&head, &tail](const QByteArray &bytes) {
        if (bytes.size() < head.size() + tail.size() || !bytes.startsWith(head) || !bytes.endsWith(tail))
            return QStringLiteral("%1 bytes, not a whole file").arg(bytes.size());
        const QByteArray marker = bytes.sliced(head.size(), bytes.size() - head.size() - tail.size());
        if (marker.isEmpty())
            return QString();
        bool number = false;
        if (!marker.startsWith("M\t1") || !marker.endsWith('\n')
            || (marker.sliced(2).chopped(1).toLongLong(&number), !number))
            return QStringLiteral("a marker line \"%1\"").arg(QString::fromUtf8(marker));
        return QString();
    };
    auto readBack = [&file, &seed, &other](int) {
        const GroupsRead read = file.read();
        if (read.status != GroupsRead::Ok || !read.writable())
            return QStringLiteral("not read: %1").arg(read.error);
        if (read.groups.size() != 2 || read.groups.at(0).members.mid(0, seed.size()) != seed
            || read.groups.at(1) != other)
            return QStringLiteral("other groups than written");
        // The dead writer's lock is taken over, and the file takes a change:
        // its marker goes, for the next writer starts from 1 again.
        if (const SaveResult saved = file.changeMembers(kBig, {}, read.groups.at(0).members.mid(seed.size())); !saved)
            return QStringLiteral("not changed: %1").arg(saved.error);
        return QString();
    };
    const KilledWriterResult result = KillWriterAtRandom(QStringLiteral(TELVORO_GROUPSWRITER), {dir.path(), kBig},
                                                         file.path(), check, readBack);
    QVERIFY2(result.complaint.isEmpty(), qPrintable(result.complaint));
    qInfo("%d saves, %d reads while writing", result.saves, result.reads);
}

QTEST_GUILESS_MAIN(TestGroupsKilledWriter)
#include "tst_groupskilledwriter.moc"
