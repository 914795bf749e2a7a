#include "core/cp1251.h"
#include "gateway/httprequest.h"
#include "sending/formbody.h"
#include "sending/gatewayaddress.h"
#include "sending/messagetext.h"

#include <QRegularExpression>
#include <QTest>

using namespace telvoro;

using namespace Qt::StringLiterals;

// Qt Test pairs a slot with its table by name: X_data runs first, then X once per row, so both
// must be renamed together. The column names are also strings that QFETCH looks up at run time.
// The class holds no fields, so rows and slots don't depend on one another.
class TestFormBody : public QObject
{
    Q_OBJECT
private slots:
    void body_data();
    void body();
    void encoderEmitsOnlyFormCharacters();
    void gatewayDecodesWhatWeSend_data();
    void gatewayDecodesWhatWeSend();

    void messageLength_data();
    void messageLength();
    void messageToWire_data();
    void messageToWire();
    void fitMessage_data();
    void fitMessage();

    void gatewayBase_data();
    void gatewayBase();
    void gatewayEndpoint();
};

void TestFormBody::body_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("expected");

    // Field order is fixed, and the closing sendsms carries no equals sign. Each Cyrillic letter
    // becomes one windows-1251 byte, so Иван gives C8 E2 E0 ED, while a space becomes + and the
    // typed ampersand %26.
    QTest::newRow("the example")
        << u"7333"_s << u"Иван"_s << u"Привет & пока"_s
        << QByteArray("number=7333&name=%C8%E2%E0%ED&message=%CF%F0%E8%E2%E5%F2+%26+%EF%EE%EA%E0&sendsms");
    // Delimiters inside a value must be escaped or the receiver would split the body in the wrong
    // place. The percent sign is escaped too: 1%2 goes out as 1%252.
    QTest::newRow("form delimiters") << u"1"_s << u"a=b"_s << u"x&y=z+1%2"_s
                                     << QByteArray("number=1&name=a%3Db&message=x%26y%3Dz%2B1%252&sendsms");
    QTest::newRow("spaces") << u" "_s << u"Ив ан"_s << u"  a  "_s
                            << QByteArray("number=+&name=%C8%E2+%E0%ED&message=++a++&sendsms");
    QTest::newRow("CR LF") << u"1"_s << u"n"_s << u"раз\r\nдва"_s
                           << QByteArray("number=1&name=n&message=%F0%E0%E7%0D%0A%E4%E2%E0&sendsms");
    QTest::newRow("leading plus") << u"+79991234567"_s << u"n"_s << u"m"_s
                                  << QByteArray("number=%2B79991234567&name=n&message=m&sendsms");
    QTest::newRow("kept as they are") << u"*-._"_s << u"AZaz09"_s << u"m"_s
                                      << QByteArray("number=*-._&name=AZaz09&message=m&sendsms");
    QTest::newRow("other specials") << u"1"_s << u"n"_s << u"~!'()/?#;:@$,\"<>[]\\^`{|}"_s
                                    << QByteArray("number=1&name=n&message=%7E%21%27%28%29%2F%3F%23%3B%3A%40%24%2C%22%"
                                                  "3C%3E%5B%5D%5C%5E%60%7B%7C%7D&sendsms");
    QTest::newRow("control bytes") << u"1"_s << u"n"_s << u"\t\x7f"_s
                                   << QByteArray("number=1&name=n&message=%09%7F&sendsms");
    QTest::newRow("high half") << u"1"_s << u"Ёё"_s << u"€№\u00A0«»"_s
                               << QByteArray("number=1&name=%A8%B8&message=%88%B9%A0%AB%BB&sendsms");
    // A character outside windows-1251 is replaced by its decimal character reference, which is
    // then form-encoded: U+1F600 is 128512, so &#128512; is sent as %26%23128512%3B. The surrogate
    // pair gives one reference, not two.
    QTest::newRow("emoji") << u"1"_s << u"n"_s << QString::fromUcs4(U"a\U0001F600b")
                           << QByteArray("number=1&name=n&message=a%26%23128512%3Bb&sendsms");
    QTest::newRow("unmappable BMP") << u"1"_s << u"中"_s << u"ä"_s
                                    << QByteArray("number=1&name=%26%2320013%3B&message=%26%23228%3B&sendsms");
    // Half a surrogate pair is no character, so it is sent as the replacement character U+FFFD,
    // decimal 65533.
    QTest::newRow("lone surrogate") << u"1"_s << u"n"_s << QString(QChar(0xD800))
                                    << QByteArray("number=1&name=n&message=%26%2365533%3B&sendsms");
    QTest::newRow("ends in a line break")
        << u"7333"_s << u"Иван"_s << u"пока\r\n"_s
        << QByteArray("number=7333&name=%C8%E2%E0%ED&message=%EF%EE%EA%E0%0D%0A&sendsms");
    // Empty values, here null strings, still keep their field name and equals sign, so the body
    // has the same four fields.
    QTest::newRow("empty values") << QString() << QString() << QString()
                                  << QByteArray("number=&name=&message=&sendsms");
}

