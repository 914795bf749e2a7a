// Memory and idle CPU of the real program (its test build, pointed at a local
// gateway that serves the information page; the profile already present so
// no first-start notice waits): the time until the main window's first paint
// and until the information page has loaded, and the peak memory of the
// whole process tree (the web engine lives in child processes). Beside them
// the same figures for a bare Qt Widgets window of the same size.
//
// Then, with the window shown and left alone, the CPU the whole tree uses
// while idle (the caret blinking in the phone box): over the first seconds
// after the page has loaded, while the web engine still finishes work of
// its own, and over the seconds after those, as a window left open for
// hours spends it.
//
//   bench_startup [runs] [other-testbuild...]
//       runs: default 5; under X11 or offscreen, as QT_QPA_PLATFORM says.
//       other-testbuild: more builds of the program measured beside this
//       one, e.g. the light panel's from a -DTELVORO_WEB_ENGINE=OFF build.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

struct Sample
{
    double firstPaintMs = -1;
    double pageLoadedMs = -1;
    qint64 peakTreeRssKb = 0;  // highest sum of VmRSS over the tree, sampled
    qint64 sumHwmKb = 0;       // sum of each process's own peak (VmHWM), last seen
    int processes = 0;
    double idleCpuPercent = -1;     // of one core, over IdleSeconds after the settling
    double idleMainPercent = -1;    // the same, the program's own process alone
    double settledCpuPercent = -1;  // over the next IdleSeconds
    double settledMainPercent = -1;
};

constexpr int IdleSeconds = 10;

// The children of every process, from /proc.
std::multimap<qint64, qint64> childrenByParent()
{
    std::multimap<qint64, qint64> tree;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (comm) state ppid ...: comm may hold spaces and parentheses.
        const int close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1)
            tree.emplace(fields[1].toLongLong(), pid);
    }
    return tree;
}

std::vector<qint64> processTree(qint64 root)
{
    const auto tree = childrenByParent();
    std::vector<qint64> all{root};
    for (size_t i = 0; i < all.size(); ++i) {
        auto range = tree.equal_range(all[i]);
        for (auto it = range.first; it != range.second; ++it)
            all.push_back(it->second);
    }
    return all;
}

// CPU time of one process, all its threads, in nanoseconds (schedstat: a
// clock tick of /proc/<pid>/stat is too coarse for an idle window).
qint64 cpuNs(qint64 pid)
{
    qint64 total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + "/" + task + "/schedstat");
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

// The tree's CPU over a while: processes that end meanwhile count up to
// their last sample.
double idleCpuPercent(qint64 root, int seconds, double *rootPercent = nullptr)
{
    std::map<qint64, qint64> first, last;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        for (qint64 pid : processTree(root)) {
            const qint64 ns = cpuNs(pid);
            first.emplace(pid, ns);
            last[pid] = ns;
        }
        QThread::msleep(250);
    }
    qint64 used = 0;
    for (const auto &[pid, ns] : last)
        used += ns - first[pid];
    if (rootPercent)
        *rootPercent = 100.0 * double(last[root] - first[root]) / 1e6 / double(clock.elapsed());
    return 100.0 * double(used) / 1e6 / double(clock.elapsed());
}

