// The import's peak memory for the shapes of file that reach the 64 MiB
// cap, measured in a child of its own (its peak resident size): at most
// three times the file plus a constant, and a card of ten million numbers
// or a file of millions of lines stopped rather than listed.

#include "contacts/contacttext.h"
#include "contacts/csv.h"
#include "support/testfiles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;

namespace {

// The window, the fonts and the plan's rows of at most 100,000 entries
// are the constant; the file itself is the rest.
constexpr qint64 kConstantBytes = qint64(64) * 1024 * 1024;

QByteArray Repeated(const QByteArray &head, const QByteArray &line, qint64 count, const QByteArray &tail)
{
    QByteArray out;
    out.reserve(head.size() + line.size() * count + tail.size());
    out.append(head);
    for (qint64 i = 0; i < count; ++i)
        out.append(line);
    out.append(tail);
    return out;
}

}  // namespace

class TestContactMemory : public QObject
{
    Q_OBJECT

private slots:
    void peak_data();
    void peak();
};

enum Shape { HugeCard, BlankLinesCard, BlankLinesCsv, ManyCards, UnclosedCards, HugeLine, ManyColumns };

// Made in the test, not the table, so that this process holds one at a time.
QByteArray ShapeBytes(int shape)
{
    const qint64 cap = MaxContactFileSize;
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\nTEL:1\r\n";
    QByteArray row = "a";
    for (int i = 1; i < MaxCsvColumns; ++i)
        row += ",b";
    row += "\n";
    switch (shape) {
    case HugeCard:
        return Repeated("BEGIN:VCARD\nFN:x\n", "TEL:1\n", 10 * 1000 * 1000, "END:VCARD\n");
    case BlankLinesCard:
        return Repeated(card, "\n", cap - card.size() - 11, "END:VCARD\r\n");
    case BlankLinesCsv:
        return Repeated("Имя,Фамилия\n1,2\n", "\n", cap - 64, QByteArray());
    case ManyCards:
        return Repeated(QByteArray(), "BEGIN:VCARD\nN:a;b\nTEL:1\nEND:VCARD\n", 1000 * 1000, QByteArray());
    case UnclosedCards:
        return Repeated(QByteArray(), "BEGIN:VCARD\n", 5 * 1000 * 1000, QByteArray());
    case HugeLine:
        return Repeated("Имя,Фамилия\r\n", "x", cap - 64, QByteArray());
    case ManyColumns:
        return Repeated(QByteArray(), row, (cap - 1) / row.size(), QByteArray());
    }
    return QByteArray();
}

void TestContactMemory::peak_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<qsizetype>("entries");
    QTest::addColumn<QString>("error");

    QTest::newRow("one card of ten million numbers (60 MB)")
        << int(HugeCard) << qsizetype(0) << u"В карточке со строки 1 больше 100000 номеров"_qs;
    QTest::newRow("a card among blank lines up to the cap") << int(BlankLinesCard) << qsizetype(1) << QString();
    QTest::newRow("a CSV of blank lines up to the cap") << int(BlankLinesCsv) << qsizetype(1) << QString();
    QTest::newRow("small cards past 100,000") << int(ManyCards) << qsizetype(0) << u"больше 100000 контактов"_qs;
    // Each one a warning: only the first hundred are kept as text.
    QTest::newRow("five million cards never closed")
        << int(UnclosedCards) << qsizetype(0) << u"нет ни одной карточки vCard"_qs;
    QTest::newRow("one line up to the cap") << int(HugeLine) << qsizetype(0) << u"длиннее 1 МБ"_qs;
    QTest::newRow("1,000 columns up to the cap")
        << int(ManyColumns) << qsizetype((MaxContactFileSize - 1) / (2 * MaxCsvColumns)) << QString();
}

void TestContactMemory::peak()
{
#if !defined(Q_OS_LINUX)
    QSKIP("the peak resident size is read with getrusage, Linux only");
#elif defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer's red zones and quarantine are not the import's memory");
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("AddressSanitizer's red zones and quarantine are not the import's memory");
#endif
#endif
    QFETCH(int, shape);
    QFETCH(qsizetype, entries);
    QFETCH(QString, error);
    const QTemporaryDir dir;
    const QString path = dir.filePath(u"contacts.vcf"_qs);
    qint64 size = 0;
    {
        const QByteArray bytes = ShapeBytes(shape);
        QVERIFY(bytes.size() <= MaxContactFileSize);
        QVERIFY(WriteBytes(path, bytes));
        size = bytes.size();
    }

    QProcess probe;
    probe.start(QStringLiteral(TELVORO_MEMORY_PROBE), {path, dir.path()});
    QVERIFY(probe.waitForFinished(120000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
             qPrintable(u"the probe did not finish: "_qs + QString::fromUtf8(probe.readAllStandardError())));
    const QStringList parts = out.split(QLatin1Char(' '));
    QVERIFY2(parts.size() >= 2, qPrintable(out));
    const qint64 peak = parts[0].toLongLong() * 1024;
    qInfo("peak %.1f MB for a file of %.1f MB (%.2f x)", peak / 1e6, size / 1e6, double(peak) / double(size));
    QVERIFY2(peak <= 3 * size + kConstantBytes,
             qPrintable(QStringLiteral("peak %1 MB for %2 MB").arg(peak / 1e6).arg(size / 1e6)));
    QCOMPARE(parts[1].toLongLong(), qlonglong(entries));
    const QString said = out.section(QLatin1Char(' '), 2);
    if (error.isEmpty())
        QCOMPARE(said, QString());
    else
        QVERIFY2(said.contains(error), qPrintable(said));
#endif
}

QTEST_GUILESS_MAIN(TestContactMemory)
#include "tst_contactmemory.moc"
