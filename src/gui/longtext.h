#pragma once

#include <QString>

class QLineEdit;

namespace telvoro {

// A field far longer than any box can show (a hostile file's 10 MB first
// name) would be laid out whole at every repaint. Boxes and grid cells show
// the start of such a field only; the stored text itself stays unchanged.

// The most characters a box or a cell shows of one field: far more than fits.
inline constexpr qsizetype MaxShownFieldChars = 1000;

// text, or its start and an ellipsis when it is longer than
// MaxShownFieldChars: for display only.
QString ShownText(const QString &text);

// Puts a stored field into box, scrolled to its start (the cursor at 0) so
// that a value wider than the box shows its first letters. A very long one
// shows its start only, and the box keeps the whole text for FieldText; a
// tool tip says so.
void SetFieldText(QLineEdit *box, const QString &text);

// The field as a save should store it: the whole text SetFieldText was given
// while the box still shows what it was given, otherwise what the box holds.
QString FieldText(const QLineEdit *box);

}  // namespace telvoro
