// Where the port store's database lives, and making its folder.
#pragma once

#include <string>

namespace velmarcom {

// VELMARCOM_DB when set and not empty, else $XDG_DATA_HOME/velmar/devices.db, where an
// unset or relative XDG_DATA_HOME means ~/.local/share. Empty when no home is known.
std::string databasePath();

// Creates the folder that will hold `path` when it is missing. On failure returns false
// and puts the reason in `error`.
bool ensureParentFolder(const std::string& path, std::string& error);

}  // namespace velmarcom
