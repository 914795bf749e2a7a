#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace telvoro {

// Windows-1251, the single-byte Cyrillic code page of the data files and the
// gateway form. Our own table: Qt's name-based converters need ICU, which the
// Windows builds lack, and they write an unmappable character as 0x1A.
namespace Cp1251 {

// Every byte has a character, so decoding never fails.
QString decode(QByteArrayView bytes);
// The character of every byte, for loops that decode as they go.
const std::array<char16_t, 256> &decodeTable();

// The byte for one code point, or nothing when the code page cannot hold it.
std::optional<uchar> encodeCodePoint(char32_t codePoint);

struct EncodeResult
{
    QByteArray bytes;             // unmappable characters written as '?'
    QList<qsizetype> unmappable;  // their positions in the source text (UTF-16 index)
    bool ok() const { return unmappable.isEmpty(); }
};

// A lone surrogate counts as unmappable.
EncodeResult encode(QStringView text);

// The first character of text the code page cannot hold, if any.
std::optional<char32_t> firstUnmappable(QStringView text);

}  // namespace Cp1251

}  // namespace telvoro
