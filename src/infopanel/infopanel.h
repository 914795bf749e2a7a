#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QThread;

namespace telvoro {

// The information panel: shows one page of the gateway's server and the
// pages its links lead to. Two kinds, chosen when the program is built: the
// web engine's view, and a light one (a text browser fed by the program's own
// network access) where the web engine is not available. The main window
// sees only this interface.
class InfoPanel : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Starts loading url and returns at once.
    virtual void navigate(const QUrl &url) = 0;
    // The same, but a fresh copy from the server: no cache answers.
    virtual void reload(const QUrl &url) = 0;
    // Abandons a load in progress.
    virtual void stop() = 0;

    // The page shown or being loaded.
    virtual QUrl url() const = 0;
    virtual bool isLoading() const = 0;
    // The text of the page shown, delivered later by the web engine.
    virtual void toPlainText(const std::function<void(const QString &)> &result) const = 0;

signals:
    // A load of a page has ended: shown (true), or it could not be loaded and
    // the panel shows its own notice instead (false).
    void loadFinished(bool ok);
};

// The panel this build uses, with the object name WebBrowser1's callers expect.
InfoPanel *CreateInfoPanel(QWidget *parent);

// Starts loading the panel's libraries on a thread of their own, so that
// CreateInfoPanel() then finds them loaded and does not hold up the window's
// thread; loaded is called on context's thread when they are in (also when
// they already were), unless context is gone by then. nullptr when this
// build's panel has nothing to load; loaded is then not called. The caller
// owns the thread and waits for it before the program ends.
// CreateInfoPanel() called meanwhile waits for the load.
QThread *StartInfoPanelPreload(QObject *context, std::function<void()> loaded);

// Call before QApplication is constructed: process-wide set-up the panel
// needs (the web engine's flags and its rendering).
void PrepareInfoPanel();

// The notice the panel shows when the page cannot be loaded, as HTML.
QString InfoPanelErrorPage(const QString &reason);

// The languages the panel asks the server for.
inline constexpr char InfoPanelAcceptLanguage[] = "ru, en;q=0.8";

}  // namespace telvoro
