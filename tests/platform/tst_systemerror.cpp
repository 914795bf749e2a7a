#include "platform/systemerror.h"

#include <QtTest>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace telvoro;

class TestSystemError : public QObject
{
    Q_OBJECT
private slots:
    void commonReasonsInRussian_data();
    void commonReasonsInRussian();
    void otherReasonsAsTheSystemGivesThem();
};

void TestSystemError::commonReasonsInRussian_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("russian");
#ifdef Q_OS_WIN
    QTest::newRow("disk full") << int(ERROR_DISK_FULL) << QStringLiteral("на диске нет свободного места");
    QTest::newRow("write-protected") << int(ERROR_WRITE_PROTECT) << QStringLiteral("диск защищён от записи");
    QTest::newRow("access denied") << int(ERROR_ACCESS_DENIED) << QStringLiteral("нет доступа");
    QTest::newRow("in use") << int(ERROR_SHARING_VIOLATION) << QStringLiteral("файл занят другой программой");
    QTest::newRow("no such file") << int(ERROR_FILE_NOT_FOUND) << QStringLiteral("файл не найден");
    QTest::newRow("no such folder") << int(ERROR_PATH_NOT_FOUND) << QStringLiteral("папка не найдена");
#else
    QTest::newRow("no space") << ENOSPC << QStringLiteral("на диске нет свободного места");
    QTest::newRow("read-only file system") << EROFS << QStringLiteral("файловая система доступна только для чтения");
    QTest::newRow("permission denied") << EACCES << QStringLiteral("нет доступа");
    QTest::newRow("not permitted") << EPERM << QStringLiteral("операция не разрешена");
    QTest::newRow("no such file") << ENOENT << QStringLiteral("файл или папка не найдены");
    QTest::newRow("file too large") << EFBIG << QStringLiteral("файл слишком велик");
    QTest::newRow("input/output error") << EIO << QStringLiteral("ошибка ввода-вывода");
#endif
}

// Found by Qt's own text of the code (some of which Qt words itself, the
// others come from the C library in the system's language).
void TestSystemError::commonReasonsInRussian()
{
    QFETCH(int, code);
    QFETCH(QString, russian);
    QCOMPARE(RussianSystemError(code), russian);
    QCOMPARE(RussianSystemError(qt_error_string(code)), russian);
    // As QFileDevice hands it over: with spaces trimmed or not.
    QCOMPARE(RussianSystemError(qt_error_string(code) + QLatin1Char(' ')), russian);
}

void TestSystemError::otherReasonsAsTheSystemGivesThem()
{
#ifdef Q_OS_WIN
    const int other = ERROR_BUSY;
#else
    const int other = EBUSY;
#endif
    QCOMPARE(RussianSystemError(other), qt_error_string(other));
    QCOMPARE(RussianSystemError(qt_error_string(other)), qt_error_string(other));
    QCOMPARE(RussianSystemError(QStringLiteral("Rename failed")), QStringLiteral("Rename failed"));
    QCOMPARE(RussianSystemError(QString()), QString());
}

QTEST_GUILESS_MAIN(TestSystemError)
#include "tst_systemerror.moc"
