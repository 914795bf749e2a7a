#pragma once

// Small helpers of the tests that run under a real X server with a window
// manager (tray-test.sh): the X tools as child processes.

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace telvoro {

namespace x11 {

inline QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline QString hexId(WId id)
{
    return QStringLiteral("0x%1").arg(qulonglong(id), 0, 16);
}

// "IsViewable", "IsUnMapped" (withdrawn or iconic) or "IsUnviewable".
inline QString mapState(WId window)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hexId(window)});
    if (info.isEmpty())
        qWarning("xwininfo knows no window %s", qPrintable(hexId(window)));
    return QRegularExpression(QStringLiteral("Map State: (\\w+)")).match(info).captured(1);
}

// "Normal", "Iconic" or "Withdrawn" (empty) as the window manager has it.
inline QString wmState(WId window)
{
    const QString prop = run(QStringLiteral("xprop"),
                             {QStringLiteral("-id"), hexId(window), QStringLiteral("WM_STATE")});
    return QRegularExpression(QStringLiteral("window state: (\\w+)")).match(prop).captured(1);
}

inline WId activeWindow()
{
    const QString prop = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    bool ok = false;
    const WId id =
        QRegularExpression(QStringLiteral("window id # (0x[0-9a-fA-F]+)")).match(prop).captured(1).toULongLong(&ok, 16);
    return ok ? id : 0;
}

// The values of a property of 32-bit items, as xprop prints them.
inline QList<qulonglong> cardinals(WId window, const QString &property)
{
    const QString prop = run(QStringLiteral("xprop"), {QStringLiteral("-id"), hexId(window), property});
    QList<qulonglong> values;
    const QString list = prop.section(QLatin1Char('='), 1);
    for (const QString &item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qulonglong v = item.trimmed().toULongLong(&ok, 0);
        if (ok)
            values << v;
    }
    return values;
}

inline QPoint absolutePosition(WId window)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hexId(window)});
    const int x =
        QRegularExpression(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)")).match(info).captured(1).toInt();
    const int y =
        QRegularExpression(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)")).match(info).captured(1).toInt();
    return {x, y};
}

// Keys through XTEST to whatever window has the focus: X ignores synthetic
// key events sent to a window, and the window manager must have made the
// window active first.
inline void activate(WId window)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), hexId(window)});
}

// Waits until the window has the keyboard, before keys are sent to it.
// QTest::qWaitForWindowActive() is no such wait: it counts a dialog as
// active as soon as its transient parent has the focus, and keys sent then
// reach the parent.
inline bool waitForFocus(QWidget *window, int ms = 10000)
{
    return window && QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, ms);
}

inline void keys(const QStringList &keys)
{
    run(QStringLiteral("xdotool"),
        QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
                    QStringLiteral("60")}
            + keys);
}

}  // namespace x11

}  // namespace telvoro
