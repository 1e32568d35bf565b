// Dialog template 133: the inspect dialog.
#pragma once

#include <array>

#include "dialog_template.h"

namespace velmar::port {

// Dialog number of the inspect dialog; kInspectTemplate carries it as its id.
inline constexpr int IDD_INSPECT_DIALOG = 133;
inline constexpr int IDC_INSPECT_MEMORY_LABEL = 1018;
inline constexpr int IDC_INSPECT_RESET_LABEL = 1020;
inline constexpr int IDC_INSPECT_PORT_ADDRESS = 1030;
inline constexpr int IDC_INSPECT_MEMORY_ADDRESS = 1031;
inline constexpr int IDC_INSPECT_RESET_ADDRESS = 1032;
inline constexpr int IDC_INSPECT_PORT_LABEL = 1033;
inline constexpr int IDC_INSPECT_CARD_LABEL = 1034;
inline constexpr int IDC_INSPECT_CARD_TYPE = 1035;

namespace template133 {
using namespace velmar::dlg;
// Entries are in template order, which is also tab order. Labels and the frame take no focus, so
// Tab goes Close, port, memory, reset, then the card type field, although the card row stands at
// the top. The four fields are read-only edits lined up at x 95; the frame has kNoNumber, so only
// controlAt reaches it.
inline constexpr std::array<ControlTemplate, 10> kControls{{
    {IDOK, ControlKind::DefPushButton, "&Close", 5, 105, 50, 14},
    {IDC_INSPECT_PORT_LABEL, ControlKind::Label, "Port Address :", 15, 44, 60, 7},
    {IDC_INSPECT_MEMORY_LABEL, ControlKind::Label, "Memory Address :", 16, 64, 60, 10},
    {kNoNumber, ControlKind::GroupBox, "Device Data:", 5, 5, 175, 95},
    {IDC_INSPECT_RESET_LABEL, ControlKind::Label, "Reset Port Address :", 15, 84, 70, 10},
    {IDC_INSPECT_PORT_ADDRESS, ControlKind::Edit, nullptr, 95, 40, 75, 14, kReadOnly},
    {IDC_INSPECT_MEMORY_ADDRESS, ControlKind::Edit, nullptr, 95, 60, 75, 14, kReadOnly},
    {IDC_INSPECT_RESET_ADDRESS, ControlKind::Edit, nullptr, 95, 80, 75, 14, kReadOnly},
    {IDC_INSPECT_CARD_LABEL, ControlKind::Label, "Card Type:", 15, 24, 60, 11},
    {IDC_INSPECT_CARD_TYPE, ControlKind::Edit, nullptr, 95, 20, 75, 14, kReadOnly},
}};
}  // namespace template133

// 186×124 dialog units with a system menu, and hence a close box, but no minimize box.
inline constexpr dlg::DialogTemplate kInspectTemplate{
    IDD_INSPECT_DIALOG, "Inspect", 186, 124, "MS Sans Serif", 8, dlg::kSysMenu, template133::kControls};

}  // namespace velmar::port
