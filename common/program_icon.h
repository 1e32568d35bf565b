// A windowed program's icon: its SVG icon of the installed system, the one picture of it,
// drawn at the sizes a window shows.
#pragma once

#include <QIcon>

namespace velmar {

// The icon of `program` ("velmarport", "velmarmonitor"); an empty icon for a program
// whose SVG icon is not built in.
QIcon programIcon(const char* program);

}  // namespace velmar
