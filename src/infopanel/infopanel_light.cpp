#include "infopanel/infopanel.h"
#include "infopanel/textinfopanel.h"

namespace telvoro {

// The build without the web engine: the light panel, nothing to prepare.

void PrepareInfoPanel() {}

QThread *StartInfoPanelPreload(QObject *, std::function<void()>)
{
    return nullptr;
}

InfoPanel *CreateInfoPanel(QWidget *parent)
{
    auto *panel = new TextInfoPanel(parent);
    panel->setObjectName(QStringLiteral("WebBrowser1"));
    return panel;
}

}  // namespace telvoro
