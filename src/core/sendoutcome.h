#pragma once

#include <QString>

namespace telvoro {

// What became of one send attempt, as the user is told it.
enum class SendOutcome { Delivered, NotSent, Unknown };

inline QString OutcomeText(SendOutcome outcome)
{
    switch (outcome) {
    case SendOutcome::Delivered:
        return QStringLiteral("доставлено");
    case SendOutcome::NotSent:
        return QStringLiteral("не отправлено");
    case SendOutcome::Unknown:
        break;
    }
    return QStringLiteral("исход неизвестен");
}

}  // namespace telvoro
