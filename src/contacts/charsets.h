#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// The character sets a vCard's CHARSET= names, beside UTF-8 and
// Windows-1251: the single-byte sets of Western, Central European and
// Cyrillic mail programs and phones, and UTF-16.
namespace telvoro {

// The text of bytes in the set charset names (any case, "ISO-8859-1",
// "ISO8859-1", "LATIN1", "KOI8-R" …), or nothing when the program does not
// know the set. A byte the set leaves undefined gives U+FFFD.
std::optional<QString> DecodeCharset(QByteArrayView bytes, QByteArrayView charset);

}  // namespace telvoro
