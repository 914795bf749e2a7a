#pragma once

#include <QString>

namespace telvoro {

// The reasons the system gives for a failed file operation come in English
// (or in the system's language): the common ones are said in Russian here,
// any other is passed on as the system gave it.

// systemText: a reason as Qt reports it (QFileDevice::errorString()). The
// Russian words for the common causes (no space, a read-only file system, no
// access, no such file, a file too large, an input/output error), otherwise
// systemText itself.
QString RussianSystemError(const QString &systemText);

// The same for an error code of the system (errno; GetLastError() on Windows).
QString RussianSystemError(int code);

// Why an existing file cannot be written (Qt says only that it is not), in
// the same words.
QString RussianWriteRefusal(const QString &path);

}  // namespace telvoro
