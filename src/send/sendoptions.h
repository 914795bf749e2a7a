#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace telvoro {

// The command line of telvoro-send, as typed (nothing resolved yet).
struct SendOptions
{
    QString phone;
    std::optional<QString> name;  // unset: the profile's first name
    std::optional<QString> text;  // unset: standard input to its end
    std::optional<QString> gateway;
    std::optional<QString> at;  // queue in the outbox for this time instead of sending
    int timeoutSeconds = 60;
    bool dryRun = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

struct SendOptionsResult
{
    SendOptions options;
    QString error;  // Russian; empty when the command line is usable
};

// arguments without the program's name. Long options take their value as
// "--phone 7333" or "--phone=7333", short ones as "-p 7333" or "-p7333";
// "--" ends the options. Anything else is an error, as is a missing
// --phone (unless --help or --version is asked for).
SendOptionsResult ParseSendOptions(const QStringList &arguments);

// The time of --at: "2027-01-04 09:00" (seconds may follow) in local time,
// or ISO 8601 with its offset or Z. error says why not.
std::optional<QDateTime> ParseSendTime(const QString &text, QString *error);

// The --help text, lines joined by "\n".
QString SendUsageText();

// The longest time-out --timeout takes, in seconds.
constexpr int kMaxSendTimeoutSeconds = 3600;

}  // namespace telvoro
