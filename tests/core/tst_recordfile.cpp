// RecordFile on its own: the format line, the walk over record lines, the
// texts that refuse a file, and the bounds of a change (the groups and the
// templates are tested through their own formats).

#include "core/recordfile.h"

#include "support/testfiles.h"

#include <QtTest>

using namespace telvoro;

namespace {

const QString kName = QStringLiteral("notes.tvn");
const RecordFileFormat kFormat{"Telvoro notes\t", 2, 64, QStringLiteral("заметок")};

// The records of a file whose lines are "N<TAB><text>".
RecordFileParse ParseNotes(QByteArrayView data, QList<QByteArray> &notes)
{
    return ParseRecords(data, kFormat, [&notes](QByteArrayView line) {
        if (!line.startsWith("N\t"))
            return false;
        notes.append(line.sliced(2).toByteArray());
        return true;
    });
}

}  // namespace

class TestRecordFile : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void refusalNamesAnyPath();
    void changeKeepsTheBounds();
};

void TestRecordFile::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("badLine");
    QTest::addColumn<int>("version");
    QTest::newRow("empty") << QByteArray() << int(RecordFileParse::Empty) << 0 << 0 << 0;
    QTest::newRow("older version") << QByteArray("Telvoro notes\t1\nN\ta\n") << int(RecordFileParse::Ok) << 1 << 0 << 0;
    QTest::newRow("fields after the version")
        << QByteArray("Telvoro notes\t2\tlater\nN\ta\nN\tb\n") << int(RecordFileParse::Ok) << 2 << 0 << 0;
    QTest::newRow("newer") << QByteArray("Telvoro notes\t3\nX\n") << int(RecordFileParse::NewerVersion) << 0 << 0 << 3;
    QTest::newRow("version 0") << QByteArray("Telvoro notes\t0\n") << int(RecordFileParse::OtherKind) << 0 << 0 << 0;
    QTest::newRow("no version") << QByteArray("Telvoro notes\t\n") << int(RecordFileParse::OtherKind) << 0 << 0 << 0;
    QTest::newRow("another kind") << QByteArray("Telvoro groups\t1\n") << int(RecordFileParse::OtherKind) << 0 << 0
                                  << 0;
    QTest::newRow("header without end") << QByteArray("Telvoro notes\t2") << int(RecordFileParse::Damaged) << 0 << 1
                                        << 0;
    QTest::newRow("bad line") << QByteArray("Telvoro notes\t2\nN\ta\nX\nN\tb\n") << int(RecordFileParse::Damaged) << 1
                              << 3 << 0;
    QTest::newRow("last line cut short") << QByteArray("Telvoro notes\t2\nN\ta\nN\tb") << int(RecordFileParse::Damaged)
                                         << 1 << 3 << 0;
}

void TestRecordFile::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(int, records);
    QFETCH(int, badLine);
    QFETCH(int, version);
    QList<QByteArray> notes;
    const RecordFileParse parse = ParseNotes(bytes, notes);
    QCOMPARE(int(parse.status), status);
    QCOMPARE(notes.size(), records);
    QCOMPARE(parse.badLine, badLine);
    QCOMPARE(parse.version, version);
}

// A folder named with "%1" stands in the texts as it is.
void TestRecordFile::refusalNamesAnyPath()
{
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("a%1b%2"));
    QVERIFY(QDir().mkpath(folder));
    const RecordFile file(folder, kName, kFormat);
    const QString path = QDir::toNativeSeparators(file.path());
    QCOMPARE(file.refusalOf({RecordFileParse::Damaged, 5, 0}),
             QStringLiteral("Файл заметок «%1» повреждён (строка 5); он не будет изменён.").arg(path));
    QCOMPARE(file.refusalOf({RecordFileParse::NewerVersion, 0, 3}),
             QStringLiteral("Файл заметок «%1» записан более новой версией программы (формат 3); он не будет изменён.")
                 .arg(path));
    QCOMPARE(file.refusalOf({RecordFileParse::OtherKind, 0, 0}),
             QStringLiteral("Файл «%1» — не файл заметок этой программы; он не будет изменён.").arg(path));
    QVERIFY(file.refusalOf({RecordFileParse::Empty, 0, 0}).isEmpty());

    QVERIFY(WriteBytes(file.path(), "Telvoro notes\t2\nN\ta\nbad\n"));
    QList<QByteArray> notes;
    const RecordFile::Read read = file.read([&notes](QByteArrayView data) { return ParseNotes(data, notes); });
    QCOMPARE(read.status, FileReadResult::Ok);
    QCOMPARE(read.error, file.refusalOf({RecordFileParse::Damaged, 3, 0}));
    QCOMPARE(notes, QList<QByteArray>{"a"});
}

void TestRecordFile::changeKeepsTheBounds()
{
    QTemporaryDir dir;
    const RecordFile file(dir.path(), kName, kFormat);
    QList<QByteArray> notes;
    auto load = [&notes](QByteArrayView data) {
        notes.clear();
        return ParseNotes(data, notes);
    };
    auto add = [&notes](const QByteArray &note) {
        return [&notes, note](QByteArray &bytes) {
            notes.append(note);
            bytes = "Telvoro notes\t2\n";
            for (const QByteArray &each : std::as_const(notes))
                bytes += "N\t" + each + '\n';
            return QString();
        };
    };
    // Another writer's note is read under the lock and kept.
    QVERIFY(WriteBytes(file.path(), "Telvoro notes\t1\nN\tother\n"));
    QVERIFY(file.change(load, add("mine")).ok());
    QCOMPARE(ReadBytes(file.path()), QByteArray("Telvoro notes\t2\nN\tother\nN\tmine\n"));

    // Bytes past the format's size are never written: no read would take them back.
    const QByteArray before = ReadBytes(file.path());
    const SaveResult big = file.change(load, add(QByteArray(40, 'x')));
    QCOMPARE(big.error,
             QStringLiteral("Файл заметок «%1» стал бы больше 0 МБ; ничего не изменено.")
                 .arg(QDir::toNativeSeparators(file.path())));
    QCOMPARE(ReadBytes(file.path()), before);

    // A file too large to be one of these is refused before any load.
    QVERIFY(WriteBytes(file.path(), "Telvoro notes\t2\n" + QByteArray(80, 'x') + '\n'));
    bool loaded = false;
    const SaveResult large = file.change(
        [&loaded](QByteArrayView) {
            loaded = true;
            return RecordFileParse{RecordFileParse::Ok, 0, 0};
        },
        add("late"));
    QVERIFY2(large.error.contains(QStringLiteral("файл слишком велик")), qPrintable(large.error));
    QVERIFY(!loaded);
    QList<QByteArray> none;
    QVERIFY(file.read([&none](QByteArrayView data) { return ParseNotes(data, none); }).status
            == FileReadResult::Unreadable);
}

QTEST_GUILESS_MAIN(TestRecordFile)
#include "tst_recordfile.moc"
