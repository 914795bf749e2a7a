// An address's password never reaches a message: as typed, with or without
// a scheme, malformed, and inside a longer text.

#include "core/urltext.h"

#include <QtTest>

using namespace telvoro;
using namespace Qt::StringLiterals;

class TestUrlText : public QObject
{
    Q_OBJECT
private slots:
    void oneAddress_data();
    void oneAddress();
    void addressesInText_data();
    void addressesInText();
};

void TestUrlText::oneAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::newRow("user and password") << u"http://user:pw@host"_s << u"http://user:***@host"_s;
    QTest::newRow("with port and path") << u"https://me:s3cr3t@sms.example.net:8443/sms"_s
                                        << u"https://me:***@sms.example.net:8443/sms"_s;
    QTest::newRow("no scheme") << u"me:secret@127.0.0.1:8080"_s << u"me:***@127.0.0.1:8080"_s;
    QTest::newRow("an @ in the password") << u"http://me:p@ss@host"_s << u"http://me:***@host"_s;
    QTest::newRow("a / in the password") << u"http://me:p/ss@host"_s << u"http://me:***@host"_s;
    QTest::newRow("empty password") << u"http://me:@host"_s << u"http://me:***@host"_s;
    QTest::newRow("user alone") << u"http://me@host"_s << u"http://me@host"_s;
    QTest::newRow("no user info") << u"http://host:8080"_s << u"http://host:8080"_s;
    QTest::newRow("host:port") << u"127.0.0.1:8080"_s << u"127.0.0.1:8080"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestUrlText::oneAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QCOMPARE(HideUrlPassword(typed), shown);
}

void TestUrlText::addressesInText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("Qt's transfer error")
        << u"Error transferring http://u:secret@host/pic.png - server replied: Not Found"_s
        << u"Error transferring http://u:***@host/pic.png - server replied: Not Found"_s;
    QTest::newRow("two addresses") << u"from ftp://a:b@x to https://c:d@y."_s
                                   << u"from ftp://a:***@x to https://c:***@y."_s;
    QTest::newRow("address at the end") << u"адрес: http://a:b@x"_s << u"адрес: http://a:***@x"_s;
    QTest::newRow("no password") << u"Error transferring http://host/a - x@y: z"_s
                                 << u"Error transferring http://host/a - x@y: z"_s;
}

void TestUrlText::addressesInText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(HideUrlPasswords(text), shown);
}

QTEST_APPLESS_MAIN(TestUrlText)
#include "tst_urltext.moc"
