/*
 * Checks the five-line Windows-1251 profile file from both sides: the exact bytes a save writes,
 * what comes back from whole, short, missing and blocked files, and which field values a save
 * refuses. Qt Test calls init() before each test and each data row, so they start from an empty
 * temporary folder. The tables in the _data functions feed the test of the same name, which goes
 * through WriteProfile, ReadProfile or LoadProfile and, in most cases, compares the raw bytes on
 * disk as well as the returned result.
 */
#include "profile/profilefile.h"

#include "support/testfiles.h"

#include <QtTest>

using namespace telvoro;

namespace {

// The arguments stand in the order of the file's lines, so a row here reads like the file it
// describes. A field given as {} is a null QString and one given as "" an empty one; QString
// compares the two as equal, so either can stand for a blank line.
UserProfile Profile(const QString &first, const QString &last, const QString &patronymic, const QString &email,
                    const QString &phone)
{
    UserProfile p;
    p.FirstName = first;
    p.LastName = last;
    p.Patronymic = patronymic;
    p.Email = email;
    p.MobilePhone = phone;
    return p;
}

}  // namespace

class TestProfileFile : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void writeBytes_data();
    void writeBytes();
    void roundTrip_data();
    void roundTrip();
    void read_data();
    void read();
    void saveAfterReadRewritesFiveLines();

    void readMissingCreatesNothing();
    void loadShortFileKeepsIt();
    void folderInPlaceOfFile();

    void refusals_data();
    void refusals();

