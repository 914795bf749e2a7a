#pragma once

#include <QString>
#include <QtGlobal>

class QFileDevice;

namespace telvoro {

// What the program creates is its user's alone: the data folder it makes is
// 0700 and every file it creates 0600, so that no other local user can read
// the numbers and texts in them, nor open them to take their locks. Files
// and folders that already exist keep their modes (the user may have chosen
// them); a data file others can read is named once on standard error
// (WarnIfReadableByOthers). On Windows the folders inherit the ACLs of their
// parent (%APPDATA% is the user's own; a portable folder is what its owner
// made it), and these calls change nothing there.
//
// Every data file saved through SaveWholeFile or DataFile (core/fileio.h,
// core/datafile.h) is created 0600 already; the calls below are for files
// and folders made some other way.

inline constexpr quint32 PrivateFileMode = 0600;
inline constexpr quint32 PrivateFolderMode = 0700;

// Gives a file the program has just created, still open (a QSaveFile before
// its commit, a new file), PrivateFileMode. False with reason on failure.
bool MakeFilePrivate(QFileDevice &file, QString &reason);

// Creates path as an empty file with PrivateFileMode when nothing is there,
// so that a writer that keeps an existing file's mode (QSettings, QSaveFile)
// keeps this one. An existing file is left as it is. False with reason when
// it could not be created.
bool CreatePrivateFile(const QString &path, QString *reason = nullptr);

// Creates folder with PrivateFolderMode, and its missing parents with the
// system's default mode; an existing folder keeps its mode. False when the
// folder is not there afterwards.
bool CreatePrivateFolder(const QString &folder);

// Whether users other than the owner may read the regular file at path (its
// group's or others' read bit, with the same one's search bit on its
// folder); false where there is no such file, and on Windows.
bool ReadableByOthers(const QString &path);

// Says once per path and process on standard error that others can read the
// file at path, and how to close it; nothing when they cannot. Returns
// whether it said so now.
bool WarnIfReadableByOthers(const QString &path);

// The warning's text.
QString ReadableByOthersText(const QString &path);

}  // namespace telvoro
