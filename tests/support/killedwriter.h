#pragma once

#include "core/fileio.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>

namespace telvoro {

// A writer killed at any point of a save: writer is a child that changes one
// data file over and over through the program's own file operations (its
// main returns WriteUntilKilled(…)). Each round starts it, reads the file as
// often as it can while the child writes, and kills it (SIGKILL;
// TerminateProcess on Windows) at a random moment after its first save,
// within about two saves more; then reads it once more. check says what is
// wrong with the bytes seen (empty when they are a whole old or new file),
// after(round) what the program makes of the file the dead writer left
// (empty when it reads and changes it). Returns the first complaint, with
// the round; empty when none. At the end no lock may be left.
//
// The reads during the run find what a kill at that moment would leave, many
// times a round, where the kills alone would seldom fall into a short write
// (not on Windows, see below).
struct KilledWriterResult
{
    QString complaint;
    int reads = 0;  // the reads of the file while a writer ran
    int saves = 0;  // the changes the writers finished ("saved" lines)
};

inline KilledWriterResult KillWriterAtRandom(const QString &writer, const QStringList &arguments, const QString &path,
                                             const std::function<QString(const QByteArray &bytes)> &check,
                                             const std::function<QString(int round)> &after)
{
#ifdef Q_OS_WIN
    // Windows replaces no file that another process has open: a read during
    // the run would fail the writer's save, not show a torn file. There the
    // kills alone look, in more rounds.
    constexpr int rounds = 40;
    constexpr bool readWhileWriting = false;
#else
    constexpr int rounds = 30;
    constexpr bool readWhileWriting = true;
#endif
    KilledWriterResult result;
    QRandomGenerator random(20270103);
    auto readNow = [&path](QByteArray &bytes) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;  // between a replace's steps on Windows, or not made yet
        bytes = file.readAll();
        return true;
    };
    for (int round = 0; round < rounds && result.complaint.isEmpty(); ++round) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(writer, arguments);
        if (!child.waitForStarted(30000) || !child.waitForReadyRead(30000) || !child.readLine().startsWith("ready")) {
            result.complaint = QStringLiteral("round %1: the writer did not start").arg(round);
            break;
        }
        // Its first save, however long it takes here (a sanitizer, Wine), sets
        // the while: the kill falls anywhere in about the next two.
        QElapsedTimer firstSave;
        firstSave.start();
        QByteArray said;
        while (!said.contains('\n') && child.waitForReadyRead(30000))
            said += child.readAll();
        if (!said.startsWith("saved")) {
            result.complaint = QStringLiteral("round %1: %2").arg(round).arg(QString::fromUtf8(said));
            break;
        }
        const QDeadlineTimer run(random.bounded(int(2 * firstSave.elapsed()) + 20));
        if (!readWhileWriting)
            child.waitForFinished(int(run.remainingTime()));
        while (readWhileWriting && !run.hasExpired() && child.state() == QProcess::Running) {
            QByteArray bytes;
            if (!readNow(bytes))
                continue;
            ++result.reads;
            if (QString wrong = check(bytes); !wrong.isEmpty()) {
                result.complaint = QStringLiteral("round %1, while writing: %2").arg(round).arg(wrong);
                break;
            }
        }
        child.kill();
        child.waitForFinished(30000);
        said += child.readAllStandardOutput();
        result.saves += int(said.count("saved"));
        if (said.contains("failed")) {
            result.complaint = QStringLiteral("round %1: %2").arg(round).arg(QString::fromUtf8(said));
            break;
        }
        if (!result.complaint.isEmpty())
            break;
        QByteArray bytes;
        if (!readNow(bytes))
            result.complaint = QStringLiteral("round %1: no file after the kill").arg(round);
        else if (QString wrong = check(bytes); !wrong.isEmpty())
            result.complaint = QStringLiteral("round %1, after the kill: %2").arg(round).arg(wrong);
        else if (QString wrong = after(round); !wrong.isEmpty())
            result.complaint = QStringLiteral("round %1, read by the program: %2").arg(round).arg(wrong);
    }
    // (A save's temporary file may be left, where the kill came before its
    // rename; nothing reads it.)
    if (result.complaint.isEmpty() && QFileInfo::exists(LockFilePath(path)))
        result.complaint = QStringLiteral("a lock is left behind");
    return result;
}

// The writer's side: prints "ready", then calls change(1), change(2), … until
// killed, printing "saved" after each change and "failed: <error>" for one
// refused.
[[noreturn]] inline void WriteUntilKilled(const std::function<SaveResult(qint64 n)> &change)
{
    auto print = [](const QByteArray &line) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    print("ready");
    for (qint64 n = 1;; ++n) {
        const SaveResult saved = change(n);
        print(saved ? QByteArray("saved") : "failed: " + saved.error.toUtf8());
    }
}

}  // namespace telvoro