private:
    QString path() const { return m_dir->filePath(ProfileFileName); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestProfileFile::init()
{
    // Assigning destroys the former QTemporaryDir, and that deletes its folder with whatever the
    // last row left there.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestProfileFile::writeBytes_data()
{
    QTest::addColumn<UserProfile>("profile");
    QTest::addColumn<QByteArray>("bytes");

    // Four bytes for the name and its CR LF, then one bare CR LF for each of the four empty
    // fields: five line ends in all.
    QTest::newRow("Иван, rest empty") << Profile(QStringLiteral("Иван"), {}, {}, {}, {})
                                      << QByteArray("\xC8\xE2\xE0\xED\r\n\r\n\r\n\r\n\r\n");
    QTest::newRow("all empty is the default") << UserProfile() << QByteArray("\r\n\r\n\r\n\r\n\r\n");
    // Different digits show two swapped fields. A round trip would miss that if the writer and the
    // reader swapped the same pair.
    QTest::newRow("field order") << Profile(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                            QStringLiteral("4"), QStringLiteral("5"))
                                 << QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n");
}

void TestProfileFile::writeBytes()
{
    QFETCH(UserProfile, profile);
    QFETCH(QByteArray, bytes);
    const SaveResult saved = WriteProfile(m_dir->path(), profile);
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    QCOMPARE(ReadBytes(path()), bytes);
}

void TestProfileFile::roundTrip_data()
{
    QTest::addColumn<UserProfile>("profile");

    QTest::newRow("empty") << UserProfile();
    // Spaces at either end are content: trimming in the writer or the reader would break this row.
    QTest::newRow("spaces") << Profile(QStringLiteral("  Иван "), QStringLiteral(" "), QString(),
                                       QStringLiteral(" a@b.ru"), QStringLiteral("+7 900 000-00-00  "));
    // Characters of Windows-1251 outside its main run of Russian letters: Ё, the euro and number
    // signs, quotes, a dash, and Belarusian and Ukrainian letters.
    QTest::newRow("cyrillic and symbols")
        << Profile(QStringLiteral("Ёлка"), QStringLiteral("Щукина-Жук"), QStringLiteral("Эдуардовна"),
                   QStringLiteral("€№«»—"), QStringLiteral("ЎЄЇІ"));
    // The four blank lines before the phone must be kept, or it would land in an earlier field.
    QTest::newRow("only the last field") << Profile({}, {}, {}, {}, QStringLiteral("7333"));
    QTest::newRow("long field") << Profile(QString(10000, QChar(0x0436)), {}, {}, {}, {});
}

void TestProfileFile::roundTrip()
{
    QFETCH(UserProfile, profile);
    const SaveResult saved = WriteProfile(m_dir->path(), profile);
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    const ProfileReadResult read = ReadProfile(m_dir->path());
    QCOMPARE(read.status, ProfileReadResult::Ok);
    QCOMPARE(read.linesRead, 5);
    QCOMPARE(read.profile, profile);
}

void TestProfileFile::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("linesRead");
    QTest::addColumn<UserProfile>("profile");

    const UserProfile abcde = Profile("a", "b", "c", "d", "e");
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\n") << int(ProfileReadResult::Ok) << 5 << abcde;
    // CR alone ends a line, yet CR LF must count as one end: taken as two, the row above would
    // give a, an empty line, b.
    QTest::newRow("lone cr") << QByteArray("a\rb\rc\rd\re\r") << int(ProfileReadResult::Ok) << 5 << abcde;
    QTest::newRow("lone lf (saved by another editor)")
        << QByteArray("a\nb\nc\nd\ne\n") << int(ProfileReadResult::Ok) << 5 << abcde;
    // Four line ends but five lines: text after the last line end counts as a line.
    QTest::newRow("no final line end") << QByteArray("a\r\nb\r\nc\r\nd\r\ne") << int(ProfileReadResult::Ok) << 5
                                       << abcde;
    QTest::newRow("extra lines after the fifth")
        << QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng") << int(ProfileReadResult::Ok) << 5 << abcde;
    // This row and the next give the same profile and differ by one CR LF. With it the blank fifth
    // line exists, so the file is Ok with 5 lines; without it the file is Short with 4.
    QTest::newRow("empty fifth line") << QByteArray("a\r\nb\r\nc\r\nd\r\n\r\n") << int(ProfileReadResult::Ok) << 5
                                      << Profile("a", "b", "c", "d", "");
    QTest::newRow("four lines only") << QByteArray("a\r\nb\r\nc\r\nd\r\n") << int(ProfileReadResult::Short) << 4
                                     << Profile("a", "b", "c", "d", "");
    QTest::newRow("one line without end")
        << QByteArray("Ivan") << int(ProfileReadResult::Short) << 1 << Profile("Ivan", {}, {}, {}, {});
    // No bytes means no lines, not one blank line.
    QTest::newRow("empty file") << QByteArray() << int(ProfileReadResult::Short) << 0 << UserProfile();
    QTest::newRow("windows-1251") << QByteArray("\xC8\xE2\xE0\xED\r\n\r\n\r\n\r\n\r\n") << int(ProfileReadResult::Ok)
                                  << 5 << Profile(QStringLiteral("Иван"), {}, {}, {}, {});
    QTest::newRow("pipe is plain text here")
        << QByteArray("a|b\r\n\r\n\r\n\r\n\r\n") << int(ProfileReadResult::Ok) << 5 << Profile("a|b", {}, {}, {}, {});
}

void TestProfileFile::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(int, linesRead);
    QFETCH(UserProfile, profile);

    QVERIFY(WriteBytes(path(), bytes));
    const ProfileReadResult read = ReadProfile(m_dir->path());
    QCOMPARE(int(read.status), status);
    QCOMPARE(read.linesRead, linesRead);
    QCOMPARE(read.profile, profile);
    // The rows are either Ok or Short, and both are usable; Missing and Unreadable, tested further
    // down, are not.
    QVERIFY(read.usable());
    QCOMPARE(ReadBytes(path()), bytes);  // a read never writes
}

