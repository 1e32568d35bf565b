// Where a program finds the files it reads at run time. In the build tree the libraries
// and help files lie beside the programs; installed, the libraries are in the library
// folder and the help files in the data folder, each at a fixed place relative to the
// programs' folder (set by the build from the install layout).
#pragma once

#include <QString>
#include <QStringList>

namespace velmar {

// The shared libraries' version in their file names: lib<name>.so.<kLibraryVersion>.
int libraryFileVersion();

// Folders to look for a library in, in order: the program's own, then the installed
// library folder relative to it.
QStringList libraryFolders(const QString& programFolder);

// The path of data file `name`: in the program's folder when it is there, else in the
// installed data folder when it is there, else (so that a message names where it was
// looked for) in the program's folder.
QString dataFilePath(const QString& programFolder, const QString& name);

}  // namespace velmar
