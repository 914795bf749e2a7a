#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace telvoro {

// Where telvoro-send meets its console: standard input and the two output
// streams. console_unix.cpp, console_win.cpp.

// More than this on standard input cannot be a message of 200 characters.
constexpr qsizetype kMaxInputBytes = 1024 * 1024;

struct StandardInput
{
    QString text;   // as read, line breaks as they came
    QString error;  // Russian; set when nothing usable was read
};

// Before anything opens a file: a standard stream the caller closed
// (<&-) is opened on the null device, so that no file the program opens
// later (Qt's own event descriptors) is taken for it. Writes to an output
// stream found closed still fail.
void PrepareStandardStreams();

// Reads standard input to its end. Linux: UTF-8. Windows: typed into a
// console, the console's own characters (ReadConsoleW, the line Ctrl+Z
// starts ends it); from a pipe or a file, UTF-8 when the bytes are valid
// UTF-8 (a byte order mark skipped), otherwise the console's input code page
// (GetConsoleCP), or the ANSI code page when there is no console.
StandardInput ReadStandardInput();

// Whether standard input is a terminal or console someone types into.
bool StandardInputIsInteractive();

// The text as one line (a line break added) on standard output or error:
// a Windows console gets it as characters (WriteConsoleW), anything else
// UTF-8 bytes. False when not all of it was written: a full disk
// (/dev/full), a reader that went away, or a stream the caller closed (see
// PrepareStandardStreams); error (if given) then says why, in Russian.
bool WriteOutputLine(QStringView text, QString *error = nullptr);
bool WriteErrorLine(QStringView text);

// bytes from a pipe or file: strict UTF-8, the byte order mark skipped;
// nothing when they are not valid UTF-8.
std::optional<QString> DecodeUtf8Input(const QByteArray &bytes);

}  // namespace telvoro
