// A system without a TLS back end (here Qt's certificate-only back end,
// which cannot make connections): an https send fails with that reason and
// never falls back to plain http. Its own process: the back end is chosen
// once, before anything uses TLS.

#include "sending/gatewayaddress.h"
#include "sending/inet.h"
#include "support/testserver.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

using namespace telvoro;

using namespace std::chrono_literals;

class TestInetWithoutTls : public QObject
{
    Q_OBJECT
private slots:
    void httpsFailsWithItsReason();
};

void TestInetWithoutTls::httpsFailsWithItsReason()
{
    if (!QSslSocket::availableBackends().contains(u"cert-only"))
        QSKIP("Qt's certificate-only TLS back end is not installed");
    QVERIFY(QSslSocket::setActiveBackend(QStringLiteral("cert-only")));
    QVERIFY(!QSslSocket::supportsSsl());

    TestServer server;
    QUrl base = server.baseUrl();
    base.setScheme(QStringLiteral("https"));
    Inet inet(30s);
    QVERIFY(inet.Execute(GatewayEndpoint(base), "number=1&name=n&message=m&sendsms"));
    QVERIFY(QSignalSpy(&inet, &Inet::finished).wait(30000));
    QCOMPARE(inet.outcome(), Inet::Outcome::TlsError);
    QCOMPARE(inet.failureReason(), QStringLiteral("В системе нет поддержки TLS: защищённое соединение невозможно"));
    QCOMPARE(server.requests().size(), 0);
}

QTEST_GUILESS_MAIN(TestInetWithoutTls)
#include "tst_inet_notls.moc"
