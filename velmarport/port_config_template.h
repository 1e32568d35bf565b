// Dialog template 102: the main dialog.
#pragma once

#include <array>

#include "dialog_template.h"
#include "resources.h"

namespace velmar::port {

// Control numbers of the main dialog's items; kControls uses each of them once, and the tests look
// controls up by these numbers through item() and GetDlgItem().
inline constexpr int IDC_DEVICE_TREE = 1003;
inline constexpr int IDC_ADD_DEVICE = 1004;
inline constexpr int IDC_DELETE_DEVICE = 1011;
inline constexpr int IDC_REFRESH = 1022;
inline constexpr int IDC_SIMPLE = 1025;
inline constexpr int IDC_ADVANCE = 1026;
inline constexpr int IDC_MODIFY_DEVICE = 1027;
inline constexpr int IDC_DEVICE_LIST = 1028;
inline constexpr int IDC_INSPECT = 1029;

namespace template102 {
using namespace velmar::dlg;
// Each control is placed in dialog units as x, y, width and height. The tree and the list share
// one rectangle, 120 by 160 at 5,5. The buttons are stacked at x 135 with y 5, 25, 45, 65 and 85,
// although Modify and Inspect come last in the array. The "View" group box, 60 by 55 at 135,110,
// encloses both radio buttons. kGroup on Simple starts the group that Advance joins.
inline constexpr std::array<ControlTemplate, 11> kControls{{
    {IDOK, ControlKind::DefPushButton, "&Close", 5, 170, 55, 14},
    {IDC_DEVICE_TREE, ControlKind::TreeView, nullptr, 5, 5, 120, 160},
    {IDC_ADD_DEVICE, ControlKind::PushButton, "&Add Device", 135, 5, 60, 14},
    {IDC_DELETE_DEVICE, ControlKind::PushButton, "&Delete Device", 135, 25, 60, 14},
    {IDC_REFRESH, ControlKind::PushButton, "&Refresh", 135, 85, 60, 14},
    {IDC_SIMPLE, ControlKind::AutoRadioButton, "&Simple", 145, 125, 37, 10, kGroup},
    {IDC_ADVANCE, ControlKind::AutoRadioButton, "A&dvance", 145, 145, 45, 10},
    {kNoNumber, ControlKind::GroupBox, "View", 135, 110, 60, 55},
    {IDC_MODIFY_DEVICE, ControlKind::PushButton, "&Modify Device", 135, 45, 60, 14},
    {IDC_DEVICE_LIST, ControlKind::ListBox, nullptr, 5, 5, 120, 160},
    {IDC_INSPECT, ControlKind::PushButton, "&Inspect", 135, 65, 60, 14},
}};
}  // namespace template102

// The main dialog has number 102 and is 202 by 191 dialog units in 8-point MS Sans Serif. It has a
// system menu and a minimize box but no maximize box.
inline constexpr dlg::DialogTemplate kPortConfigTemplate{
    IDD_PORTCONFIG_DIALOG, "VelmarPort Port Configuration Utility", 202, 191, "MS Sans Serif", 8,
    dlg::kSysMenu | dlg::kMinimizeBox, template102::kControls};

}  // namespace velmar::port
