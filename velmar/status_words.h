// A status of the driver or the store in words, from the status texts' library.
#pragma once

#include <cstdint>
#include <string>

namespace velmar::cli {

std::string statusText(int16_t status);

}  // namespace velmar::cli
