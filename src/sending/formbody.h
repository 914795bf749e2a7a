#pragma once

#include "core/sendrequest.h"

#include <QByteArray>
#include <QStringView>

namespace telvoro {

// The gateway form, application/x-www-form-urlencoded over Windows-1251.
//
// Letters, digits and "*-._" stay, a space becomes "+", every other byte is
// written as %XX in upper case. A character the code page cannot hold is
// written as a browser writes it for a legacy-encoded form: "&#<decimal>;",
// itself percent-encoded (U+1F600 -> %26%23128512%3B). A lone surrogate
// stands for U+FFFD, as in a browser.
QByteArray FormEncode(QStringView value);

// "number=<phone>&name=<name>&message=<message>&sendsms". Line breaks in the
// message are expected as CR LF already (see MessageToWire).
QByteArray BuildBody(QStringView phone, QStringView name, QStringView message);
inline QByteArray BuildBody(const SendRequest &request)
{
    return BuildBody(request.phone, request.name, request.text);
}

}  // namespace telvoro
