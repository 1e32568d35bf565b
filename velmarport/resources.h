// The program's resources: numbers of dialogs, strings, icons and menu commands, and
// the string table.
#pragma once

#include <QIcon>
#include <QString>

namespace velmar::port {

inline constexpr int IDM_ABOUTBOX = 0x0010;  // system-menu command of the About item
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_PORTCONFIG_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;  // the application icon

// The text of string `id`, empty when the table has none.
QString LoadString(int id);

// Icon `id`; IDR_MAINFRAME is the application icon.
QIcon LoadIcon(int id);

}  // namespace velmar::port
