/*
 * Checks the function that works out the web engine's flags from the current ones and from whether
 * the user is root. Each row gives the inputs and the exact string expected, so order and spacing
 * count too.
 */
#include "app/platform.h"

#include <QTest>

// The web engine's flags as the program sets them before QApplication: no
// window is needed for that.
class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void webEngineFlags_data();
    void webEngineFlags();
};

void TestPlatform::webEngineFlags_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("root");
    QTest::addColumn<QString>("expected");

    QTest::newRow("root, nothing set") << "" << true << "--no-sandbox";
    QTest::newRow("root, other flags kept") << "--disable-gpu" << true << "--disable-gpu --no-sandbox";
    QTest::newRow("root, already there") << "--no-sandbox" << true << "--no-sandbox";
    QTest::newRow("user, nothing added") << "" << false << "";
    // The two spaces come back as one: the string is tidied even when no flag is added.
    QTest::newRow("user, own flags kept") << "--disable-gpu  --lang=ru" << false << "--disable-gpu --lang=ru";
}

void TestPlatform::webEngineFlags()
{
    QFETCH(QString, current);
    QFETCH(bool, root);
    QFETCH(QString, expected);
    QCOMPARE(WebEngineFlags(current, root), expected);
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