void TestFormBody::body()
{
    QFETCH(QString, phone);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QByteArray, expected);
    QCOMPARE(BuildBody(phone, name, message), expected);
}

void TestFormBody::encoderEmitsOnlyFormCharacters()
{
    // Checks the alphabet only, not the values: unreserved characters, + for a space, or % with
    // two uppercase hex digits.
    static const QRegularExpression allowed(QStringLiteral("^(?:[A-Za-z0-9*\\-._+]|%[0-9A-F]{2})*$"));
    // Every code point below U+3000 is tried, then samples up to U+10FFFF. The odd step 0x101
    // moves the low byte as well as the higher ones, so the samples don't all share one ending.
    for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 1 : 0x101)) {
        // The explicit length 1 matters for U+0000, which would otherwise end the string and leave
        // it empty.
        const QString s = QString::fromUcs4(&cp, 1);
        const QByteArray encoded = FormEncode(s);
        if (!allowed.match(QString::fromLatin1(encoded)).hasMatch())
            QFAIL(qPrintable(QStringLiteral("U+%1 -> %2")
                                 .arg(quint32(cp), 4, 16, QLatin1Char('0'))
                                 .arg(QString::fromLatin1(encoded))));
    }
}

void TestFormBody::gatewayDecodesWhatWeSend_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("cyrillic and specials") << u"Привет & пока = 100% + ещё"_s;
    QTest::newRow("line breaks") << u"раз\r\nдва\r\n"_s;
    QByteArray high;
    // The counter is an int because an 8-bit one would wrap after 0xFF and never end the loop.
    for (int b = 0x80; b <= 0xFF; ++b)
        high.append(char(b));
    QTest::newRow("every high byte") << Cp1251::decode(high);
}

void TestFormBody::gatewayDecodesWhatWeSend()
{
    QFETCH(QString, message);
    const auto fields = DecodeFormBody(BuildBody(u"+7 333", u"Иван Петров", message));
    // Checked before indexing, as QCOMPARE leaves the slot on failure. Four fields also shows that
    // an ampersand in the message did not split it.
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields[0], std::make_pair(u"number"_s, u"+7 333"_s));
    QCOMPARE(fields[1], std::make_pair(u"name"_s, u"Иван Петров"_s));
    QCOMPARE(fields[2], std::make_pair(u"message"_s, message));
    QCOMPARE(fields[3], std::make_pair(u"sendsms"_s, QString()));
}

