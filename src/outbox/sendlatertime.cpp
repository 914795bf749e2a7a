/*
 * Computes the times offered for a delayed send, decides which chosen times are refused, and
 * formats a stored time for display. The clock is passed in as now, so results depend on the
 * arguments and the local time zone.
 */
#include "outbox/sendlatertime.h"

#include <QLocale>

namespace telvoro {

QDateTime InAnHour(const QDateTime &now)
{
    const QDateTime later = now.addSecs(3600);
    const QTime time = later.time();
    // Any started minute counts as a whole one, so rounding never goes back. From 10:02:30, later
    // is 11:02:30, minutes is 663 and rounded is 665, that is 11:05; an exact 11:05:00 stays.
    const int minutes = time.hour() * 60 + time.minute() + (time.second() > 0 || time.msec() > 0 ? 1 : 0);
    const int rounded = (minutes + 4) / 5 * 5;
    // Adding seconds to midnight lets rounded reach 1440: 23:58 becomes 00:00 of the next day,
    // which QTime could not hold.
    return QDateTime(later.date(), QTime(0, 0)).addSecs(qint64(rounded) * 60);
}

QDateTime TomorrowAtNine(const QDateTime &now)
{
    // Goes by the calendar date: at 00:30 this is still the next day's 9:00, not the one coming
    // that morning.
    return QDateTime(now.date().addDays(1), QTime(9, 0));
}

QString SendLaterRefusal(const QDateTime &when, const QDateTime &now)
{
    if (!when.isValid())
        return QStringLiteral("Время отправки указано неверно.");
    // A time equal to now is refused; one exactly a year ahead passes the next check.
    if (when <= now)
        return QStringLiteral("Это время уже прошло: выберите время позже текущего.");
    if (when > now.addYears(1))
        return QStringLiteral("Запланировать отправку можно не больше чем на год вперёд.");
    return {};
}

QString OutboxTimeText(qint64 ms)
{
    return QLocale(QLocale::Russian)
        .toString(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime(), QStringLiteral("dd.MM.yyyy HH:mm"));
}

}  // namespace telvoro
