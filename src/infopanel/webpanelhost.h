#pragma once

#include "infopanel/infopanel.h"

namespace telvoro {

class WebPanel;
class WebPanelPlugin;

// The web engine's flags for the panel, from the ones already set: the
// renderer's JavaScript heap limited (a page cannot take gigabytes) and
// the engine's own texts in Russian. Flags the user set himself win.
QString PanelEngineFlags(const QString &current);

// The web panel plugin, loaded on the first call (the web engine's libraries
// with it); nullptr when it cannot be found or loaded, with the reason in
// the program's log. Looked for in the folders of TELVORO_PLUGIN_PATH,
// then where the installation puts it, then beside the executable.
WebPanelPlugin *LoadWebPanelPlugin();

// The information panel that shows the plugin's web view.
class WebPanelHost : public InfoPanel
{
    Q_OBJECT
public:
    WebPanelHost(WebPanelPlugin *plugin, QWidget *parent);
    ~WebPanelHost() override;

    void navigate(const QUrl &url) override;
    void reload(const QUrl &url) override;
    void stop() override;
    QUrl url() const override;
    bool isLoading() const override;
    void toPlainText(const std::function<void(const QString &)> &result) const override;

private:
    WebPanel *m_panel = nullptr;
};

}  // namespace telvoro