void TestFormBody::messageLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("letters") << u"Привет!"_s << 7;
    QTest::newRow("paragraph break") << u"a\u2029b"_s << 4;
    QTest::newRow("line separator") << u"a\u2028b"_s << 4;
    QTest::newRow("LF") << u"a\nb"_s << 4;
    // CR LF is one break and costs two, giving 1 + 2 + 1 = 4; counted as two breaks it would give
    // 6.
    QTest::newRow("CR LF is one break") << u"a\r\nb"_s << 4;
    QTest::newRow("lone CR") << u"a\rb"_s << 4;
    QTest::newRow("no-break space") << u"a\u00A0b"_s << 3;
    // One code point counts once, although it takes two UTF-16 units here and nine characters as a
    // reference in the body.
    QTest::newRow("emoji counts one") << QString::fromUcs4(U"\U0001F600") << 1;
}

void TestFormBody::messageLength()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QCOMPARE(MessageLength(text), length);
}

void TestFormBody::messageToWire_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("wire");
    QTest::newRow("plain") << u"abc"_s << u"abc"_s;
    QTest::newRow("every break") << u"a\u2029b\u2028c\nd\r\ne\rf"_s << u"a\r\nb\r\nc\r\nd\r\ne\r\nf"_s;
    QTest::newRow("trailing break") << u"a\u2029"_s << u"a\r\n"_s;
    QTest::newRow("no-break space kept") << u"a\u00A0b"_s << u"a\u00A0b"_s;
}

void TestFormBody::messageToWire()
{
    QFETCH(QString, text);
    QFETCH(QString, wire);
    QCOMPARE(MessageToWire(text), wire);
    // Normalising must not change the count, so a length measured while typing still holds for the
    // text sent. In the "every break" row both sides give 6 letters + 5 breaks × 2 = 16.
    QCOMPARE(MessageLength(wire), MessageLength(text));
}

void TestFormBody::fitMessage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("room");
    QTest::addColumn<QString>("fitted");
    QTest::newRow("fits") << u"abc"_s << 3 << u"abc"_s;
    QTest::newRow("cut") << u"abcdef"_s << 2 << u"ab"_s;
    QTest::newRow("no room") << u"abc"_s << 0 << QString();
    // After the a one place is left, but the break costs two, so it is dropped whole. With room
    // for 3 it stays, and in its original LF form rather than as CR LF.
    QTest::newRow("break needs two") << u"a\nb"_s << 2 << u"a"_s;
    QTest::newRow("break fits") << u"a\nb"_s << 3 << u"a\n"_s;
    QTest::newRow("CR LF kept whole") << u"a\r\nb"_s << 2 << u"a"_s;
    QTest::newRow("emoji kept whole") << QString::fromUcs4(U"x\U0001F600y") << 2 << QString::fromUcs4(U"x\U0001F600");
}

void TestFormBody::fitMessage()
{
    QFETCH(QString, text);
    QFETCH(int, room);
    QFETCH(QString, fitted);
    QCOMPARE(FitMessage(text, room), fitted);
    QVERIFY(MessageLength(FitMessage(text, room)) <= room);
}

