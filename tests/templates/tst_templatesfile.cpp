// The templates file: its format, the counter's rule for the texts, and the
// data files' rules (foreign and damaged files, another writer, the lock).

#include "core/fileio.h"
#include "support/testfiles.h"
#include "templates/templatesfile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace telvoro;

namespace {

const QByteArray kHeader = "Telvoro templates\t1\n";

// Asks TemplatesFile for the path, so the tests don't repeat how it is put together. Building the
// object creates no file; textRule() relies on that when it checks that a refused add() left none.
QString TemplatesPath(const QTemporaryDir &dir)
{
    return TemplatesFile(dir.path()).path();
}

}  // namespace

// Qt Test runs a slot once per row of the matching _data slot. Tests that touch the disk make
// their own QTemporaryDir, so no file carries over from one test or row to the next and their
// order does not matter.
class TestTemplatesFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void parse_data();
    void parse();
    void textRule_data();
    void textRule();
    void nameRule_data();
    void nameRule();
    void proposedName_data();
    void proposedName();
    void addReplaceRemove();
    void anotherWriterIsKept();
    void hostileFileIsNeverChanged_data();
    void hostileFileIsNeverChanged();
    void specialFileIsNotRead();
    void limit();
    void heldLockWritesNothing();
    void createdPrivate();
};

void TestTemplatesFile::roundTrip()
{
    // The fields hold what the format must escape or keep whole: a line break, tabs, backslashes,
    // a control character and characters outside the BMP. The literal is split after \x01 because
    // the hex escape would otherwise take in the "d" and give \x1d.
    const QList<MessageTemplate> templates{
        {QStringLiteral("Приглашение"), QStringLiteral("Здравствуйте, {Имя}!\nЖдём вас в субботу.")},
        {QStringLiteral("tab\tand\\slash"),
         QStringLiteral("a\tb\\c\x01"
                        "d")},
        {QStringLiteral("😀 emoji"), QStringLiteral("Ёлка 😀")},
    };
    const QByteArray bytes = FormatTemplates(templates);
    QVERIFY(bytes.startsWith(kHeader));
    // One line for the header and one for each of the three templates. The break in the first text
    // would make it 5 if it were written raw.
    QCOMPARE(bytes.count('\n'), 4);  // no raw line break inside a field
    const TemplatesParse parse = ParseTemplates(bytes);
    QCOMPARE(parse.status, TemplatesParse::Ok);
    QCOMPARE(parse.templates, templates);
}

// count is the number of templates read before parsing stopped, and badLine is the 1-based number
// of the line that stopped it, or 0 when no line is to blame. The status travels as an int and
// parse() casts its own side to match.
void TestTemplatesFile::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("badLine");

    QTest::newRow("empty") << QByteArray() << int(TemplatesParse::Empty) << 0 << 0;
    QTest::newRow("header only") << kHeader << int(TemplatesParse::Ok) << 0 << 0;
    QTest::newRow("one") << kHeader + "T\tа\tб\n" << int(TemplatesParse::Ok) << 1 << 0;
    QTest::newRow("later fields ignored") << kHeader + "T\tа\tб\tnew\n" << int(TemplatesParse::Ok) << 1 << 0;
    QTest::newRow("another file") << QByteArray("Иван|Петров|+7900\r\n") << int(TemplatesParse::NotTemplates) << 0 << 0;
    QTest::newRow("journal") << QByteArray("Telvoro journal\t1\n") << int(TemplatesParse::NotTemplates) << 0 << 0;
    QTest::newRow("newer") << QByteArray("Telvoro templates\t2\nX\tnew\n") << int(TemplatesParse::NewerVersion) << 0
                           << 0;
    QTest::newRow("torn last line") << kHeader + "T\tа\tб\nT\tв\tг" << int(TemplatesParse::Damaged) << 1 << 3;
    QTest::newRow("header without end") << QByteArray("Telvoro templates\t1") << int(TemplatesParse::Damaged) << 0 << 1;
    QTest::newRow("unknown kind") << kHeader + "T\tа\tб\nX\tв\tг\n" << int(TemplatesParse::Damaged) << 1 << 3;
    QTest::newRow("missing text") << kHeader + "T\tа\n" << int(TemplatesParse::Damaged) << 0 << 2;
    QTest::newRow("broken escape") << kHeader + "T\tа\tб\\q\n" << int(TemplatesParse::Damaged) << 0 << 2;
    // The bytes FF and FE never occur in valid UTF-8.
    QTest::newRow("broken UTF-8") << kHeader + "T\tа\t\xff\xfe\n" << int(TemplatesParse::Damaged) << 0 << 2;
    QTest::newRow("empty name") << kHeader + "T\t\tб\n" << int(TemplatesParse::Damaged) << 0 << 2;
    QTest::newRow("empty line") << kHeader + "\n" << int(TemplatesParse::Damaged) << 0 << 2;
    // The limit applies to the unescaped text: 199 letters plus one break, which counts as two,
    // make 201.
    QTest::newRow("text over 200") << kHeader + "T\tа\t" + QByteArray(199, 'x') + "\\n\n"
                                   << int(TemplatesParse::Damaged) << 0 << 2;
}

