// The application icon, drawn at every size it is shown at: a serial connector.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace velmar::port {

QPixmap drawApplicationIcon(int size);
QIcon applicationIcon();

}  // namespace velmar::port
