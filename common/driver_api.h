// The operations of velmarnrd and velmarerr that the command utilities call, bound at
// their first call (see library_binding.h). When an operation is missing, the call
// returns kOperationMissing (the program's own failure handler has ended it before).
#pragma once

#include <cstdint>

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
int16_t ErrorAsString(int16_t code, char* buffer, int32_t size, int32_t* length);

}  // namespace velmar::driver