void TestTemplatesFile::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(int, count);
    QFETCH(int, badLine);
    const TemplatesParse parse = ParseTemplates(bytes);
    QCOMPARE(int(parse.status), status);
    QCOMPARE(parse.templates.size(), count);
    QCOMPARE(parse.badLine, badLine);
}

void TestTemplatesFile::textRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("200") << QString(200, u'ж') << true;
    QTest::newRow("201") << QString(201, u'ж') << false;
    // A break counts as two: 99 + 2 + 99 = 200, just within the limit.
    QTest::newRow("198 and a break") << QString(99, u'a') + u'\n' + QString(99, u'b') << true;
    // This text is 200 characters long, yet its break brings the count to 100 + 2 + 99 = 201.
    QTest::newRow("199 and a break") << QString(100, u'a') + u'\n' + QString(99, u'b') << false;
    // 99 + 2 + 100 = 201. Were CR LF counted as one character, this text would pass.
    QTest::newRow("CR LF counts two") << QString(99, u'a') + QStringLiteral("\r\n") + QString(100, u'b') << false;
    // The emoji takes two UTF-16 units, so QString::size() is 201 here while the rule counts 200.
    QTest::newRow("emoji counts one") << QString(199, u'a') + QStringLiteral("😀") << true;
}

void TestTemplatesFile::textRule()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(CheckTemplateText(text).isEmpty(), accepted);
    QTemporaryDir dir;
    // add() must enforce the same rule as CheckTemplateText(). The folder is new for each row, so
    // a refusal can't come from a name already taken.
    const SaveResult added = TemplatesFile(dir.path()).add({QStringLiteral("n"), text});
    QCOMPARE(added.ok(), accepted);
    QCOMPARE(QFile::exists(TemplatesPath(dir)), accepted);
}

void TestTemplatesFile::nameRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("word") << QStringLiteral("Приглашение") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("spaces") << QStringLiteral("   ") << false;
    QTest::newRow("line break") << QStringLiteral("a\nb") << false;
    // Each of these letters takes two bytes in UTF-8, so the row also shows that the limit of 100
    // is not in bytes.
    QTest::newRow("100") << QString(100, u'я') << true;
    QTest::newRow("101") << QString(101, u'я') << false;
}

void TestTemplatesFile::nameRule()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QCOMPARE(CheckTemplateName(name).isEmpty(), accepted);
}

void TestTemplatesFile::proposedName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("short") << QStringLiteral("Привет!") << QStringLiteral("Привет!");
    // Whole words are kept up to 30 characters: the expected name has 29, and the next word with
    // its space would make 31.
    QTest::newRow("first words") << QStringLiteral("Здравствуйте, {Имя}! Собрание в пятницу в 18:00")
                                 << QStringLiteral("Здравствуйте, {Имя}! Собрание");
    QTest::newRow("first line") << QStringLiteral("Итоги\r\nвторая строка") << QStringLiteral("Итоги");
    // With no space to cut at, the word itself is cut at 30 characters.
    QTest::newRow("one long word") << QString(50, u'ж') << QString(30, u'ж');
    // A text with nothing but white space gives the fixed fallback name.
    QTest::newRow("only spaces") << QStringLiteral("  \n ") << QStringLiteral("Шаблон");
}

void TestTemplatesFile::proposedName()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(ProposedTemplateName(text), name);
}

