#pragma once

#include <QByteArrayView>
#include <QList>

// The line rules of the data files: CR LF ends a line, so does a lone CR or a
// lone LF; a last line without a line end is read whole; no empty line is read
// after a final line end. The views point into data.
QList<QByteArrayView> SplitLines(QByteArrayView data);

// Whether data is empty or its last byte ends a line.
bool EndsWithLineEnd(QByteArrayView data);
