// Files the user names as input: read whole, or checked before they are read line by line,
// with one clear reason when they cannot be (a folder, a missing or unreadable file).
#pragma once

#include <string>

namespace velmar::tools {

// Whether `path` names something that can be read as a file; the reason in `error` when not.
bool checkInputFile(const std::string& path, std::string& error);

// The whole of file `path`; false, with the reason in `error`, when it cannot be read.
bool readInputFile(const std::string& path, std::string& text, std::string& error);

}  // namespace velmar::tools
