#include "sending/messagetext.h"

#include "core/plural.h"

namespace telvoro {

namespace {

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Length in UTF-16 units of the character at i: a CR LF pair and a surrogate
// pair are taken whole.
qsizetype unitLength(QStringView text, qsizetype i)
{
    if (i + 1 < text.size()) {
        if (text[i] == u'\r' && text[i + 1] == u'\n')
            return 2;
        if (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate())
            return 2;
    }
    return 1;
}

// The text with every line break (a CR LF pair taken whole) replaced.
QString withBreaksAs(QStringView text, QStringView lineBreak)
{
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = unitLength(text, i);
        if (isBreak(text[i]))
            out.append(lineBreak);
        else
            out.append(text.mid(i, n));
        i += n;
    }
    return out;
}

}  // namespace

int MessageLength(QStringView text)
{
    int length = 0;
    for (qsizetype i = 0; i < text.size(); i += unitLength(text, i))
        length += isBreak(text[i]) ? 2 : 1;
    return length;
}

QString MessageToWire(QStringView text)
{
    return withBreaksAs(text, u"\r\n");
}

QString NormalizeLineBreaks(QStringView text)
{
    return withBreaksAs(text, u"\n");
}

QString FitMessage(QStringView text, int room)
{
    int length = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const int cost = isBreak(text[i]) ? 2 : 1;
        // A character is taken whole or not at all: "ab", CR LF, "c" with room 3 gives "ab", as
        // the break would make 4. Zero or negative room gives an empty string.
        if (length + cost > room)
            break;
        length += cost;
        i += unitLength(text, i);
    }
    return text.left(i).toString();
}

QString CharactersLeftText(int left)
{
    return PluralForm(left, QStringLiteral("остался %1 символ"), QStringLiteral("осталось %1 символа"),
                      QStringLiteral("осталось %1 символов"))
        .arg(left);
}

}  // namespace telvoro
