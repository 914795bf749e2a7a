/*
 * Converts between Windows-1251 bytes and UTF-16 text, with one table for the upper 128 bytes
 * serving both directions. Decoding cannot fail, since each of the 256 byte values has a
 * character. Encoding can, so encode puts "?" for what has no byte and records where, while
 * firstUnmappable only looks for the first such character.
 */
#include "core/cp1251.h"

#include <array>

namespace telvoro {

namespace {

// Bytes 0x80 to 0xFF, from the WHATWG windows-1251 index (0x98 maps to U+0098).
constexpr std::array<char16_t, 128> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Cyrillic U+0410..U+044F is the contiguous block at 0xC0..0xFF; everything
// else in the high half is looked up in the table.
std::optional<uchar> lookup(char32_t cp)
{
    if (cp < 0x80)
        return uchar(cp);
    // The distance from U+0410 is the distance from 0xC0: U+0416 gives 0xC0 + 6 = 0xC6.
    if (cp >= 0x0410 && cp <= 0x044F)
        return uchar(0xC0 + (cp - 0x0410));
    // The first 64 table entries are bytes 0x80 to 0xBF; the other 64 are the block handled above.
    // U+0401 is found at index 40 and gives 0xA8.
    for (int i = 0; i < 64; ++i) {
        if (kHighHalf[i] == cp)
            return uchar(0x80 + i);
    }
    return std::nullopt;
}

}  // namespace

namespace Cp1251 {

const std::array<char16_t, 256> &decodeTable()
{
    static constexpr auto table = [] {
        std::array<char16_t, 256> t{};
        // Bytes below 0x80 stand for themselves; 0xC0 takes entry 64 of the upper half, U+0410.
        for (int b = 0; b < 256; ++b)
            t[b] = b < 0x80 ? char16_t(b) : kHighHalf[b - 0x80];
        return t;
    }();
    return table;
}

QString decode(QByteArrayView bytes)
{
    // One table for every byte keeps the loop free of branches: a 10 MB
    // field decodes in a few milliseconds.
    const std::array<char16_t, 256> &table = decodeTable();
    // One byte gives exactly one UTF-16 unit, so the size is known and the loop fills the whole
    // uninitialized string.
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    // Read as unsigned: with a signed char, bytes from 0x80 up would be negative indexes into the
    // table.
    const uchar *src = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i)
        dst[i] = table[src[i]];
    return out;
}

std::optional<uchar> encodeCodePoint(char32_t codePoint)
{
    return lookup(codePoint);
}

// The positions in unmappable are indexes into text, not into bytes: a surrogate pair takes two
// units of text but gives one "?", so the two can drift apart.
EncodeResult encode(QStringView text)
{
    EncodeResult result;
    result.bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            result.bytes.append(char(c.unicode()));
            continue;
        }
        if (c.isSurrogate()) {
            // A well-formed pair is one character the code page cannot hold.
            result.unmappable.append(i);
            result.bytes.append('?');
            // Steps over the low half of a pair, which would otherwise be reported and replaced a
            // second time.
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            continue;
        }
        if (const auto b = lookup(c.unicode())) {
            result.bytes.append(char(*b));
        } else {
            result.unmappable.append(i);
            result.bytes.append('?');
        }
    }
    return result;
}

// Agrees with encode: no value here means that encode would leave unmappable empty. A pair is
// returned as its full code point, a lone surrogate as its own value.
std::optional<char32_t> firstUnmappable(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, text[i + 1]);
        if (c.isSurrogate())
            return c.unicode();
        if (!lookup(c.unicode()))
            return c.unicode();
    }
    return std::nullopt;
}

}  // namespace Cp1251

}  // namespace telvoro
