#pragma once

#include <QString>

namespace telvoro {

// What one send attempt came to, as far as anyone can know: the gateway
// confirmed it, it surely never reached the gateway, or the gateway may have
// taken it without our hearing back.
enum class SendOutcome { Delivered, NotSent, Unknown };

// As the windows and telvoro-send say it. A 2xx answer means the gateway
// took the message, not that it reached the phone: "принято шлюзом". The
// journal file keeps its own tokens, so old files read the same.
inline QString OutcomeText(SendOutcome outcome)
{
    switch (outcome) {
    case SendOutcome::Delivered:
        return QStringLiteral("принято шлюзом");
    case SendOutcome::NotSent:
        return QStringLiteral("не отправлено");
    case SendOutcome::Unknown:
        return QStringLiteral("исход неизвестен");
    }
    return {};
}

}  // namespace telvoro
