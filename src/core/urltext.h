#pragma once

#include <QString>
#include <QStringView>

namespace telvoro {

// A password in an address must never reach the screen, a log or a
// terminal, even when the address is refused for holding it.

// url as it was typed (with or without a scheme), its password, if any, put
// as "***": "http://me:secret@host" reads "http://me:***@host". Whatever
// could be a password under any reading of a malformed address is hidden:
// everything between the first ':' after the scheme and the last '@'.
QString HideUrlPassword(QStringView url);

// The same for every address ("scheme://...") inside a longer text, such as
// an error message that names the address.
QString HideUrlPasswords(QStringView text);

}  // namespace telvoro
