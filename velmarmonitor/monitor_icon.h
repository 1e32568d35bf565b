// The window's icon, drawn at the sizes it is shown at: frames passing under a magnifier,
// as the installed SVG icon shows them.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace velmar::monitor {

QPixmap drawMonitorIcon(int size);
QIcon monitorIcon();

}  // namespace velmar::monitor
