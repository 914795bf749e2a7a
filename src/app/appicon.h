#pragma once

#include <QIcon>

namespace telvoro {

// The application icon, drawn for Telvoro: a blue globe with an orange orbit
// ring above a grey sheet. Used for the windows and the tray.
QIcon AppIcon();

}  // namespace telvoro
