#pragma once

#include <QChar>
#include <Qt>

class QMenuBar;

namespace telvoro {

// The key in the same place on the English layout as a letter of the
// Russian one (Н: Y, О: J, А: F, В: D); Qt::Key_unknown for any other.
Qt::Key SamePlaceLatinKey(QChar letter);

// Menu bar keys that need no layout switch: Alt with the key in the same
// place as an entry's Russian access letter opens it (or runs an entry that
// has no menu) while the English layout is active, as programs on Russian
// Windows do; F10 opens the first menu. The Russian letters keep working
// through Qt's own mnemonics.
void AddLayoutFreeMenuKeys(QMenuBar *bar);

}  // namespace telvoro
