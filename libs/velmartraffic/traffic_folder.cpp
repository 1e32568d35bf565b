/*
 * Finds and makes the folder where monitors put their sockets, and checks that folders are
 * private. makeTrafficFolder() makes the runtime base and then the traffic folder inside it,
 * checking each with isPrivateFolder() after the mkdir, so an existing folder that is a link,
 * another user's, or open to group or others fails with a reason. countFilePath() derives a
 * socket's count file by swapping its suffix.
 */
#include "traffic_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "xdg_folders.h"

namespace velmar::traffic {
namespace {

// Makes `path` a private folder of ours, or checks that it is one.
bool ensurePrivateFolder(const std::string& path, std::string& error) {
    // EEXIST is not a failure: an existing folder goes on to the check below, which is what
    // refuses one that is not ours.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make the folder " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!isPrivateFolder(path)) {
        error = path + " is not a folder of this user closed to others";
        return false;
    }
    return true;
}

// Our folder in the runtime folder; a relative $XDG_RUNTIME_DIR is ignored, as the standard says.
std::string runtimeBase() {
    const std::string runtime = xdg::environment("XDG_RUNTIME_DIR");
    if (runtime.empty() || runtime.front() != '/') return "/tmp/velmar-" + std::to_string(::geteuid());
    return runtime + "/velmar";
}

}  // namespace

bool isPrivateFolder(const std::string& path) {
    // lstat, not stat: a link to a folder is not a directory here, so it fails the check.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

bool isPrivateTrafficFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // slash > 0 rules out a path such as "/traffic", whose holder would be the root folder itself.
    return slash != std::string::npos && slash > 0 && isPrivateFolder(path) && isPrivateFolder(path.substr(0, slash));
}

// For "/run/x/traffic/12-0.sock" this gives "/run/x/traffic/12-0.missed"; a path without the
// suffix just gets ".missed" appended.
std::string countFilePath(const std::string& socketPath) {
    std::string_view stem = socketPath;
    if (stem.size() >= kSocketSuffix.size() && stem.substr(stem.size() - kSocketSuffix.size()) == kSocketSuffix)
        stem.remove_suffix(kSocketSuffix.size());
    return std::string(stem) + std::string(kCountFileSuffix);
}

std::string trafficFolderPath() {
    return runtimeBase() + "/traffic";
}

std::optional<std::string> makeTrafficFolder(std::string& error) {
    const std::string base = runtimeBase();
    if (!ensurePrivateFolder(base, error)) return std::nullopt;
    const std::string folder = base + "/traffic";
    if (!ensurePrivateFolder(folder, error)) return std::nullopt;
    return folder;
}

}  // namespace velmar::traffic
