/*
 * Checks that a style which puts off reading its standard icons still hands out the same pictures
 * as its base style. One LazyIconStyle is installed for the whole application before the tests,
 * which then compare its icons with those of baseStyle(). Qt Test runs the slots in the order they
 * are declared, and that order matters: loaded image plugins are state of the whole process, so
 * the test for an unread picture has to come before those that draw icons. The last test builds a
 * style of its own, because it destroys it.
 */
#include "gui/lazyiconstyle.h"

#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace telvoro;

namespace {

// Whether an image format plugin is loaded in this process.
bool ImagePluginLoaded()
{
    // The kernel lists here each file mapped into the process, shared libraries included, so a
    // loaded plugin shows up by its path. If the list can't be opened the answer is false, the
    // same as for no plugin.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("/imageformats/");
}

// Brings an icon to one size and one pixel format, so that comparing two results compares their
// pixels and can't fail on a difference of format. Calling it draws the icon, which ends its
// unread state.
QImage Picture(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class TestLazyIconStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // First: it needs a process in which no picture has been read yet.
    void menuBarReadsNoPicture();
    void overflowButtonShowsTheIcon();
    void iconsAsTheBaseStyleDrawsThem_data();
    void iconsAsTheBaseStyleDrawsThem();
    void iconOutlivesItsButtonAndStyle();

private:
    // The application owns the style once setStyle() has taken it, so the tests use this pointer
    // and don't delete it.
    LazyIconStyle *m_style = nullptr;
};

void TestLazyIconStyle::initTestCase()
{
    m_style = new LazyIconStyle;
    QApplication::setStyle(m_style);
}

void TestLazyIconStyle::menuBarReadsNoPicture()
{
#ifndef Q_OS_LINUX
    QSKIP("Reads the process's mappings from /proc.");
#endif
    // Without this check, a plugin loaded at startup would make the later one fail for a reason
    // that has nothing to do with the menu bar.
    QVERIFY(!ImagePluginLoaded());
    QMenuBar bar;
    bar.addMenu(QStringLiteral("&Настройки"))->addAction(QStringLiteral("Ваш профайл"));
    bar.addAction(QStringLiteral("&Выход"));
    // At its full size hint the bar has room for its menus and needs no overflow button.
    bar.resize(bar.sizeHint());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QVERIFY(!ImagePluginLoaded());

    // The check above can see a load: the base style's own icon reads one.
    const QIcon icon = m_style->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    if (!ImagePluginLoaded())
        QSKIP("This Qt reads the overflow icon without any image format plugin.");
    QVERIFY(!icon.isNull());
}

void TestLazyIconStyle::overflowButtonShowsTheIcon()
{
    // Too narrow for its menus: the bar shows its overflow button.
    QMenuBar bar;
    for (const char *caption : {"&Настройки", "&Операции", "&Адресная книга", "&Выход"})
        bar.addMenu(QString::fromUtf8(caption))->addAction(QStringLiteral("Пункт"));
    bar.resize(60, bar.sizeHint().height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    QToolButton *overflow = nullptr;
    const auto buttons = bar.findChildren<QToolButton *>();
    for (QToolButton *button : buttons) {
        // The bar can hold its overflow button as a hidden child, so being found is not enough:
        // only a visible one counts.
        if (button->isVisible())
            overflow = button;
    }
    QVERIFY(overflow);
    const QImage shown = Picture(overflow->icon());
    QVERIFY(!shown.isNull());
    QCOMPARE(shown, Picture(m_style->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)));
}

void TestLazyIconStyle::iconsAsTheBaseStyleDrawsThem_data()
{
    QTest::addColumn<int>("pixmap");
    QTest::newRow("overflow button") << int(QStyle::SP_ToolBarHorizontalExtensionButton);
    QTest::newRow("vertical overflow button") << int(QStyle::SP_ToolBarVerticalExtensionButton);
    QTest::newRow("warning") << int(QStyle::SP_MessageBoxWarning);
    QTest::newRow("question") << int(QStyle::SP_MessageBoxQuestion);
    QTest::newRow("back arrow") << int(QStyle::SP_ArrowBack);
}

void TestLazyIconStyle::iconsAsTheBaseStyleDrawsThem()
{
    QFETCH(int, pixmap);
    const auto which = QStyle::StandardPixmap(pixmap);
    const QIcon ours = m_style->standardIcon(which);
    const QIcon base = m_style->baseStyle()->standardIcon(which);
    // Null state and sizes are compared before Picture() draws the icon, so these answers come
    // from an icon not yet drawn.
    QCOMPARE(ours.isNull(), base.isNull());
    QCOMPARE(ours.availableSizes(), base.availableSizes());
    QCOMPARE(ours.actualSize(QSize(32, 32)), base.actualSize(QSize(32, 32)));
    QCOMPARE(Picture(ours), Picture(base));
    // A copy that was never drawn reads the same picture.
    const QIcon copy = m_style->standardIcon(which);
    const QIcon copied = copy;
    QCOMPARE(Picture(copied), Picture(base));
}

void TestLazyIconStyle::iconOutlivesItsButtonAndStyle()
{
    auto button = std::make_unique<QToolButton>();
    auto style = std::make_unique<LazyIconStyle>();
    const QIcon icon = style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, button.get());
    const QImage expected = Picture(style->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
    // The button goes before the icon's first drawing, while the style lives on: the icon may not
    // depend on the widget it was asked for.
    button.reset();
    QCOMPARE(Picture(icon), expected);

    const QIcon orphan = style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    style.reset();
    // Its style is gone before it was read: an empty icon, and no crash.
    QVERIFY(orphan.pixmap(QSize(16, 16)).isNull());
}

QTEST_MAIN(TestLazyIconStyle)
#include "tst_lazyiconstyle.moc"
