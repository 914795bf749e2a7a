#pragma once

#include "core/fileio.h"
#include "core/lifetime.h"

#include <QString>

#include <functional>

namespace telvoro {

// A data file that is missing at a load is announced once and then created
// with its default content. The load shows no window: the caller's callback
// shows the notice (information icon, OK) and returns when it is closed.
using NoticeCallback = std::function<void(const QString &title, const QString &text)>;

inline const QString FirstStartTitle = QStringLiteral("Первая загрузка Telvoro");

// The notice's text: firstLine naming the file, the line every notice
// shares, and the folder the file is created in (not always the
// executable's, see ApplicationFolder()), joined by CR LF.
QString FirstStartText(const QString &firstLine, const QString &folder);

// The error when a file just created cannot be found again.
QString VanishedAfterCreateError(const QString &path);

// The load of one data file: read(); when it finds the file missing and its
// folder can take a new file, the notice, one create() and one second
// read(), never a loop: a folder that cannot be written must not turn the
// start into an endless loop. A folder that cannot take it gives
// RecoveryFailed at once, without the notice. When the
// program ends while the notice is up, nothing is written and the result
// stays Missing. Result needs the statuses Missing, Unreadable and
// RecoveryFailed and an error text.
template<class Result, class Read, class Create>
Result LoadWithFirstStart(const QString &path, const QString &noticeText, const NoticeCallback &notice, Read read,
                          Create create)
{
    Result result = read();
    if (result.status != Result::Missing)
        return result;

    Result failed;
    failed.status = Result::RecoveryFailed;
    // A folder that cannot take the file: one error instead of a notice that
    // promises a file, then an error that it could not be made.
    if (const QString problem = CreateFileProblem(path); !problem.isEmpty()) {
        failed.error = problem;
        return failed;
    }

    if (notice)
        notice(FirstStartTitle, noticeText);
    if (AppLifetime::isShuttingDown())
        return result;

    if (const SaveResult created = create(); !created) {
        failed.error = created.error;
        return failed;
    }
    result = read();
    if (result.status == Result::Missing) {
        failed.error = VanishedAfterCreateError(path);
        return failed;
    }
    if (result.status == Result::Unreadable) {
        failed.error = result.error;
        return failed;
    }
    return result;
}

}  // namespace telvoro
