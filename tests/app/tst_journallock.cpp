// Another local user beside the real main window: a lock taken on an old
// journal freezes nothing, and what the program creates keeps him out.

#include "appfixture.h"

#include "app/dialogs.h"
#include "app/form1.h"
#include "core/settings.h"
#include "gui/commandlabel.h"
#include "gui/messagebox.h"
#include "journal/journal.h"
#include "journal/journalmodel.h"
#include "journal/journalwindow.h"
#include "sending/messageedit.h"
#include "support/journalfixture.h"
#include "support/testfiles.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace telvoro {

namespace {

#ifdef Q_OS_UNIX
// Why a program cannot run as another user here; empty when it can.
QString AnotherUserMissing()
{
    if (::geteuid() != 0)
        return QStringLiteral("running a program as another user needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
        return QStringLiteral("setpriv or flock (util-linux) is missing");
    return QString();
}

// The arguments that run command as the user nobody.
QStringList AsNobody(const QStringList &command)
{
    return QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                       QStringLiteral("--clear-groups")}
    + command;
}

int ModeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The longest the event loop took to answer a 10 ms timer while until ran.
template<class Until>
qint64 LongestStallMs(Until until, int maxMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        const qint64 now = clock.elapsed();
        longest = qMax(longest, now - last);
        last = now;
    });
    tick.start(10);
    [[maybe_unused]] const bool ended = QTest::qWaitFor(until, maxMs);
    longest = qMax(longest, clock.elapsed() - last);
    return longest;
}
#endif

}  // namespace

class TestJournalLock : public QObject, public MainWindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void anotherUsersLockFreezesNothing();
    void anotherUserIsKeptOut();

private:
    Form1 *start();
    JournalWindow *openJournal();
    template<class T>
    T *child(JournalWindow *window, const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    void writeJournal();

    QList<qint64> m_ids;  // of SampleSends()
};

void TestJournalLock::init()
{
    QVERIFY(prepare());
    m_server->setPage("/content.html", "<html><body>info</body></html>");
    recordBoxes();
}

void TestJournalLock::cleanup()
{
    stop();
}

Form1 *TestJournalLock::start()
{
    Form1Options options = formOptions();
    options.gateway.timeout = 10s;
    if (!openForm(options))
        qWarning("main window not exposed");
    m_boxes.clear();  // the profile's first-start notice
    return m_form.get();
}

JournalWindow *TestJournalLock::openJournal()
{
    m_form->findChild<QAction *>("mJournal")->trigger();
    JournalWindow *window = m_form->dialogs()->journalWindow();
    if (window && !QTest::qWaitForWindowExposed(window))
        qWarning("journal window not exposed");
    return window;
}

void TestJournalLock::writeJournal()
{
    QVERIFY(testkit::WriteSampleJournal(m_dir->path(), &m_ids));
}