void TestTemplatesFile::addReplaceRemove()
{
    QTemporaryDir dir;
    const TemplatesFile file(dir.path());
    // A missing file has a status of its own, and the first add() creates it.
    QCOMPARE(file.read().status, TemplatesRead::Missing);
    const MessageTemplate a{QStringLiteral("А"), QStringLiteral("текст а")};
    const MessageTemplate b{QStringLiteral("Б"), QStringLiteral("текст\nб")};
    QVERIFY(file.add(a).ok());
    QVERIFY(file.add(b).ok());
    QVERIFY2(!file.add({QStringLiteral("А"), QStringLiteral("другой")}).ok(), "a name is taken once");
    QCOMPARE(file.read().templates, (QList<MessageTemplate>{a, b}));

    const MessageTemplate b2{QStringLiteral("Б2"), QStringLiteral("новый")};
    QVERIFY(file.replace(b, b2).ok());
    QVERIFY2(!file.replace(b, b2).ok(), "the old one is gone");
    QVERIFY2(!file.replace(b2, {QStringLiteral("А"), QStringLiteral("x")}).ok(), "a rename onto a taken name");
    QVERIFY(file.remove(a).ok());
    QVERIFY(!file.remove(a).ok());
    const TemplatesRead read = file.read();
    QCOMPARE(read.status, TemplatesRead::Ok);
    QVERIFY(read.writable());
    QCOMPARE(read.templates, QList<MessageTemplate>{b2});
    // Compares the raw bytes, so a leftover of the removed or renamed template would show.
    QCOMPARE(ReadBytes(file.path()), kHeader + "T\tБ2\tновый\n");
}

void TestTemplatesFile::anotherWriterIsKept()
{
    // Two windows (two copies of the program) over one folder: each change
    // applies to the file as it is, not to what its window read.
    QTemporaryDir dir;
    const TemplatesFile first(dir.path()), second(dir.path());
    const MessageTemplate a{QStringLiteral("a"), QStringLiteral("1")};
    const MessageTemplate b{QStringLiteral("b"), QStringLiteral("2")};
    const MessageTemplate c{QStringLiteral("c"), QStringLiteral("3")};
    QVERIFY(first.add(a).ok());
    // This list holds only a. Writing it back at a later change would lose b.
    const QList<MessageTemplate> seenByFirst = first.read().templates;
    QVERIFY(second.add(b).ok());
    QVERIFY(first.add(c).ok());
    QVERIFY(first.remove(seenByFirst.first()).ok());
    QCOMPARE(second.read().templates, (QList<MessageTemplate>{b, c}));
    // An edit of a template the other copy changed meanwhile is refused.
    QVERIFY(second.replace(b, {QStringLiteral("b"), QStringLiteral("22")}).ok());
    // The old template must match in its text too: b still says "2" while the file now has "22". A
    // match by name alone would overwrite the other copy's edit.
    const SaveResult stale = first.replace(b, {QStringLiteral("b"), QStringLiteral("222")});
    QVERIFY(!stale.ok());
    QVERIFY2(stale.error.contains(QStringLiteral("«b»")), qPrintable(stale.error));
    QCOMPARE(first.read().templates.first().text, QStringLiteral("22"));
}

void TestTemplatesFile::hostileFileIsNeverChanged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("says");
    QTest::newRow("address book") << QByteArray("Иван|Петров|+7900|\r\n") << QStringLiteral("не файл шаблонов");
    QTest::newRow("newer") << QByteArray("Telvoro templates\t7\nZ\tz\n") << QStringLiteral("формат 7");
    QTest::newRow("torn") << kHeader + "T\tа\tб\nT\tв\tг" << QStringLiteral("повреждён (строка 3)");
    // The length is given because the data starts with a zero byte. Taken as a C string it would
    // be empty, and so test another case.
    QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff", 4) << QStringLiteral("не файл шаблонов");
}

void TestTemplatesFile::hostileFileIsNeverChanged()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const TemplatesFile file(dir.path());
    QVERIFY(WriteBytes(file.path(), bytes));
    const TemplatesRead read = file.read();
    // Ok says only that the file could be read. The verdict on its content is in writable() and
    // error, which add() then repeats word for word.
    QCOMPARE(read.status, TemplatesRead::Ok);
    QVERIFY(!read.writable());
    QVERIFY2(read.error.contains(says), qPrintable(read.error));
    const SaveResult added = file.add({QStringLiteral("n"), QStringLiteral("t")});
    QVERIFY(!added.ok());
    QCOMPARE(added.error, read.error);
    QVERIFY(!file.remove({QStringLiteral("а"), QStringLiteral("б")}).ok());
    QCOMPARE(ReadBytes(file.path()), bytes);
}