qint64 statusKb(qint64 pid, const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

Sample measure(const QString &program, const QProcessEnvironment &env, bool waitForPage, bool measureIdle = false)
{
    Sample sample;
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(program);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForStarted(30000))
        return sample;

    QByteArray out;
    std::map<qint64, qint64> hwm;
    QElapsedTimer settle;
    bool settling = false;
    // Until the page has loaded (or the first paint, for the bare window),
    // then one more second of sampling for the tree to settle.
    while (clock.elapsed() < 60000) {
        process.waitForReadyRead(10);
        out += process.readAllStandardOutput();
        const double now = clock.nsecsElapsed() / 1e6;
        if (sample.firstPaintMs < 0 && out.contains("first-paint"))
            sample.firstPaintMs = now;
        if (sample.pageLoadedMs < 0 && out.contains("page-loaded"))
            sample.pageLoadedMs = now;

        qint64 rss = 0;
        const std::vector<qint64> pids = processTree(process.processId());
        for (qint64 pid : pids) {
            rss += statusKb(pid, "VmRSS:");
            const qint64 peak = statusKb(pid, "VmHWM:");
            if (peak > 0)
                hwm[pid] = peak;
        }
        sample.peakTreeRssKb = std::max(sample.peakTreeRssKb, rss);
        sample.processes = std::max(sample.processes, int(pids.size()));

        const bool done = waitForPage ? sample.pageLoadedMs >= 0 : sample.firstPaintMs >= 0;
        if (done && !settling) {
            settling = true;
            settle.start();
        }
        if (settling && settle.elapsed() > 1000)
            break;
    }
    for (const auto &[pid, peak] : hwm)
        sample.sumHwmKb += peak;
    if (measureIdle) {
        sample.idleCpuPercent = idleCpuPercent(process.processId(), IdleSeconds, &sample.idleMainPercent);
        sample.settledCpuPercent = idleCpuPercent(process.processId(), IdleSeconds, &sample.settledMainPercent);
    }

    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(30000))
        process.kill();
    return sample;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const QString &name, const std::vector<Sample> &samples, bool page)
{
    std::vector<double> paint, loaded, rss, hwm, idle, idleMain, settled, settledMain;
    for (const Sample &s : samples) {
        paint.push_back(s.firstPaintMs);
        loaded.push_back(s.pageLoadedMs);
        rss.push_back(s.peakTreeRssKb / 1024.0);
        hwm.push_back(s.sumHwmKb / 1024.0);
        if (s.idleCpuPercent >= 0) {
            idle.push_back(s.idleCpuPercent);
            idleMain.push_back(s.idleMainPercent);
            settled.push_back(s.settledCpuPercent);
            settledMain.push_back(s.settledMainPercent);
        }
    }
    std::printf("%-16s first paint %7.1f ms (min %7.1f)", qPrintable(name), median(paint),
                *std::min_element(paint.begin(), paint.end()));
    if (page)
        std::printf("  page loaded %7.1f ms", median(loaded));
    else
        std::printf("                      ");
    std::printf("  peak tree RSS %6.1f MiB  sum of VmHWM %6.1f MiB  processes %d", median(rss), median(hwm),
                samples.empty() ? 0 : samples.back().processes);
    if (!idle.empty())
        std::printf("  idle CPU %5.3f %% (its own process %5.3f %%), settled %5.3f %% (%5.3f %%)", median(idle),
                    median(idleMain), median(settled), median(settledMain));
    std::printf("\n");
}

double medianPaint(const std::vector<Sample> &samples)
{
    std::vector<double> values;
    for (const Sample &s : samples)
        values.push_back(s.firstPaintMs);
    return median(values);
}

