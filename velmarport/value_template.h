// Dialog template 130: the value dialog.
#pragma once

#include <array>

#include "dialog_template.h"

namespace velmar::port {

// CValueDlg and its test find their controls by these numbers.
inline constexpr int IDD_VALUE_DIALOG = 130;
inline constexpr int IDC_CURRENT_VALUE = 1013;
inline constexpr int IDC_NEW_VALUE = 1014;
inline constexpr int IDC_HEX = 1023;
inline constexpr int IDC_DECIMAL = 1024;

namespace template130 {
using namespace velmar::dlg;
// Each row gives a control's number, kind, text, position and size. The current-value box is
// kDisabled. kGroup on the Hex button opens the group that the Hex and Decimal buttons form.
inline constexpr std::array<ControlTemplate, 9> kControls{{
    {IDOK, ControlKind::DefPushButton, "OK", 5, 60, 50, 14},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 130, 60, 50, 14},
    {kNoNumber, ControlKind::Label, "Current Value :", 5, 5, 55, 7},
    {kNoNumber, ControlKind::Label, "New Value :", 5, 30, 55, 7},
    {IDC_CURRENT_VALUE, ControlKind::Edit, nullptr, 5, 15, 110, 12, kDisabled},
    {IDC_NEW_VALUE, ControlKind::Edit, nullptr, 5, 40, 110, 12},
    {IDC_HEX, ControlKind::AutoRadioButton, "Hex", 133, 20, 27, 10, kGroup},
    {IDC_DECIMAL, ControlKind::AutoRadioButton, "Decimal", 133, 38, 41, 10},
    {kNoNumber, ControlKind::GroupBox, "Display", 126, 5, 54, 50},
}};
}  // namespace template130

// The dialog is 187 by 79 in size. Its caption "Modify" is replaced in OnInitDialog by the caption
// the caller gives.
inline constexpr dlg::DialogTemplate kValueTemplate{
    IDD_VALUE_DIALOG, "Modify", 187, 79, "MS Sans Serif", 8, dlg::kSysMenu, template130::kControls};

}  // namespace velmar::port
