#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace telvoro {

// The gateway base address is fixed at build time: "http://host",
// "https://host", either with ":port", or, for a local gateway, "host:port"
// (plain http). The result is an http or https URL with a host, an optional
// port and no path, query or user info; https is never turned into http.
// On failure error (if given) receives a Russian explanation that names the
// address as given, its password hidden.
std::optional<QUrl> ParseGatewayBase(QStringView text, QString *error = nullptr);

// The form target: base + "/sms/index.php?". The empty query is kept, so the
// request line reads "POST /sms/index.php? HTTP/1.1".
QUrl GatewayEndpoint(const QUrl &base);

// base + path, e.g. "/content.html" for the information page.
QUrl GatewayUrl(const QUrl &base, const QString &path);

}  // namespace telvoro
