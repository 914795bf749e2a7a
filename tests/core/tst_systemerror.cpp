#include "core/systemerror.h"

#include <QtTest>

#include <cerrno>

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
#ifndef Q_OS_WIN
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
    // The text is produced at run time from the same code, so the check holds whatever language
    // the system words its errors in.
    QCOMPARE(RussianSystemError(qt_error_string(code)), russian);
    // As QFileDevice hands it over: with spaces trimmed or not.
    QCOMPARE(RussianSystemError(qt_error_string(code) + QLatin1Char(' ')), russian);
}

void TestSystemError::otherReasonsAsTheSystemGivesThem()
{
#ifndef Q_OS_WIN
    QCOMPARE(RussianSystemError(EBUSY), qt_error_string(EBUSY));
    QCOMPARE(RussianSystemError(qt_error_string(EBUSY)), qt_error_string(EBUSY));
#endif
    QCOMPARE(RussianSystemError(QStringLiteral("Rename failed")), QStringLiteral("Rename failed"));
    QCOMPARE(RussianSystemError(QString()), QString());
}

QTEST_GUILESS_MAIN(TestSystemError)
#include "tst_systemerror.moc"
