/*
 * Checks the conversion between QString and Cyrillic code page 1251 bytes in both directions, on
 * values held in memory. One test decodes all 256 byte values and encodes the text back; the
 * table-driven ones feed text to encode() and firstUnmappable() and compare the bytes, the
 * positions that had no byte, and the first offending code point. The tests share no state, so
 * they can run in any order.
 */
#include "core/cp1251.h"

#include <QtTest>

using namespace telvoro;

class TestCp1251 : public QObject
{
    Q_OBJECT
private slots:
    void decodeEveryByteRoundTrips();
    void encode_data();
    void encode();
    void firstUnmappable_data();
    void firstUnmappable();
};

// Every byte decodes to a character that encodes back to the same byte.
void TestCp1251::decodeEveryByteRoundTrips()
{
    QByteArray all;
    // The counter is an int because a char could never reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = Cp1251::decode(all);
    QCOMPARE(text.size(), 256);
    const auto back = Cp1251::encode(text);
    QVERIFY(back.ok());
    QCOMPARE(back.bytes, all);
    // Spot checks against the code page.
    QCOMPARE(text.at(0xC0), QChar(0x0410));  // А
    QCOMPARE(text.at(0xFF), QChar(0x044F));  // я
    QCOMPARE(text.at(0xA8), QChar(0x0401));  // Ё
    QCOMPARE(text.at(0xB8), QChar(0x0451));  // ё
    QCOMPARE(text.at(0x88), QChar(0x20AC));  // €
    // Code page 1251 assigns no character to 0x98, so it has to decode to the control character of
    // the same number for the round trip to hold.
    QCOMPARE(text.at(0x98), QChar(0x0098));
    QCOMPARE(text.at(0xB9), QChar(0x2116));  // №
    QCOMPARE(text.at(0xA0), QChar(0x00A0));  // no-break space
}

void TestCp1251::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<qsizetype>>("unmappable");

    QTest::newRow("empty") << QString() << QByteArray() << QList<qsizetype>{};
    QTest::newRow("ascii") << QStringLiteral("7333 |x") << QByteArray("7333 |x") << QList<qsizetype>{};
    QTest::newRow("cyrillic") << QStringLiteral("Иван") << QByteArray("\xC8\xE2\xE0\xED") << QList<qsizetype>{};
    QTest::newRow("latin accent") << QStringLiteral("é") << QByteArray("?") << QList<qsizetype>{0};
    // The emoji takes two UTF-16 units in a QString, yet it gives one "?" and one position, 1,
    // where its first unit stands.
    QTest::newRow("emoji is one character")
        << QStringLiteral("a\U0001F600b") << QByteArray("a?b") << QList<qsizetype>{1};
    QTest::newRow("lone surrogate") << (QStringLiteral("x") + QChar(0xD800)) << QByteArray("x?") << QList<qsizetype>{1};
    QTest::newRow("line separator") << QStringLiteral("a\u2028") << QByteArray("a?") << QList<qsizetype>{1};
}

void TestCp1251::encode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QList<qsizetype>, unmappable);
    const auto result = Cp1251::encode(text);
    QCOMPARE(result.bytes, bytes);
    QCOMPARE(result.unmappable, unmappable);
    QCOMPARE(result.ok(), unmappable.isEmpty());
}

void TestCp1251::firstUnmappable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");  // -1: none
    QTest::newRow("all fine") << QStringLiteral("Привет, мир № 1") << -1;
    QTest::newRow("emoji") << QStringLiteral("ok \U0001F600 é") << 0x1F600;
    QTest::newRow("cjk") << QStringLiteral("中") << 0x4E2D;
}

void TestCp1251::firstUnmappable()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    const auto found = Cp1251::firstUnmappable(text);
    // In the other branch value_or(0) turns a missing result into 0, which no row expects, so the
    // comparison fails cleanly.
    if (expected < 0)
        QVERIFY(!found);
    else
        QCOMPARE(int(found.value_or(0)), expected);
}

QTEST_GUILESS_MAIN(TestCp1251)
#include "tst_cp1251.moc"
