#pragma once

#include <QString>

namespace telvoro {

// The Russian form of a word for a count: PluralForm(n, "символ", "символа",
// "символов") gives "символ" for 1, 21, 101; "символа" for 2–4, 22–24;
// "символов" for 0, 5–20, 25–30, 111–114.
QString PluralForm(qint64 count, const QString &one, const QString &few, const QString &many);

}  // namespace telvoro
