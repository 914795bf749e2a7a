#pragma once

#include <QString>

namespace telvoro {

// The program's start at the user's login, as the platform keeps it: on
// Linux an XDG autostart entry ($XDG_CONFIG_HOME/autostart, its TryExec the
// program, so that an entry left behind by a removed program is skipped);
// on Windows a value under the user's Run key. Either way the program starts
// with --tray.

// Writes the entry for program (an absolute path), or removes it; error
// says why not.
bool SetStartAtLoginEntry(const QString &program, bool on, QString *error = nullptr);
// The program the entry starts; empty when there is none.
QString StartAtLoginEntry();

// Where the entry is: the file's path, or the registry value's name.
QString StartAtLoginEntryLocation();

// The name of the value under the Run key, and of the desktop file.
inline const QString StartAtLoginName = QStringLiteral("Telvoro");

}  // namespace telvoro
