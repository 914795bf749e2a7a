#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace telvoro {

// The line rules of the data files: CR LF ends a line, so does a lone CR or a
// lone LF; a last line without a line end is read whole; no empty line is read
// after a final line end. The views point into data.
QList<QByteArrayView> SplitLines(QByteArrayView data);

// Whether data is empty or its last byte ends a line.
bool EndsWithLineEnd(QByteArrayView data);

// Adds line and CR LF after content. Content whose last line has no line end
// gets one first, so that the new line is not glued onto it.
void AppendLine(QByteArray &content, QByteArrayView line);

// Appends field to out in Windows-1251. A field that a line of a data file
// cannot hold (a line break, a character the code page lacks, or the
// separator when one is given) is refused: out is left as it was and the
// result says why, as a phrase to follow the field's name, e.g.
// "содержит символ «😀» (U+1F600), которого нет в кодировке Windows-1251".
// A character that cannot be shown (a control or format character, a lone
// surrogate) is named by its code alone.
// An empty result means the field was appended.
QString AppendField(QStringView field, QByteArray &out, char separator = '\0');

}  // namespace telvoro