void TestFormBody::gatewayBase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("base");  // empty: refused

    QTest::newRow("scheme and host") << u"http://sms.example.net"_s << u"http://sms.example.net"_s;
    QTest::newRow("with port") << u"http://127.0.0.1:8080"_s << u"http://127.0.0.1:8080"_s;
    QTest::newRow("host:port") << u"127.0.0.1:8080"_s << u"http://127.0.0.1:8080"_s;
    QTest::newRow("name:port") << u"localhost:18181"_s << u"http://localhost:18181"_s;
    QTest::newRow("bare host") << u"sms.example.net"_s << u"http://sms.example.net"_s;
    QTest::newRow("case and trailing slash") << u" HTTP://Sms.Example.NET/ "_s << u"http://sms.example.net"_s;
    QTest::newRow("port 80 is the default") << u"http://sms.example.net:80"_s << u"http://sms.example.net"_s;
    QTest::newRow("IPv6") << u"[::1]:8080"_s << u"http://[::1]:8080"_s;
    QTest::newRow("https") << u"https://sms.example.net"_s << u"https://sms.example.net"_s;
    QTest::newRow("https with port") << u"https://127.0.0.1:8443"_s << u"https://127.0.0.1:8443"_s;
    QTest::newRow("https port 443 is the default") << u"HTTPS://Sms.Example.NET:443/"_s << u"https://sms.example.net"_s;
    QTest::newRow("https keeps port 80") << u"https://sms.example.net:80"_s << u"https://sms.example.net:80"_s;
    QTest::newRow("http keeps port 443") << u"http://sms.example.net:443"_s << u"http://sms.example.net:443"_s;

    QTest::newRow("empty") << u"  "_s << QString();
    QTest::newRow("https without host") << u"https://:8443"_s << QString();
    QTest::newRow("https with path") << u"https://sms.example.net/sms"_s << QString();
    QTest::newRow("ftp") << u"ftp://sms.example.net"_s << QString();
    QTest::newRow("path") << u"http://sms.example.net/sms"_s << QString();
    QTest::newRow("query") << u"http://sms.example.net?a=b"_s << QString();
    QTest::newRow("user") << u"http://user@sms.example.net"_s << QString();
    QTest::newRow("user and password") << u"http://user:secret@sms.example.net"_s << QString();
    QTest::newRow("password, no scheme") << u"user:secret@sms.example.net:8080"_s << QString();
    QTest::newRow("password, bad port") << u"http://user:secret@sms.example.net:x"_s << QString();
    QTest::newRow("no host") << u"http://:8080"_s << QString();
    QTest::newRow("empty port") << u"sms.example.net:"_s << QString();
    QTest::newRow("port zero") << u"sms.example.net:0"_s << QString();
    QTest::newRow("port too big") << u"sms.example.net:99999"_s << QString();
    QTest::newRow("port not a number") << u"sms.example.net:http"_s << QString();
}

void TestFormBody::gatewayBase()
{
    QFETCH(QString, text);
    QFETCH(QString, base);
    QString error;
    const std::optional<QUrl> parsed = ParseGatewayBase(text, &error);
    if (base.isEmpty()) {
        QVERIFY2(!parsed, qPrintable(parsed ? parsed->toString() : QString()));
        QVERIFY(!error.isEmpty());
        // The message names the address, never its password.
        QVERIFY2(!error.contains(u"secret"_s), qPrintable(error));
    } else {
        QVERIFY2(parsed, qPrintable(error));
        QCOMPARE(parsed->toString(), base);
    }
}

void TestFormBody::gatewayEndpoint()
{
    const QUrl base = *ParseGatewayBase(u"127.0.0.1:8080");
    // The endpoint ends in a bare question mark: QUrl tells an empty query from none, and
    // toEncoded keeps the difference. GatewayUrl, given a plain path, adds no such mark.
    QCOMPARE(GatewayEndpoint(base).toEncoded(), QByteArray("http://127.0.0.1:8080/sms/index.php?"));
    QCOMPARE(GatewayUrl(base, QStringLiteral("/content.html")).toEncoded(),
             QByteArray("http://127.0.0.1:8080/content.html"));
    const QUrl named = *ParseGatewayBase(u"http://sms.example.net");
    QCOMPARE(GatewayEndpoint(named).toEncoded(), QByteArray("http://sms.example.net/sms/index.php?"));
    const QUrl secure = *ParseGatewayBase(u"https://sms.example.net:8443");
    QCOMPARE(GatewayEndpoint(secure).toEncoded(), QByteArray("https://sms.example.net:8443/sms/index.php?"));
    QCOMPARE(GatewayUrl(secure, QStringLiteral("/content.html")).toEncoded(),
             QByteArray("https://sms.example.net:8443/content.html"));
}

// Supplies a main with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class lives in this source file, and it has to follow the class
// definition.
QTEST_GUILESS_MAIN(TestFormBody)
#include "tst_formbody.moc"
