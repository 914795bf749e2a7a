#include "sending/gatewayaddress.h"

#include "core/urltext.h"

namespace telvoro {

namespace {

std::optional<QUrl> fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

}  // namespace

std::optional<QUrl> ParseGatewayBase(QStringView text, QString *error)
{
    QString s = text.trimmed().toString();
    // Every message names the address as typed, its password hidden.
    const QString shown = HideUrlPassword(text);
    if (s.isEmpty())
        return fail(error, QStringLiteral("Адрес шлюза не задан."));
    // "host:port" would otherwise read as scheme "host".
    if (!s.contains(u"://"))
        s.prepend(u"http://");

    const QUrl url(s, QUrl::StrictMode);
    if (!url.isValid())
        return fail(error, QStringLiteral("Неверный адрес шлюза: %1").arg(shown));
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return fail(error, QStringLiteral("Адрес шлюза должен начинаться с http:// или https://: %1").arg(shown));
    if (url.host().isEmpty())
        return fail(error, QStringLiteral("В адресе шлюза нет имени сервера: %1").arg(shown));
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || !(url.path().isEmpty() || url.path() == u"/"))
        return fail(error,
                    QStringLiteral("Адрес шлюза содержит лишнее (путь, запрос или имя пользователя): %1").arg(shown));
    if (s.section(QStringLiteral("://"), 1).section(u'/', 0, 0).endsWith(u':'))
        return fail(error, QStringLiteral("В адресе шлюза не указан порт: %1").arg(shown));
    if (url.port() == 0)
        return fail(error, QStringLiteral("Неверный порт в адресе шлюза: %1").arg(shown));

    QUrl base;
    base.setScheme(scheme);
    base.setHost(url.host());
    const int defaultPort = scheme == u"https" ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        base.setPort(url.port());
    return base;
}

QUrl GatewayUrl(const QUrl &base, const QString &path)
{
    QUrl url = base;
    // The path needs its leading slash: after a host, QUrl treats the URL as invalid without it.
    url.setPath(path);
    return url;
}

QUrl GatewayEndpoint(const QUrl &base)
{
    QUrl url = GatewayUrl(base, QStringLiteral("/sms/index.php"));
    url.setQuery(QStringLiteral(""));  // empty, not absent: keeps the "?"
    return url;
}

}  // namespace telvoro
