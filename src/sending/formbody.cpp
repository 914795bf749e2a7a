/*
 * Turns the field values into one ASCII body: BuildBody passes each through FormEncode, which
 * walks the UTF-16 text by code point, asks the code page for a byte and falls back to a numeric
 * reference when there is none.
 */
#include "sending/formbody.h"

#include "core/cp1251.h"

namespace telvoro {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool staysAsIs(uchar b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*' || b == '-'
        || b == '.' || b == '_';
}

void appendByte(QByteArray &out, uchar b)
{
    if (staysAsIs(b)) {
        out.append(char(b));
    } else if (b == ' ') {
        out.append('+');
    } else {
        out.append('%');
        out.append(kHex[b >> 4]);
        out.append(kHex[b & 0xF]);
    }
}

}  // namespace

QByteArray FormEncode(QStringView value)
{
    QByteArray out;
    // Three bytes per unit covers %XX; a numeric reference can take more (U+4E00 needs 14), and
    // the array then grows.
    out.reserve(value.size() * 3);
    for (qsizetype i = 0; i < value.size(); ++i) {
        char32_t cp = value[i].unicode();
        // The bounds check precedes value[i + 1], so a high surrogate at the very end falls
        // through to the lone case.
        if (QChar::isHighSurrogate(cp) && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(value[i], value[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(cp)) {
            cp = 0xFFFD;
        }
        if (const auto b = Cp1251::encodeCodePoint(cp)) {
            appendByte(out, *b);
        } else {
            out.append("%26%23");
            out.append(QByteArray::number(quint32(cp)));
            out.append("%3B");
        }
    }
    return out;
}

QByteArray BuildBody(QStringView phone, QStringView name, QStringView message)
{
    QByteArray body;
    body.append("number=").append(FormEncode(phone));
    body.append("&name=").append(FormEncode(name));
    body.append("&message=").append(FormEncode(message));
    body.append("&sendsms");
    return body;
}

}  // namespace telvoro
