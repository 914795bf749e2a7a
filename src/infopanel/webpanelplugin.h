#pragma once

// Between the program and its web panel plugin. The web engine's libraries
// take longer to load than the whole main window takes to appear, so they
// live in a plugin loaded once the window is on screen. Only Qt's own types
// and these interfaces cross: no class of the program's with a meta-object.

#include <QString>
#include <QUrl>
#include <QtPlugin>

#include <functional>

class QWidget;

namespace telvoro {

// One web panel, made by the plugin: a widget the program's panel shows.
class WebPanel
{
public:
    virtual ~WebPanel() = default;

    // The widget itself; the child of the parent it was made for, and
    // destroyed with it.
    virtual QWidget *widget() = 0;

    virtual void navigate(const QUrl &url) = 0;
    virtual void reload(const QUrl &url) = 0;
    virtual void stop() = 0;
    virtual QUrl url() const = 0;
    virtual bool isLoading() const = 0;
    virtual void toPlainText(const std::function<void(const QString &)> &result) const = 0;
};

// What the program does for the panel.
struct WebPanelServices
{
    // A load of a page has ended: shown (true), or the notice instead (false).
    std::function<void(bool ok)> loadFinished;
    // The notice, as HTML, shown when the page cannot be loaded.
    std::function<QString(const QString &reason)> errorPage;
    // Ends a renderer caught in a page's endless loop.
    std::function<void(qint64 pid)> endProcess;
    // The processor time a process has used so far in ms, -1 if unknown.
    std::function<qint64(qint64 pid)> processCpuMs;
    // Keeps a renderer on at most that many processor cores.
    std::function<void(qint64 pid, int cores)> limitProcessCores;
    QByteArray acceptLanguage;
};

class WebPanelPlugin
{
public:
    virtual ~WebPanelPlugin() = default;
    virtual WebPanel *create(QWidget *parent, const WebPanelServices &services) = 0;
};

}  // namespace telvoro

#define WebPanelPlugin_iid "org.telvoro.Telvoro.WebPanelPlugin/3"
Q_DECLARE_INTERFACE(telvoro::WebPanelPlugin, WebPanelPlugin_iid)
