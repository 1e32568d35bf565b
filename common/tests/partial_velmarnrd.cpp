// A driver library that lacks most operations: only the close is there.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int16_t velmarNrdPortClose(int32_t hPort) {
    return static_cast<int16_t>(hPort + 1);
}
