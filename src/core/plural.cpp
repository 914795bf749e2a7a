/*
 * Chooses a word form by the last two digits of a count.
 */
#include "core/plural.h"

namespace telvoro {

QString PluralForm(qint64 count, const QString &one, const QString &few, const QString &many)
{
    const qint64 n = count < 0 ? -count : count;
    const qint64 tens = n % 100, ones = n % 10;
    if (ones == 1 && tens != 11)
        return one;
    // 112 gives tens 12, so it falls through to many.
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14))
        return few;
    return many;
}

}  // namespace telvoro
