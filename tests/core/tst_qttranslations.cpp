#include "core/qttranslations.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace telvoro;

// Qt's own texts come in Russian whatever the system's locale: this suite
// runs with an English one.
class TestQtTranslations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void textBoxMenuInRussian();
    void standardButtonsInRussian();
    void webEngineCatalogueOnlyWhenAsked();
};

#ifdef Q_OS_LINUX
namespace {

// The files this process has mapped: a loaded catalogue is one of them.
QByteArray MappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

}  // namespace
#endif

void TestQtTranslations::initTestCase()
{
    QCOMPARE(QLocale().language(), QLocale::English);
    QVERIFY2(InstallRussianQtTranslations(qApp), "qtbase_ru.qm not found (Debian: qt6-translations-l10n)");
}

void TestQtTranslations::textBoxMenuInRussian()
{
    QLineEdit box(QStringLiteral("текст"));
    box.selectAll();
    const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    }
    QCOMPARE(texts.size(), 7);  // undo, redo, cut, copy, paste, delete, select all
    for (const QString &text : std::as_const(texts)) {
        QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(texts.join(u", ")));
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]"))), qPrintable(texts.join(u", ")));
    }
}

void TestQtTranslations::standardButtonsInRussian()
{
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Close);
    for (QAbstractButton *button : buttons.buttons()) {
        QVERIFY2(button->text().contains(QRegularExpression(QStringLiteral("[А-Яа-я]"))), qPrintable(button->text()));
    }
}

void TestQtTranslations::webEngineCatalogueOnlyWhenAsked()
{
#ifndef Q_OS_LINUX
    QSKIP("reads the process's mappings");
#else
    // The base texts do not bring the web view's catalogue: a build without
    // the web panel never reads it.
    QVERIFY(MappedFiles().contains("qtbase_ru.qm"));
    QVERIFY(!MappedFiles().contains("qtwebengine_ru.qm"));
    if (!InstallRussianWebEngineTranslations(qApp))
        QSKIP("qtwebengine_ru.qm not found");
    QVERIFY(MappedFiles().contains("qtwebengine_ru.qm"));
#endif
}

int main(int argc, char *argv[])
{
    qputenv("LANG", "en_US.UTF-8");
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("LANGUAGE", "en_US");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TestQtTranslations test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qttranslations.moc"
