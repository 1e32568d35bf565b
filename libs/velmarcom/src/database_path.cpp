#include "database_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace velmarcom {
namespace {

std::string nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string homeFolder() {
    std::string home = nonEmptyEnv("HOME");
    if (!home.empty()) return home;
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? std::string(entry->pw_dir) : std::string();
}

}  // namespace

std::string databasePath() {
    std::string explicitPath = nonEmptyEnv("VELMARCOM_DB");
    if (!explicitPath.empty()) return explicitPath;

    std::string dataHome = nonEmptyEnv("XDG_DATA_HOME");
    if (dataHome.empty() || dataHome.front() != '/') {
        std::string home = homeFolder();
        if (home.empty()) return {};
        dataHome = home + "/.local/share";
    }
    return dataHome + "/velmar/devices.db";
}

bool ensureParentFolder(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) return true;
    std::error_code ec;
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
