/*
 * Finds the port store's database file, an explicit VELMARCOM_DB first and otherwise a fixed name
 * under the XDG data home, and makes its folder when missing.
 */
#include "database_path.h"

#include <filesystem>
#include <system_error>

#include "xdg_folders.h"

namespace velmarcom {

std::string databasePath() {
    std::string explicitPath = velmar::xdg::environment("VELMARCOM_DB");
    if (!explicitPath.empty()) return explicitPath;
    const std::string dataHome = velmar::xdg::dataHome();
    return dataHome.empty() ? std::string() : dataHome + "/velmar/devices.db";
}

bool ensureParentFolder(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(path).parent_path();
    // A bare file name needs no folder made.
    if (folder.empty()) return true;
    std::error_code ec;
    // A folder that already exists keeps its permissions.
    if (fs::is_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot create the folder " + folder.string() + ": " + ec.message();
        return false;
    }
    // A data folder is the user's own.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    return true;
}

}  // namespace velmarcom