void TestTemplatesFile::specialFileIsNotRead()
{
    QTemporaryDir dir;
    const TemplatesFile file(dir.path());
    // A folder in the file's place: unreadable, and no save goes through it.
    QVERIFY(QDir(dir.path()).mkdir(TemplatesFileName));
    QCOMPARE(file.read().status, TemplatesRead::Unreadable);
    QVERIFY(!file.add({QStringLiteral("n"), QStringLiteral("t")}).ok());
    QVERIFY(QFileInfo(file.path()).isDir());
    QVERIFY(QDir(dir.path()).rmdir(TemplatesFileName));
    // A file above the cap is not read into memory.
    QFile big(file.path());
    QVERIFY(big.open(QIODevice::WriteOnly));
    // One byte over the cap, reached without writing any content. The error must name the size,
    // not the content.
    QVERIFY(big.resize(MaxTemplatesFileSize + 1));
    big.close();
    const TemplatesRead read = file.read();
    QCOMPARE(read.status, TemplatesRead::Unreadable);
    QVERIFY2(read.error.contains(QStringLiteral("слишком велик")), qPrintable(read.error));
    QVERIFY(!file.add({QStringLiteral("n"), QStringLiteral("t")}).ok());
    QCOMPARE(QFileInfo(file.path()).size(), MaxTemplatesFileSize + 1);
}

void TestTemplatesFile::limit()
{
    QTemporaryDir dir;
    const TemplatesFile file(dir.path());
    QList<MessageTemplate> full;
    for (int i = 0; i < MaxTemplates; ++i)
        full.append({QStringLiteral("шаблон %1").arg(i), QString(200, u'я')});
    const QByteArray bytes = FormatTemplates(full);
    // A full file has to stay under the size cap, or read() would refuse what the program itself
    // may write. The letters take two bytes each, so every text is 400 bytes.
    QVERIFY(bytes.size() < MaxTemplatesFileSize);
    QVERIFY(WriteBytes(file.path(), bytes));
    QCOMPARE(file.read().templates.size(), MaxTemplates);
    const SaveResult refused = file.add({QStringLiteral("ещё"), QStringLiteral("t")});
    QVERIFY(!refused.ok());
    // The number is spelled out here and has to follow MaxTemplates if that changes.
    QVERIFY2(refused.error.contains(QStringLiteral("1000")), qPrintable(refused.error));
    QCOMPARE(ReadBytes(file.path()), bytes);
    // One written past the limit by someone else: read as far as it goes,
    // never written.
    QVERIFY(WriteBytes(file.path(), bytes + "T\tлишний\tt\n"));
    const TemplatesRead over = file.read();
    // The template past the limit is left out of the list, so saving that list would delete it
    // from the file; hence not writable.
    QCOMPARE(over.templates.size(), MaxTemplates);
    QVERIFY(!over.writable());
}

void TestTemplatesFile::heldLockWritesNothing()
{
    // Declared before the lock, so the folder is removed only after the lock object is gone.
    QTemporaryDir dir;
    const TemplatesFile file(dir.path());
    QVERIFY(file.add({QStringLiteral("a"), QStringLiteral("1")}).ok());
    const QByteArray before = ReadBytes(file.path());
    // Held by this process under another object: the wait runs out.
    DataFileLock held(file.path());
    // Without this check a lock that was never taken would look like a fault of add() below.
    QVERIFY(held.isLocked());
    const SaveResult added = file.add({QStringLiteral("b"), QStringLiteral("2")});
    QVERIFY(!added.ok());
    QCOMPARE(ReadBytes(file.path()), before);
}

void TestTemplatesFile::createdPrivate()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    // Under this mask a file created with the usual 0666 would get 0644, so 0600 can only come
    // from the save itself. The mask belongs to the whole process and is put back before the first
    // check, because a failing QVERIFY returns from the function at once.
    const mode_t old = ::umask(0022);
    const SaveResult added = TemplatesFile(dir.path()).add({QStringLiteral("a"), QStringLiteral("1")});
    ::umask(old);
    QVERIFY(added.ok());
    struct stat st
    {};
    QCOMPARE(::stat(QFile::encodeName(TemplatesPath(dir)).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
#else
    QSKIP("file modes are POSIX");
#endif
}

// Runs with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(TestTemplatesFile)
#include "tst_templatesfile.moc"
