// Start-up of the real program (its test build, pointed at a local
// gateway that serves the information page; the profile already present so
// no first-start notice waits): the time until the main window's first paint
// and until the information page has loaded, and the peak memory of the
// whole process tree (the web engine lives in child processes). Beside them
// the same figures for a bare Qt Widgets window of the same size.
//
//   bench_startup [runs]      (default 5; under X11 or offscreen, as QT_QPA_PLATFORM says)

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
#include <vector>

namespace {

struct Sample
{
    double firstPaintMs = -1;
    double pageLoadedMs = -1;
    qint64 peakTreeRssKb = 0;  // highest sum of VmRSS over the tree, sampled
    qint64 sumHwmKb = 0;       // sum of each process's own peak (VmHWM), last seen
    int processes = 0;
};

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

Sample measure(const QString &program, const QProcessEnvironment &env, bool waitForPage)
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

void report(const char *name, const std::vector<Sample> &samples, bool page)
{
    std::vector<double> paint, loaded, rss, hwm;
    for (const Sample &s : samples) {
        paint.push_back(s.firstPaintMs);
        loaded.push_back(s.pageLoadedMs);
        rss.push_back(s.peakTreeRssKb / 1024.0);
        hwm.push_back(s.sumHwmKb / 1024.0);
    }
    std::printf("%-14s first paint %7.1f ms (min %7.1f)", name, median(paint),
                *std::min_element(paint.begin(), paint.end()));
    if (page)
        std::printf("  page loaded %7.1f ms", median(loaded));
    std::printf("  peak tree RSS %6.1f MiB  sum of VmHWM %6.1f MiB  processes %d\n", median(rss), median(hwm),
                samples.empty() ? 0 : samples.back().processes);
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
    const QString bareWebEngine = here + QStringLiteral("/bench_bare_window_webengine");

    QTemporaryDir dir;
    const QString program = dir.filePath("telvoro-testbuild");
    if (!QFile::copy(testBuild, program)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(testBuild));
        return 1;
    }
    const QByteArray stored = "Ivan\r\n\r\n\r\n\r\n\r\n";
    QFile profile(dir.filePath("profile.tvo"));
    if (!profile.open(QIODevice::WriteOnly) || profile.write(stored) != stored.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(profile.fileName()));
        return 1;
    }
    profile.close();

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
    // Chromium's sandbox refuses root; the program adds the switch itself.

    std::printf("start-up, %d runs each, platform %s (medians)\n", runs,
                qPrintable(env.value("QT_QPA_PLATFORM", "default")));
    // One unmeasured start of each warms the file cache.
    measure(program, env, true);
    measure(bare, env, false);
    std::vector<Sample> telvoro, floor, floorWebEngine;
    for (int i = 0; i < runs; ++i) {
        telvoro.push_back(measure(program, env, true));
        floor.push_back(measure(bare, env, false));
        floorWebEngine.push_back(measure(bareWebEngine, env, false));
    }
    report("telvoro", telvoro, true);
    report("bare window", floor, false);
    // The share of the web engine's libraries alone, without a view.
    report("bare + engine", floorWebEngine, false);
    std::vector<double> a, b;
    for (const Sample &s : telvoro)
        a.push_back(s.firstPaintMs);
    for (const Sample &s : floor)
        b.push_back(s.firstPaintMs);
    const double ratio = median(a) / median(b);
    std::printf("first paint ratio %.2f (target: at most 1.20)\n", ratio);

    // A profile whose first name is 10 MB long: the start reads and shows it
    // cut, so it should cost little more than an ordinary one.
    {
        QFile longProfile(dir.filePath("profile.tvo"));
        const QByteArray longStored = QByteArray(10 * 1000 * 1000, '\xC6') + "\r\n\r\n\r\n\r\n\r\n";
        if (!longProfile.open(QIODevice::WriteOnly) || longProfile.write(longStored) != longStored.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(longProfile.fileName()));
            return 1;
        }
    }
    measure(program, env, true);
    std::vector<Sample> longName;
    for (int i = 0; i < runs; ++i)
        longName.push_back(measure(program, env, true));
    report("10 MB name", longName, true);
    std::vector<double> c;
    for (const Sample &s : longName)
        c.push_back(s.firstPaintMs);
    std::printf("first paint with a 10 MB first name: %.2f of an ordinary profile's (target: at most 1.20)\n",
                median(c) / median(a));

    gatewayProcess.terminate();
    gatewayProcess.waitForFinished(5000);
    return 0;
}
