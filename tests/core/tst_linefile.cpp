/*
 * Checks the byte-level helpers for line-based files: splitting data into lines, appending a line,
 * and appending one encoded field. Each helper has a data function that lists named rows and a
 * test function that QtTest runs once for every row, fetching the columns by name. The split rows
 * fix what counts as one line end, the line rows fix when a missing end is added first, and the
 * field rows pair each input with either the bytes appended or a part of the refusal text.
 */
#include "core/linefile.h"

#include <QtTest>

using namespace telvoro;

class TestLineFile : public QObject
{
    Q_OBJECT
private slots:
    void splitLines_data();
    void splitLines();
    void appendLine_data();
    void appendLine();
    void appendField_data();
    void appendField();
};

void TestLineFile::splitLines_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("empty") << QByteArray() << QByteArrayList{};
    QTest::newRow("one line, no end") << QByteArray("abc") << QByteArrayList{"abc"};
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QByteArrayList{"a", "b"};
    QTest::newRow("lone cr") << QByteArray("a\rb\r") << QByteArrayList{"a", "b"};
    QTest::newRow("lone lf") << QByteArray("a\nb\n") << QByteArrayList{"a", "b"};
    QTest::newRow("last line without end") << QByteArray("a\r\nb") << QByteArrayList{"a", "b"};
    QTest::newRow("no empty line after final end") << QByteArray("a\r\n") << QByteArrayList{"a"};
    // A line end closes the line before it, even an empty one, so two bytes give one empty line
    // while no bytes at all give none.
    QTest::newRow("only a line end") << QByteArray("\r\n") << QByteArrayList{""};
    QTest::newRow("empty lines kept") << QByteArray("\r\n\r\n\r\n") << QByteArrayList{"", "", ""};
    // Only CR followed directly by LF counts as one end. Here LF closes "a", the CR after it
    // closes an empty line, and "b" remains as the third.
    QTest::newRow("lf then cr is two ends") << QByteArray("a\n\rb") << QByteArrayList{"a", "", "b"};
    // The first CR stands alone and closes "a"; the second pairs with the LF and closes the empty
    // line.
    QTest::newRow("cr cr lf") << QByteArray("a\r\r\nb") << QByteArrayList{"a", "", "b"};
    QTest::newRow("mixed") << QByteArray("a\rb\nc\r\nd") << QByteArrayList{"a", "b", "c", "d"};
    // The length is passed because the constructor would otherwise stop at the NUL and keep only
    // "a". The five bytes are a, NUL, b, CR and LF; three of them belong to the line.
    QTest::newRow("nul kept") << QByteArray("a\0b\r\n", 5) << QByteArrayList{QByteArray("a\0b", 3)};
}

void TestLineFile::splitLines()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArrayList, lines);
    QByteArrayList got;
    // The lines come as views, so they are copied into arrays of their own to be compared with the
    // expected list.
    for (const QByteArrayView line : SplitLines(data))
        got.append(line.toByteArray());
    QCOMPARE(got, lines);
}

void TestLineFile::appendLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << QByteArray("new\r\n");
    QTest::newRow("ends in crlf") << QByteArray("old\r\n") << QByteArray("old\r\nnew\r\n");
    QTest::newRow("ends in cr") << QByteArray("old\r") << QByteArray("old\rnew\r\n");
    QTest::newRow("ends in lf") << QByteArray("old\n") << QByteArray("old\nnew\r\n");
    QTest::newRow("no line end: one is added first") << QByteArray("old") << QByteArray("old\r\nnew\r\n");
}

void TestLineFile::appendLine()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    // AppendLine changes its argument in place. QFETCH made a local copy, so the row's stored data
    // is not affected.
    AppendLine(content, "new");
    QCOMPARE(content, expected);
}

// A row has either an empty refusal, which means success with the given bytes, or a non-empty one,
// and then its bytes column is left empty and not looked at.
void TestLineFile::appendField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QByteArray>("bytes");  // appended on success
    QTest::addColumn<QString>("refusal");   // a part of the reason on a refusal

    QTest::newRow("empty") << QString() << '|' << QByteArray() << QString();
    QTest::newRow("spaces kept") << QStringLiteral("  a b  ") << '|' << QByteArray("  a b  ") << QString();
    // Seven characters become seven bytes, one for each Cyrillic letter and one for the space.
    QTest::newRow("cyrillic") << QStringLiteral("Анна Ёж") << '|' << QByteArray("\xC0\xED\xED\xE0 \xA8\xE6")
                              << QString();
    // A separator of '\0' means that there is none to protect, so the bar is ordinary text here;
    // the next row refuses the same field when the bar separates fields.
    QTest::newRow("pipe allowed without separator") << QStringLiteral("a|b") << '\0' << QByteArray("a|b") << QString();
    QTest::newRow("pipe refused") << QStringLiteral("a|b") << '|' << QByteArray() << QStringLiteral("«|»");
    QTest::newRow("cr") << QStringLiteral("a\rb") << '|' << QByteArray() << QStringLiteral("перевод строки");
    QTest::newRow("lf") << QStringLiteral("a\n") << '\0' << QByteArray() << QStringLiteral("перевод строки");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << '|' << QByteArray() << QStringLiteral("U+2028");
    QTest::newRow("paragraph separator") << QStringLiteral("\u2029") << '|' << QByteArray() << QStringLiteral("U+2029");
    // The emoji takes two UTF-16 units in a QString, yet the message must name it as one character
    // with one code.
    QTest::newRow("emoji named") << QStringLiteral("x\U0001F600") << '|' << QByteArray()
                                 << QStringLiteral("символ «\U0001F600» (U+1F600), которого нет");
    QTest::newRow("latin accent") << QStringLiteral("é") << '|' << QByteArray()
                                  << QStringLiteral("символ «é» (U+00E9), которого нет");
    QTest::newRow("latin e with diaeresis")
        << QStringLiteral("Noël") << '|' << QByteArray() << QStringLiteral("содержит символ «ë» (U+00EB)");
    // Nothing to show: the code alone.
    QTest::newRow("zero-width space") << QStringLiteral("a\u200Bb") << '|' << QByteArray()
                                      << QStringLiteral("содержит символ U+200B, которого нет");
    // Half of a surrogate pair is no character of its own, so the expected part holds just its
    // code.
    QTest::newRow("lone surrogate") << QString(QChar(0xDC00)) << '|' << QByteArray() << QStringLiteral("U+DC00,");
}

void TestLineFile::appendField()
{
    QFETCH(QString, field);
    QFETCH(char, separator);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);

    // Starting with content shows that the field is added behind what is there, and lets a refusal
    // prove that the buffer was left as it was.
    QByteArray out("before|");
    const QString why = AppendField(field, out, separator);
    if (refusal.isEmpty()) {
        QCOMPARE(why, QString());
        QCOMPARE(out, "before|" + bytes);
    } else {
        // Only a part is looked for, so the wording around it may change without breaking the
        // rows. The whole message is printed on a failure.
        QVERIFY2(why.contains(refusal), qPrintable(why));
        QCOMPARE(out, QByteArray("before|"));  // nothing half-written
    }
}

QTEST_GUILESS_MAIN(TestLineFile)
#include "tst_linefile.moc"
