#pragma once

// Reaching into the information panel of whichever kind the build has: the
// web engine's view, or the light panel's text browser.

#include "infopanel/infopanel.h"

#include <QDeadlineTimer>
#include <QPoint>
#include <QString>
#include <QTest>
#include <QWidget>

#include <memory>

#ifdef TELVORO_WEB_ENGINE
#include "infopanel/webpanelhost.h"

#include <QWebEnginePage>
#include <QWebEngineView>
#else
#include "infopanel/textinfopanel.h"

#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#endif

namespace telvoro {

constexpr bool PanelRunsScripts =
#ifdef TELVORO_WEB_ENGINE
    true;
#else
    false;
#endif

#ifdef TELVORO_WEB_ENGINE
// The web view inside the panel (the plugin's; made anew after a renderer died).
inline QWebEngineView *PanelView(InfoPanel *panel)
{
    return panel->findChild<QWebEngineView *>(QStringLiteral("panelView"));
}
#endif

// The widget that takes the mouse and the keys, as the user meets it.
inline QWidget *PanelInputWidget(InfoPanel *panel)
{
#ifdef TELVORO_WEB_ENGINE
    QWebEngineView *view = PanelView(panel);
    return view->focusProxy() ? view->focusProxy() : view;
#else
    return static_cast<TextInfoPanel *>(panel)->browser()->viewport();
#endif
}

// A real click into the page at pos (panel coordinates).
inline void ClickPanel(InfoPanel *panel, QPoint pos)
{
    QWidget *target = PanelInputWidget(panel);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(panel, pos));
}

// A real click on the link whose text is linkText.
inline bool ClickLink(InfoPanel *panel, const QString &linkText)
{
#ifdef TELVORO_WEB_ENGINE
    // The engine's layout is not ours to read: the page finds the link.
    PanelView(panel)->page()->runJavaScript(
        QStringLiteral("for (const a of document.links) if (a.textContent === '%1') a.click();").arg(linkText));
    return true;
#else
    QTextBrowser *browser = static_cast<TextInfoPanel *>(panel)->browser();
    QTextCursor cursor = browser->document()->find(linkText);
    if (cursor.isNull())
        return false;
    cursor.setPosition(cursor.selectionStart() + 1);
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, browser->cursorRect(cursor).center());
    return true;
#endif
}

// Waits until the panel's text holds needle; the text last seen goes to seen.
// The web engine answers later, or (with a renderer caught in a loop) only
// when the page goes: the answer lands in shared state, never on the stack.
inline bool PanelTextContains(InfoPanel *panel, const QString &needle, int ms = 30000, QString *seen = nullptr)
{
    auto text = std::make_shared<QString>();
    QDeadlineTimer deadline(ms);
    do {
        panel->toPlainText([text](const QString &t) { *text = t; });
        QTest::qWait(50);
        if (text->contains(needle))
            break;
    } while (!deadline.hasExpired());
    if (seen)
        *seen = *text;
    return text->contains(needle);
}

}  // namespace telvoro
