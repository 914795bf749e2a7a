#pragma once

#include <QDateTime>
#include <QString>

namespace telvoro {

// The times the send-later dialog offers, and the ones it refuses.

// now plus an hour, rounded up to the next 5 minutes (seconds dropped).
QDateTime InAnHour(const QDateTime &now);
// 9:00 of the day after now, local time.
QDateTime TomorrowAtNine(const QDateTime &now);
// Why when cannot be scheduled (in the past, or more than a year ahead);
// empty when it can.
QString SendLaterRefusal(const QDateTime &when, const QDateTime &now);

// The time as the outbox shows it: "04.01.2027 09:00", local.
QString OutboxTimeText(qint64 ms);

}  // namespace telvoro
