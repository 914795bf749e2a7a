// The start at login's entry, as the platform keeps it: on Linux an XDG
// autostart file in a configuration folder of the test's own, on Windows
// (Wine) the value under the user's Run key.

#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;

class TestAutostart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void writtenAndRemoved_data();
    void writtenAndRemoved();

private:
    QTemporaryDir m_config;
};

void TestAutostart::initTestCase()
{
#ifndef Q_OS_WIN
    // Never the developer's own autostart folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
#endif
}

void TestAutostart::cleanupTestCase()
{
    QVERIFY(SetStartAtLoginEntry(QString(), false));
}

void TestAutostart::writtenAndRemoved_data()
{
    QTest::addColumn<QString>("program");
#ifdef Q_OS_WIN
    QTest::newRow("plain") << QStringLiteral("C:/Program Files/Telvoro/telvoro.exe");
    QTest::newRow("odd folder") << QStringLiteral("C:/Users/Анна/Telvoro 100%/telvoro.exe");
#else
    QTest::newRow("plain") << QStringLiteral("/usr/bin/telvoro");
    QTest::newRow("spaces, $, %, quote, backslash")
        << QStringLiteral("/opt/my \"apps\"/$HOME 100%/back\\slash/telvoro");
#endif
}

void TestAutostart::writtenAndRemoved()
{
    QFETCH(QString, program);
    QString error;
    QVERIFY2(SetStartAtLoginEntry(program, true, &error), qPrintable(error));
    QCOMPARE(StartAtLoginEntry(), program);
#ifdef Q_OS_WIN
    const QSettings run(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                        QSettings::NativeFormat);
    QCOMPARE(run.value(QStringLiteral("Telvoro")).toString(),
             QStringLiteral("\"%1\" --tray").arg(QDir::toNativeSeparators(program)));
#else
    const QString path = StartAtLoginEntryLocation();
    QVERIFY(path.startsWith(m_config.path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(file.readAll());
    QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // Quoted as the desktop entry rules say: ", `, $ and \ escaped, % doubled;
    // then every backslash doubled, as a string value's are.
    QString quoted = program;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('$'), QStringLiteral("\\$"))
        .replace(QLatin1Char('%'), QStringLiteral("%%"));
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    QVERIFY2(entry.contains(QStringLiteral("\nExec=\"%1\" --tray\n").arg(quoted)), qPrintable(entry));
    // An entry left behind by a removed program is skipped: TryExec.
    QVERIFY(entry.contains(QStringLiteral("\nTryExec=")));
#endif
    QVERIFY2(SetStartAtLoginEntry(program, false, &error), qPrintable(error));
    QCOMPARE(StartAtLoginEntry(), QString());
#ifdef Q_OS_WIN
    QVERIFY(!QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                       QSettings::NativeFormat)
                 .contains(QStringLiteral("Telvoro")));
#else
    QVERIFY(!QFile::exists(path));
#endif
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
