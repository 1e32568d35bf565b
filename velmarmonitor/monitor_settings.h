// The traffic window's settings, in $XDG_CONFIG_HOME/velmar/velmarmonitor.conf
// (~/.config/velmar/velmarmonitor.conf). Qt Core only.
#pragma once

namespace velmar::monitor {

// Whether Clear, Quit and closing a window ask before frames never saved are lost (the
// default) or discard them at once.
bool askBeforeDiscarding();
void setAskBeforeDiscarding(bool ask);

}  // namespace velmar::monitor