// Another local user who can open an old journal (0644 in a 0755 folder)
// takes its lock: the sends and the journal window go on answering, the
// send's record waits on the worker and then says why it is missing.
void TestJournalLock::anotherUsersLockFreezesNothing()
{
#ifndef Q_OS_UNIX
    QSKIP("the other user's lock is a POSIX flock here");
#else
    if (const QString missing = AnotherUserMissing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    writeJournal();
    const QString path = Journal(m_dir->path()).path();
    // As a journal made before its files were the user's alone.
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    const QByteArray before = ReadBytes(path);
    QProcess holder;
    holder.start(
        QStringLiteral("setpriv"),
        AsNobody({QStringLiteral("flock"), QStringLiteral("-x"), path, QStringLiteral("sleep"), QStringLiteral("60")}));
    QVERIFY(holder.waitForStarted());
    const auto end = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished();
    });
    QFile probe(path);
    QVERIFY(probe.open(QIODevice::ReadOnly));
    // A lock had here is let go at once, for the other user to take.
    const bool held = QTest::qWaitFor(
        [&] {
            if (::flock(probe.handle(), LOCK_SH | LOCK_NB) != 0)
                return true;
            ::flock(probe.handle(), LOCK_UN);
            return false;
        },
        10000);
    QVERIFY2(held, holder.readAllStandardError().constData());
    probe.close();

    start();
    // The panel made first: its making is not what is measured.
    QVERIFY(waitForWebBrowser());
    m_form->findChild<QLineEdit *>("txtPhone")->setText(QStringLiteral("+79001234567"));
    m_form->findChild<QLineEdit *>("txtName")->setText(QStringLiteral("Иван"));
    m_form->findChild<MessageEdit *>("txtMessage")->setPlainText(QStringLiteral("Привет"));
    auto *status = m_form->findChild<QLabel *>("lbStat");
    const int requests = m_server->requestCount("POST");
    QTest::mouseClick(m_form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    // The send ends at the gateway's pace; its record waits out the lock
    // (5 s) on the worker, and the window answers all along.
    const qint64 stall = LongestStallMs(
        [&] { return status->toolTip().contains(QStringLiteral("в журнал не записано: ")); }, 20000);
    QVERIFY2(status->toolTip().contains(QStringLiteral("файл занят")), qPrintable(status->toolTip()));
    QCOMPARE(m_server->requestCount("POST"), requests + 1);
    QVERIFY2(stall < 100, qPrintable(QStringLiteral("the window did not answer for %1 ms").arg(stall)));

    // The journal window reads past the lock and fails a change at once.
    JournalWindow *window = openJournal();
    QVERIFY(window);
    QCOMPARE(window->model()->rowCount(), testkit::SampleSends().size());
    m_answer = true;
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(child<CommandLabel>(window, "clearCommand"), Qt::LeftButton);
    const qint64 clearMs = clock.elapsed();
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes[0].text.contains(QStringLiteral("Журнал не очищен.")), qPrintable(m_boxes[0].text));
    QVERIFY2(m_boxes[0].text.contains(QStringLiteral("файл занят")), qPrintable(m_boxes[0].text));
    QVERIFY2(clearMs < 100, qPrintable(QStringLiteral("the clear took %1 ms").arg(clearMs)));
    QCOMPARE(ReadBytes(path), before);
#endif
}

// What the program creates is 0600: another user can neither read the
// journal nor open it to take its lock.
void TestJournalLock::anotherUserIsKeptOut()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows: the folder's ACL decides");
#else
    if (const QString missing = AnotherUserMissing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    // A folder others may pass through: only the files' modes keep them out.
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    start();
    m_form->findChild<QLineEdit *>("txtPhone")->setText(QStringLiteral("+79001234567"));
    m_form->findChild<QLineEdit *>("txtName")->setText(QStringLiteral("Иван"));
    m_form->findChild<MessageEdit *>("txtMessage")->setPlainText(QStringLiteral("Привет"));
    QTest::mouseClick(m_form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    const QString path = Journal(m_dir->path()).path();
    QTRY_VERIFY_WITH_TIMEOUT(
        Journal(m_dir->path()).read().records.size() == 1 && Journal(m_dir->path()).read().records[0].completed, 15000);
    QAction *keep = m_form->findChild<QAction *>("mKeepJournal");
    keep->trigger();  // off, and the question to clear answered "no"
    keep->trigger();  // on again
    for (const QString &name : {QStringLiteral("profile.tvo"), JournalFileName, SettingsFileName}) {
        const QString file = m_dir->filePath(name);
        QVERIFY2(QFileInfo::exists(file), qPrintable(name));
        QCOMPARE(QString::number(ModeOf(file), 8), QStringLiteral("600"));
    }
    const QList<QStringList> commands{{QStringLiteral("cat"), path},
                                      {QStringLiteral("flock"), QStringLiteral("-n"), path, QStringLiteral("true")}};
    for (const QStringList &command : commands) {
        QProcess other;
        other.start(QStringLiteral("setpriv"), AsNobody(command));
        QVERIFY(other.waitForFinished(10000));
        QVERIFY2(other.exitCode() != 0, qPrintable(command.join(u' ')));
        QVERIFY2(other.readAllStandardError().contains("Permission denied"), qPrintable(command.join(u' ')));
    }
#endif
}

}  // namespace telvoro

using namespace telvoro;
TELVORO_APP_TEST_MAIN(TestJournalLock)

#include "tst_journallock.moc"
