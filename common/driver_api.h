// The operations of velmarnrd and velmarerr that the command utilities call, bound at
// their first call (see library_binding.h). When an operation is missing, the call
// returns kOperationMissing (the program's own failure handler has ended it before).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmar::driver {

inline constexpr int16_t kOperationMissing = INT16_MIN;

int16_t PortOpenTQ3(int32_t* hPort, int32_t ioPort, int32_t baud, float timeOut, int32_t retries,
                    int32_t format, int32_t verify);
int16_t PortOpenWinApi(int32_t* hPort, int32_t comPort, int32_t baud, float timeOut,
                       int32_t retries, int32_t format, int32_t verify);
int16_t PortClose(int32_t hPort);
int16_t SendTavix(int32_t hPort, int32_t address, int32_t command, int32_t* positions,
                  int32_t* modifiers, int32_t* info);
int16_t SendNIO(int32_t hPort, int32_t address, int32_t command, int32_t* positions,
                int32_t* sendData, int32_t* receData);
// Which device the loaded driver reaches for port `name` ("COM1", "TQ3 340") and where
// that comes from (velmarNrdPortDevice); none when no driver can be loaded or it has no
// such operation. Nobody is told then: the open reports a missing driver when it happens.
struct PortDevice {
    int16_t status = 0;  // 0, VELMARNRD_NO_PORT_AT_ADDRESS or VELMARNRD_BAD_PORTS_FILE
    std::string device;  // empty: none
    int32_t source = 0;  // VELMARNRD_MAPPED_BY_...
    std::string origin;  // the variable, "FILE line N", the default; the error when the file is bad
};
std::optional<PortDevice> portDevice(const std::string& name);

int16_t ErrorAsString(int16_t code, char* buffer, int32_t size, int32_t* length);

}  // namespace velmar::driver
