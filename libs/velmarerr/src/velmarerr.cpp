#include "velmarerr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "status_table.h"

extern "C" VELMARERR_API int16_t VelmarErrorAsString(int16_t code, char* buffer, int32_t size,
                                                     int32_t* length) {
    char unknown[64];
    std::string_view text;
    int16_t result = VELMARERR_OK;
    if (const auto known = velmarerr::statusText(code)) {
        text = *known;
    } else {
        const int n = std::snprintf(unknown, sizeof unknown, "Unknown status code %d", code);
        text = std::string_view(unknown, static_cast<std::size_t>(std::max(n, 0)));
        result = VELMARERR_UNKNOWN_CODE;
    }

    if (buffer == nullptr || size <= 0) {
        if (length != nullptr) *length = static_cast<int32_t>(text.size()) + 1;
        return VELMARERR_NO_ROOM;
    }
    const std::size_t room = static_cast<std::size_t>(size);
    const std::size_t written = std::min(text.size(), room);
    std::memcpy(buffer, text.data(), written);
    if (written < room) buffer[written] = '\0';
    if (length != nullptr) *length = static_cast<int32_t>(written) + 1;
    return written < text.size() ? int16_t{VELMARERR_NO_ROOM} : result;
}
