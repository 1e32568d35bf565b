// Files the user names as input: read whole, or checked before they are read line by line,
// with one clear reason when they cannot be (a folder, a missing or unreadable file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmar::tools {

// The reasons below are "cannot read PATH: " and why (the system's words, "it is a folder").
inline std::string cannotReadPrefix(const std::string& path) { return "cannot read " + path + ": "; }

// Whether `path` names something that can be read as a file; the reason in `error` when not.
bool checkInputFile(const std::string& path, std::string& error);

// The whole of file `path` (a pipe too, read to its end); false, with the reason in `error`,
// when it cannot be read or holds more than `limit` bytes.
bool readInputFile(const std::string& path, std::string& text, std::string& error, std::size_t limit = SIZE_MAX);

}  // namespace velmar::tools
