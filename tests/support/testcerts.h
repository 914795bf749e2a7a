#pragma once

#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

namespace telvoro {

// The certificates that the build makes for the TLS tests (see
// tls/make-test-certs.cmake): a test authority and server certificates
// that share one key.
namespace TestCerts {

inline QByteArray read(const QString &name)
{
    QFile file(QStringLiteral(TELVORO_TEST_CERTS_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QSslCertificate authority()
{
    return QSslCertificate(read(QStringLiteral("ca.crt")));
}

// "localhost", "wronghost", "expired" or "selfsigned"; null if missing.
inline QSslCertificate server(const QString &name)
{
    return QSslCertificate(read(name + QStringLiteral(".crt")));
}

// The server certificate followed by the authority (empty for selfsigned).
inline QList<QSslCertificate> chain(const QString &name)
{
    QList<QSslCertificate> out{server(name)};
    if (name != QLatin1String("selfsigned"))
        out.append(authority());
    return out;
}

inline QSslKey key()
{
    return QSslKey(read(QStringLiteral("server.key")), QSsl::Ec);
}

// A client configuration that trusts the test authority and nothing else.
inline QSslConfiguration trustingAuthority()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({authority()});
    return configuration;
}

}  // namespace TestCerts

}  // namespace telvoro
