// The user's folders as the XDG base directories name them: a variable holding an
// absolute path, else the default under the home folder ($HOME, else the password
// database's entry). Empty when no home is known.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velmar::xdg {

// The value of variable `name`, empty when it is unset.
inline std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

inline std::string homeFolder() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? std::string(entry->pw_dir) : std::string();
}

// $XDG_DATA_HOME, else ~/.local/share. A relative value is ignored, as the standard says.
inline std::string dataHome() {
    std::string folder = environment("XDG_DATA_HOME");
    if (!folder.empty() && folder.front() == '/') return folder;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.local/share";
}

// $XDG_CONFIG_HOME, else ~/.config.
inline std::string configHome() {
    std::string folder = environment("XDG_CONFIG_HOME");
    if (!folder.empty() && folder.front() == '/') return folder;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

}  // namespace velmar::xdg
