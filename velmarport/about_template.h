// Dialog template 100: the About box.
#pragma once

#include <array>

#include "dialog_template.h"
#include "resources.h"

namespace velmar::port {


namespace template100 {
using namespace velmar::dlg;
// An icon, two text labels and the OK button, which is the default push button and starts a group
// (kGroup).
inline constexpr std::array<ControlTemplate, 4> kControls{{
    {kNoNumber, ControlKind::Icon, "128", 11, 17, 20, 20},
    {kNoNumber, ControlKind::Label, "VelmarPort      R2.2a", 40, 10, 119, 8},
    {kNoNumber, ControlKind::Label, "Port store configuration", 40, 25, 119, 8},
    {IDOK, ControlKind::DefPushButton, "OK", 176, 6, 32, 14, kGroup},
}};
}  // namespace template100

// Joins IDD_ABOUTBOX, the caption, the font and the system-menu style to the four controls above.
inline constexpr dlg::DialogTemplate kAboutTemplate{
    IDD_ABOUTBOX, "About Zentool", 217, 55, "MS Sans Serif", 8, dlg::kSysMenu, template100::kControls};

}  // namespace velmar::port
