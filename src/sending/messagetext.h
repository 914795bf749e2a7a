#pragma once

#include <QString>
#include <QStringView>

namespace telvoro {

// The message box's text as the gateway and the counter see it. A plain-text
// box holds a line break as one character (a paragraph or line separator, or
// "\n"); it is sent as CR LF and so counts two. Every other character counts
// one, a character outside the BMP included.
constexpr int kMessageLimit = 200;

// Counts a CR LF pair as one line break (two); a lone CR, LF, U+2028 or
// U+2029 is a line break as well.
int MessageLength(QStringView text);

// Every line break as CR LF; everything else (a no-break space too) unchanged.
QString MessageToWire(QStringView text);

// Text to be inserted into the box: every line break as a single "\n".
QString NormalizeLineBreaks(QStringView text);

// The longest prefix of text, cut between whole characters, whose
// MessageLength is at most room.
QString FitMessage(QStringView text, int room);

// The counter as words, for screen readers: "осталось 187 символов",
// "остался 1 символ", "осталось 2 символа".
QString CharactersLeftText(int left);

}  // namespace telvoro
