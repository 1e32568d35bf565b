/*
 * Asks VelmarErrorAsString for the text's length, then fills a buffer of that size (at least one
 * byte) and returns the text up to its first NUL.
 */
#include "status_words.h"

#include <algorithm>
#include <vector>

#include "velmarerr.h"

namespace velmar::cli {

std::string statusText(int16_t status) {
    int32_t length = 0;
    VelmarErrorAsString(status, nullptr, 0, &length);
    std::vector<char> text(static_cast<std::size_t>(std::max(length, 1)));
    VelmarErrorAsString(status, text.data(), static_cast<int32_t>(text.size()), &length);
    return std::string(text.data());
}

}  // namespace velmar::cli
