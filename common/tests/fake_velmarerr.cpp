// Stands in for velmarerr: writes the text it is given and reports the length it is
// given, so that tests see what the caller keeps.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
std::string gText = "ABCDEFGH";
int32_t gLength = 9;
int gCalls = 0;
int16_t gLastCode = 0;
}  // namespace

FAKE_API void fakeErrSet(const char* text, int32_t length) {
    gText = text;
    gLength = length;
}
FAKE_API int fakeErrCalls() { return gCalls; }
FAKE_API int16_t fakeErrLastCode() { return gLastCode; }

FAKE_API int16_t VelmarErrorAsString(int16_t code, char* buffer, int32_t size, int32_t* length) {
    ++gCalls;
    gLastCode = code;
    std::memcpy(buffer, gText.data(), std::min<std::size_t>(gText.size(), static_cast<std::size_t>(size)));
    *length = gLength;
    return 0;
}
