// A writer of the templates file killed at any point of a save leaves the
// old file or the new one, never a torn one, and the program then reads and
// changes it: telvoro-templateswriter rewrites one template's text over and
// over while this suite reads the file and kills the writer at random.

#include "support/killedwriter.h"
#include "support/testfiles.h"
#include "templates/templatesfile.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace telvoro;

namespace {

const QString kChanging = QStringLiteral("Меняется");

}  // namespace

class TestTemplatesKilledWriter : public QObject
{
    Q_OBJECT
private slots:
    void killedWriterLeavesOldOrNew();
};

void TestTemplatesKilledWriter::killedWriterLeavesOldOrNew()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TemplatesFile file(dir.path());
    // The limit of 1,000 templates of 190 Cyrillic letters, some 400 KB: a
    // save takes long enough to be caught in the middle.
    QList<MessageTemplate> before, after;
    for (int i = 0; i < MaxTemplates / 2; ++i) {
        if (i > 0)
            before.append({QStringLiteral("Шаблон %1").arg(i), QString(190, QChar(u'а' + i % 32))});
        after.append({QStringLiteral("Шаблон %1").arg(MaxTemplates / 2 + i), QString(190, QChar(u'я' - i % 32))});
    }
    const QString rest = QStringLiteral(" ") + QString(190, u'ж');
    QList<MessageTemplate> all = before;
    all.append({kChanging, QStringLiteral("0") + rest});
    all.append(after);
    QCOMPARE(all.size(), MaxTemplates);
    QVERIFY(WriteBytes(file.path(), FormatTemplates(all)));

    // Every whole file: the templates before, the changing one's line with a
    // number of up to three digits, the templates after.
    const QByteArray head = FormatTemplates(before);
    const QByteArray tail = FormatTemplates(after).sliced(FormatTemplates({}).size());
    const QByteArray lineStart = "T\t" + kChanging.toUtf8() + '\t';
    const QByteArray lineEnd = rest.toUtf8() + '\n';
    auto check = [&](const QByteArray &bytes) {
        if (bytes.size() < head.size() + tail.size() || !bytes.startsWith(head) || !bytes.endsWith(tail))
            return QStringLiteral("%1 bytes, not a whole file").arg(bytes.size());
        const QByteArray line = bytes.sliced(head.size(), bytes.size() - head.size() - tail.size());
        bool number = false;
        if (!line.startsWith(lineStart) || !line.endsWith(lineEnd)
            || line.size() > lineStart.size() + 3 + lineEnd.size()
            || (line.sliced(lineStart.size()).chopped(lineEnd.size()).toInt(&number), !number))
            return QStringLiteral("the changing line is \"%1\"").arg(QString::fromUtf8(line.left(60)));
        return QString();
    };
    auto readBack = [&](int round) {
        const TemplatesRead read = file.read();
        if (read.status != TemplatesRead::Ok || !read.writable())
            return QStringLiteral("not read: %1").arg(read.error);
        if (read.templates.size() != all.size())
            return QStringLiteral("%1 templates").arg(read.templates.size());
        // The dead writer's lock is taken over, and the file takes a change.
        const MessageTemplate &changing = read.templates.at(before.size());
        if (const SaveResult saved = file.replace(changing, {kChanging, QString::number(round % 10) + rest}); !saved)
            return QStringLiteral("not changed: %1").arg(saved.error);
        return QString();
    };
    const KilledWriterResult result = KillWriterAtRandom(QStringLiteral(TELVORO_TEMPLATESWRITER),
                                                         {dir.path(), kChanging}, file.path(), check, readBack);
    QVERIFY2(result.complaint.isEmpty(), qPrintable(result.complaint));
    qInfo("%d saves, %d reads while writing", result.saves, result.reads);
}

QTEST_GUILESS_MAIN(TestTemplatesKilledWriter)
#include "tst_templateskilledwriter.moc"
