/*
 * Implements the C entry point over the status table. statusWords gives the text, whether the
 * table's or the words naming an unknown code. The result is OK or UNKNOWN_CODE depending on
 * whether the table holds the code, unless the text could not be written whole.
 */
#include "velmarerr.h"

#include <algorithm>
#include <cstring>

#include <velmar/err/status_table.h>

extern "C" VELMARERR_API int16_t VelmarErrorAsString(int16_t code, char* buffer, int32_t size,
                                                     int32_t* length) {
    velmarerr::UnknownStatusRoom unknown;
    const std::string_view text = velmarerr::statusWords(code, unknown);
    const int16_t result = velmarerr::statusText(code) ? int16_t{VELMARERR_OK} : int16_t{VELMARERR_UNKNOWN_CODE};

    if (buffer == nullptr || size <= 0) {
        // Without a buffer, *length tells the room the whole text needs, counting its zero: 8 for
        // "Success".
        if (length != nullptr) *length = static_cast<int32_t>(text.size()) + 1;
        return VELMARERR_NO_ROOM;
    }
    const std::size_t room = static_cast<std::size_t>(size);
    const std::size_t written = std::min(text.size(), room);
    std::memcpy(buffer, text.data(), written);
    // A zero is written only if a byte is left: with size 7, "Success" fills the buffer with no
    // terminator and still returns OK.
    if (written < room) buffer[written] = '\0';
    if (length != nullptr) *length = static_cast<int32_t>(written) + 1;
    // With size 5, "Succe" is written, *length is 6 and NO_ROOM is returned.
    return written < text.size() ? int16_t{VELMARERR_NO_ROOM} : result;
}
