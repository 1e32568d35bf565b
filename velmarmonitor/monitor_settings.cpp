/*
 * Keeps one stored choice, whether to ask before discarding unsaved frames, in an INI file under
 * the user's generic config location. Each read and each write opens that file afresh.
 */
#include "monitor_settings.h"

#include <QSettings>
#include <QStandardPaths>

namespace velmar::monitor {
namespace {

const QString kAskBeforeDiscarding = QStringLiteral("askBeforeDiscarding");

QSettings settingsFile() {
    return QSettings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/velmar/velmarmonitor.conf"),
                     QSettings::IniFormat);
}

}  // namespace

// A missing key reads as true, so asking is the default until it is turned off.
bool askBeforeDiscarding() { return settingsFile().value(kAskBeforeDiscarding, true).toBool(); }

void setAskBeforeDiscarding(bool ask) { settingsFile().setValue(kAskBeforeDiscarding, ask); }

}  // namespace velmar::monitor
