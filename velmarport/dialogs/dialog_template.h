// A dialog as data: its caption, size and font, and its controls with their numbers,
// kinds, texts and positions in dialog units, in template (and tab) order.
#pragma once

#include <span>

namespace velmar::dlg {

enum class ControlKind {
    PushButton,
    DefPushButton,
    AutoRadioButton,
    GroupBox,
    Label,  // left-aligned static text
    Icon,   // static icon; the text names the icon resource
    Edit,
    TreeView,
    ListBox,
    DropDownList,   // drop-down list with an edit field
    DropDownFixed,  // drop-down list without one
};

// Style bits a control may carry besides those of its kind.
enum ControlStyle : unsigned {
    kNoStyle = 0,
    kDisabled = 1u << 0,
    kGroup = 1u << 1,  // starts a new group (radio buttons)
    kHidden = 1u << 2,
    kReadOnly = 1u << 3,
    kCentered = 1u << 4,  // centred static text
};

inline constexpr int kNoNumber = -1;  // a control the program never addresses

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;
    unsigned style = kNoStyle;
};

// Window decorations.
enum DialogStyle : unsigned {
    kSysMenu = 1u << 0,
    kMinimizeBox = 1u << 1,
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy;
    const char* fontName;
    int pointSize;
    unsigned style;
    std::span<const ControlTemplate> controls;
};

// Results of DoModal, and the numbers of the OK and Cancel buttons.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// System-menu commands the layer handles itself.
inline constexpr int SC_MINIMIZE = 0xF020;
inline constexpr int SC_CLOSE = 0xF060;

}  // namespace velmar::dlg
