/*
 * Cuts file bytes into lines and builds such bytes from fields and lines. Splitting copies
 * nothing: each view borrows the caller's buffer, which must stay alive and unchanged as long as
 * the views are used. In the other direction a field is encoded character by character into
 * Windows-1251 and taken whole or not at all, and a line is added together with its CR LF.
 */
#include "core/linefile.h"

#include "core/cp1251.h"

#include <cstring>

namespace telvoro {

QList<QByteArrayView> SplitLines(QByteArrayView data)
{
    QList<QByteArrayView> lines;
    const char *p = data.data();
    const char *const end = p + data.size();
    // The next CR and the next LF, each found by memchr and kept until passed:
    // a 10 MB line costs no byte loop, and a file of lone CRs no search for an
    // LF at every line.
    const char *nextLf = nullptr;
    const char *nextCr = nullptr;
    // Gives end when c is not found, so a missing CR or LF is searched for just once and qMin()
    // still picks the other.
    auto next = [end](const char *from, char c) {
        const void *found = std::memchr(from, c, size_t(end - from));
        return found ? static_cast<const char *>(found) : end;
    };
    while (p < end) {
        if (!nextLf || nextLf < p)
            nextLf = next(p, '\n');
        if (!nextCr || nextCr < p)
            nextCr = next(p, '\r');
        const char *q = qMin(nextLf, nextCr);
        lines.append(QByteArrayView(p, q - p));
        if (q == end)
            break;
        // CR LF counts as one end: "a", CR LF, CR LF, "b" gives "a", an empty line and "b".
        // Without this step each LF would add one more empty line.
        if (*q == '\r' && q + 1 < end && q[1] == '\n')
            ++q;
        p = q + 1;
    }
    return lines;
}

bool EndsWithLineEnd(QByteArrayView data)
{
    return data.isEmpty() || data.back() == '\r' || data.back() == '\n';
}

void AppendLine(QByteArray &content, QByteArrayView line)
{
    // Empty content counts as ended, so a new file does not start with a blank line.
    if (!EndsWithLineEnd(content))
        content.append("\r\n", 2);
    content.append(line);
    content.append("\r\n", 2);
}

namespace {

QString CodePointName(char32_t cp)
{
    // Pads to at least four digits: 0xAD becomes U+00AD, while 0x1F600 keeps its five.
    return QStringLiteral("U+%1").arg(uint(cp), 4, 16, QLatin1Char('0')).toUpper();
}

QString Unmappable(char32_t cp, bool showGlyph)
{
    // The character itself is what the user recognises; its code is a hint
    // for one that looks like another (a Latin "e" with an accent).
    if (showGlyph) {
        return QStringLiteral("содержит символ «%1» (%2), которого нет в кодировке Windows-1251")
            .arg(QString::fromUcs4(&cp, 1), CodePointName(cp));
    }
    return QStringLiteral("содержит символ %1, которого нет в кодировке Windows-1251").arg(CodePointName(cp));
}

}  // namespace

QString AppendField(QStringView field, QByteArray &out, char separator)
{
    // Remembered so that a refusal halfway cuts off just this field's bytes and keeps what out
    // held before.
    const qsizetype start = out.size();
    auto refuse = [&](const QString &why) {
        out.truncate(start);
        return why;
    };
    const QChar *p = field.data();
    const QChar *const end = p + field.size();
    for (; p < end; ++p) {
        const char16_t c = p->unicode();
        if (c < 0x80) {
            if (c == '\r' || c == '\n')
                return refuse(QStringLiteral("содержит перевод строки, а в файле каждое поле занимает одну строку"));
            if (separator && c == char16_t(uchar(separator))) {
                return refuse(QStringLiteral("содержит символ «%1», которым в файле разделяются поля")
                                  .arg(QLatin1Char(separator)));
            }
            out.append(char(c));
            continue;
        }
        if (c == 0x2028 || c == 0x2029)
            return refuse(QStringLiteral("содержит разрыв строки (%1), а в файле каждое поле занимает одну строку")
                              .arg(CodePointName(c)));
        // Has to come before the lone surrogate test, which would also match the first half of a
        // valid pair and name that half alone.
        if (QChar::isHighSurrogate(c) && p + 1 < end && p[1].isLowSurrogate())
            return refuse(Unmappable(QChar::surrogateToUcs4(c, p[1].unicode()), true));
        if (QChar::isSurrogate(c))
            return refuse(Unmappable(c, false));
        const auto byte = Cp1251::encodeCodePoint(c);
        if (!byte) {
            const bool printable = QChar::isPrint(c);
            return refuse(Unmappable(c, printable));
        }
        out.append(char(*byte));
    }
    return QString();
}

}  // namespace telvoro