double medianIdle(const std::vector<Sample> &samples, double Sample::*figure)
{
    std::vector<double> values;
    for (const Sample &s : samples)
        values.push_back(s.*figure);
    return median(values);
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString here = QCoreApplication::applicationDirPath();
    const QString testBuild = QStringLiteral(TELVORO_TESTBUILD_PATH);
    const QString gateway = QStringLiteral(TELVORO_GATEWAY_TOOL_PATH);
    const QString bare = here + QStringLiteral("/bench_bare_window");
    const QString bareText = here + QStringLiteral("/bench_bare_window_text");
    const QString bareWebEngine = here + QStringLiteral("/bench_bare_window_webengine");

    QStringList builds{testBuild};
    for (int i = 2; i < argc; ++i)
        builds << QString::fromLocal8Bit(argv[i]);

    // Each build copied into a folder of its own with a profile, so that no
    // first-start notice waits.
    QTemporaryDir dir;
    QStringList programs;
    for (int i = 0; i < builds.size(); ++i) {
        const QString folder = dir.filePath(QString::number(i));
        QDir().mkpath(folder);
        const QString program = folder + "/telvoro-testbuild";
        if (!QFile::copy(builds[i], program)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(builds[i]));
            return 1;
        }
        programs << program;
    }
    const QByteArray stored = "Ivan\r\n\r\n\r\n\r\n\r\n";
    for (const QString &program : programs) {
        QFile profile(QFileInfo(program).absolutePath() + "/profile.tvo");
        if (!profile.open(QIODevice::WriteOnly) || profile.write(stored) != stored.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(profile.fileName()));
            return 1;
        }
    }

    const quint16 port = freePort();
    QProcess gatewayProcess;
    gatewayProcess.setProgram(gateway);
    gatewayProcess.setArguments({"--port", QString::number(port)});
    gatewayProcess.setStandardOutputFile(QProcess::nullDevice());
    gatewayProcess.start();
    if (!gatewayProcess.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(gateway));
        return 1;
    }
    QThread::msleep(300);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("QT_QPA_PLATFORM") && !env.contains("DISPLAY") && !env.contains("WAYLAND_DISPLAY"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TELVORO_TEST_GATEWAY", QStringLiteral("127.0.0.1:%1").arg(port));
    env.insert("TELVORO_TEST_ACTIVATE", "1");
    // Chromium's sandbox refuses root; the program adds the switch itself.

    std::printf("start-up, %d runs each, platform %s (medians)\n", runs,
                qPrintable(env.value("QT_QPA_PLATFORM", "default")));
    // One unmeasured start of each warms the file cache.
    for (const QString &program : programs)
        measure(program, env, true);
    measure(bare, env, false);
    measure(bareText, env, false);
    const bool withEngineFloor = QFileInfo::exists(bareWebEngine);
    std::vector<std::vector<Sample>> telvoro(programs.size());
    std::vector<Sample> floor, floorText, floorWebEngine;
    for (int i = 0; i < runs; ++i) {
        for (qsizetype p = 0; p < programs.size(); ++p)
            telvoro[p].push_back(measure(programs[p], env, true, true));
        floor.push_back(measure(bare, env, false, true));
        floorText.push_back(measure(bareText, env, false, true));
        if (withEngineFloor)
            floorWebEngine.push_back(measure(bareWebEngine, env, false));
    }
    for (qsizetype p = 0; p < programs.size(); ++p)
        report(p == 0 ? QStringLiteral("telvoro") : QStringLiteral("telvoro (%1)").arg(p + 1), telvoro[p], true);
    report(QStringLiteral("bare window"), floor, false);
    // The fonts that any window with text loads, and its caret blinking
    // while idle.
    report(QStringLiteral("bare + text"), floorText, false);
    // The web engine's libraries alone, without a view: what the start
    // would cost if the program linked them instead of loading its plugin.
    if (withEngineFloor)
        report(QStringLiteral("bare + engine"), floorWebEngine, false);
    for (qsizetype p = 0; p < programs.size(); ++p) {
        std::printf("%s: first paint ratio %.2f (target: at most 1.30; %.2f of the window with text), idle CPU "
                    "%.2f of the window with text and its caret blinking just after the load, %.2f settled "
                    "(target: at most 1.5)\n",
                    qPrintable(builds[p]), medianPaint(telvoro[p]) / medianPaint(floor),
                    medianPaint(telvoro[p]) / medianPaint(floorText),
                    medianIdle(telvoro[p], &Sample::idleCpuPercent) / medianIdle(floorText, &Sample::idleCpuPercent),
                    medianIdle(telvoro[p], &Sample::settledCpuPercent)
                        / medianIdle(floorText, &Sample::settledCpuPercent));
    }

    // A profile whose first name is 10 MB long: the start reads and shows it
    // cut, so it should cost little more than an ordinary one.
    {
        QFile longProfile(QFileInfo(programs[0]).absolutePath() + "/profile.tvo");
        const QByteArray longStored = QByteArray(10 * 1000 * 1000, '\xC6') + "\r\n\r\n\r\n\r\n\r\n";
        if (!longProfile.open(QIODevice::WriteOnly) || longProfile.write(longStored) != longStored.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(longProfile.fileName()));
            return 1;
        }
    }
    measure(programs[0], env, true);
    std::vector<Sample> longName;
    for (int i = 0; i < runs; ++i)
        longName.push_back(measure(programs[0], env, true));
    report(QStringLiteral("10 MB name"), longName, true);
    std::printf("first paint with a 10 MB first name: %.2f of an ordinary profile's (target: at most 1.20)\n",
                medianPaint(longName) / medianPaint(telvoro[0]));

    gatewayProcess.terminate();
    gatewayProcess.waitForFinished(5000);
    return 0;
}
