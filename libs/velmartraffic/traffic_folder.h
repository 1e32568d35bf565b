// The folder where traffic monitors listen, one socket each: $XDG_RUNTIME_DIR/velmar/traffic,
// or /tmp/velmar-<uid>/traffic when that variable is unset or not absolute. The folders are
// this user's, of mode 700: a folder that is a link, another user's, or open to others is
// refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar::traffic {

// The folder's path (nothing is checked or made).
std::string trafficFolderPath();

// Makes the folder and its parents of ours as needed, or checks them: the path, or none with
// the reason in `error`.
std::optional<std::string> makeTrafficFolder(std::string& error);

// Beside each monitor's socket `<name>.sock`, its count file `<name>.missed`: a program that
// ends with records it could not deliver to that monitor adds a line "<pid> <count>" to it.
inline constexpr std::string_view kSocketSuffix = ".sock";
inline constexpr std::string_view kCountFileSuffix = ".missed";
// The count file of the monitor listening at `socketPath`.
std::string countFilePath(const std::string& socketPath);

// Whether `path` is a real folder of this user that no other user may enter.
bool isPrivateFolder(const std::string& path);

// Whether the traffic folder at `path` and the folder that holds it are both private, as a
// monitor makes them: a sender sends into no other.
bool isPrivateTrafficFolder(const std::string& path);

}  // namespace velmar::traffic