void TestProfileFile::saveAfterReadRewritesFiveLines()
{
    // Three kinds of line end in one file, and two lines too many. Saving what was read loses the
    // sixth and seventh lines and leaves CR LF throughout.
    QVERIFY(WriteBytes(path(), "a\nb\rc\r\nd\r\ne\r\nsixth\r\nseventh"));
    const ProfileReadResult read = ReadProfile(m_dir->path());
    QCOMPARE(read.status, ProfileReadResult::Ok);
    QVERIFY(WriteProfile(m_dir->path(), read.profile).ok());
    QCOMPARE(ReadBytes(path()), QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\n"));
}

void TestProfileFile::readMissingCreatesNothing()
{
    const ProfileReadResult read = ReadProfile(m_dir->path());
    QCOMPARE(read.status, ProfileReadResult::Missing);
    QVERIFY(!read.usable());
    QVERIFY(!QFileInfo::exists(path()));
}

void TestProfileFile::loadShortFileKeepsIt()
{
    // Two lines fill the first two fields. Loading neither reports the shortage through the
    // callback nor pads the file to five lines.
    const QByteArray bytes("\xC8\xE2\xE0\xED\r\nx\r\n");
    QVERIFY(WriteBytes(path(), bytes));
    int notices = 0;
    const ProfileReadResult load = LoadProfile(m_dir->path(), [&](const QString &, const QString &) { ++notices; });
    QCOMPARE(notices, 0);
    QCOMPARE(load.status, ProfileReadResult::Short);
    QCOMPARE(load.linesRead, 2);
    QCOMPARE(load.profile, Profile(QStringLiteral("Иван"), "x", {}, {}, {}));
    QCOMPARE(ReadBytes(path()), bytes);
}

void TestProfileFile::folderInPlaceOfFile()
{
    // A folder takes the file's name, and the subfolder keeps it from being empty. The last check
    // shows that the failed save did not clear it away.
    QVERIFY(QDir(m_dir->path()).mkpath(ProfileFileName + QStringLiteral("/inside")));
    // The messages show the path with the platform's separators, which on Windows are backslashes.
    const QString native = QDir::toNativeSeparators(path());

    const ProfileReadResult read = ReadProfile(m_dir->path());
    QCOMPARE(read.status, ProfileReadResult::Unreadable);
    QVERIFY2(read.error.contains(native) && read.error.contains(QStringLiteral("папка")), qPrintable(read.error));
    QVERIFY(!read.usable());

    int notices = 0;
    const ProfileReadResult load = LoadProfile(m_dir->path(), [&](const QString &, const QString &) { ++notices; });
    QCOMPARE(notices, 0);
    QCOMPARE(load.status, ProfileReadResult::Unreadable);

    const SaveResult saved = WriteProfile(m_dir->path(), Profile("a", {}, {}, {}, {}));
    QVERIFY(!saved.ok());
    QVERIFY2(saved.error.startsWith(QStringLiteral("Не удалось сохранить файл «") + native + QStringLiteral("»")),
             qPrintable(saved.error));
    QVERIFY(QFileInfo(path() + QStringLiteral("/inside")).isDir());
}

void TestProfileFile::refusals_data()
{
    // An index into the fields array of refusals(): 0 is the first name, 4 the phone.
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");

    // The emoji is two UTF-16 units, but the message must name one code point, U+1F600.
    QTest::newRow("emoji in first name") << 0 << QStringLiteral("Иван\U0001F600")
                                         << QStringLiteral("Поле «Имя» содержит символ «\U0001F600» (U+1F600)");
    QTest::newRow("latin accent in last name")
        << 1 << QStringLiteral("Müller") << QStringLiteral("Поле «Фамилия» содержит символ «ü» (U+00FC)");
    QTest::newRow("lf in patronymic") << 2 << QStringLiteral("a\nb")
                                      << QStringLiteral("Поле «Отчество» содержит перевод строки");
    QTest::newRow("cr in e-mail") << 3 << QStringLiteral("a\r")
                                  << QStringLiteral("Поле «E-mail» содержит перевод строки");
    // The escape takes exactly four hex digits, so this is 1, U+2028, 2.
    QTest::newRow("line separator in phone")
        << 4 << QStringLiteral("1\u20282") << QStringLiteral("Поле «Сотовый телефон» содержит разрыв строки (U+2028)");
    QTest::newRow("paragraph separator") << 0 << QStringLiteral("\u2029")
                                         << QStringLiteral("Поле «Имя» содержит разрыв строки (U+2029)");
}

void TestProfileFile::refusals()
{
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(QString, message);

    const QByteArray before("old\r\n\r\n\r\n\r\n\r\n");
    QVERIFY(WriteBytes(path(), before));
    UserProfile p = Profile("a", "b", "c", "d", "e");
    // The other four fields stay valid, so the refusal can concern only the replaced one.
    QString *fields[] = {&p.FirstName, &p.LastName, &p.Patronymic, &p.Email, &p.MobilePhone};
    *fields[field] = value;

    const SaveResult saved = WriteProfile(m_dir->path(), p);
    QVERIFY(!saved.ok());
    QVERIFY2(saved.error.startsWith(message), qPrintable(saved.error));
    QCOMPARE(ReadBytes(path()), before);
    // Hidden files are listed too, so a temporary file left by the refused save would show up
    // here.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{ProfileFileName});
}

QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
