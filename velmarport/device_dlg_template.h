// Dialog template 129: the device dialog.
#pragma once

#include <array>

#include "dialog_template.h"

namespace velmar::port {

// The dialog's own template number.
inline constexpr int IDD_DEVICE_DIALOG = 129;
// Card-type radio buttons; each id appears in kChoices in device_dlg.cpp.
inline constexpr int IDC_ARCNET = 1005;
inline constexpr int IDC_TQ3 = 1006;
inline constexpr int IDC_TQ2 = 1007;
// The address lists, whose selected item data OnOK stores.
inline constexpr int IDC_PORT_ADDRESS = 1009;
inline constexpr int IDC_MEMORY_ADDRESS = 1011;
inline constexpr int IDC_RESET_ADDRESS = 1015;
// The port-name edit box, disabled in modify mode.
inline constexpr int IDC_PORT_NAME = 1017;
inline constexpr int IDC_MEMORY_LABEL = 1018;
inline constexpr int IDC_RESET_LABEL = 1020;
// Each label is enabled and disabled together with its list by applyLayout.
inline constexpr int IDC_PORT_LABEL = 1033;
inline constexpr int IDC_TQ9 = 1035;
inline constexpr int IDC_TQ7 = 1036;

namespace template129 {
using namespace velmar::dlg;
// The address labels and lists start disabled (kDisabled) until a card type enables them. kGroup
// marks IDC_ARCNET as the first of the radio buttons. The OK button reads "Add" here; modify mode
// renames it.
inline constexpr std::array<ControlTemplate, 17> kControls{{
    {kNoNumber, ControlKind::Label, "Port Name:", 5, 5, 45, 8},
    {IDC_PORT_NAME, ControlKind::Edit, nullptr, 5, 15, 207, 12},
    {kNoNumber, ControlKind::GroupBox, "Device Type:", 5, 30, 208, 25},
    {IDC_ARCNET, ControlKind::AutoRadioButton, "Arcnet", 10, 40, 35, 10, kGroup},
    {IDC_TQ3, ControlKind::AutoRadioButton, "TQ3", 55, 40, 35, 10},
    {IDC_TQ2, ControlKind::AutoRadioButton, "TQ2", 100, 40, 35, 10},
    {IDC_TQ9, ControlKind::AutoRadioButton, "TQ9", 140, 40, 30, 10},
    {kNoNumber, ControlKind::GroupBox, "Device Data:", 5, 60, 207, 85},
    {IDC_PORT_LABEL, ControlKind::Label, "Port Address :", 15, 79, 60, 8, kDisabled},
    {IDC_PORT_ADDRESS, ControlKind::DropDownFixed, nullptr, 90, 76, 114, 69, kDisabled},
    {IDC_MEMORY_LABEL, ControlKind::Label, "Memory Address :", 16, 99, 60, 10, kDisabled},
    {IDC_MEMORY_ADDRESS, ControlKind::DropDownFixed, nullptr, 90, 97, 114, 64, kDisabled},
    {IDC_RESET_LABEL, ControlKind::Label, "Reset Port Address :", 15, 121, 70, 10, kDisabled},
    {IDC_RESET_ADDRESS, ControlKind::DropDownFixed, nullptr, 90, 120, 113, 64, kDisabled},
    {IDOK, ControlKind::DefPushButton, "Add", 5, 155, 50, 14},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 162, 155, 50, 14},
    {IDC_TQ7, ControlKind::AutoRadioButton, "TQ7", 174, 40, 30, 10},
}};
}  // namespace template129

// "Add Device" is the caption for adding; modify mode sets "Modify Device" instead.
inline constexpr dlg::DialogTemplate kDeviceTemplate{
    IDD_DEVICE_DIALOG, "Add Device", 218, 175, "MS Sans Serif", 8, dlg::kSysMenu, template129::kControls};

}  // namespace velmar::port
