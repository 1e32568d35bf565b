// The values a command utility's windows share for the whole run: the open port, the
// last driver status, the port settings, the command to send and the help file.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmar {

// How many values each command array holds; 0 for an array a utility does not have.
struct CommandShape {
    std::size_t modifiers;
    std::size_t positions;
    std::size_t info;
    std::size_t sendData;
    std::size_t receData;
};

inline constexpr CommandShape kTavixCommand{2, 16, 16, 0, 0};
inline constexpr CommandShape kNimbalCommand{0, 2, 0, 16, 16};

class LinkState {
public:
    explicit LinkState(const CommandShape& shape)
        : Modifiers(shape.modifiers),
          Positions(shape.positions),
          InfoArray(shape.info),
          SendData(shape.sendData),
          ReceData(shape.receData) {}

    QString HelpPath;
    int32_t hPort = 0;
    int16_t nStatus = 0;
    int32_t nAddress = 0;
    int32_t nCommand = 0;
    int32_t nIoPort = 0;
    int32_t nComPort = 0;
    int32_t nBaud = 0;
    float sngTimeOut = 0.0f;
    int32_t nRetries = 0;
    int32_t nFormat = 0;
    int32_t nVerify = 0;

    // Fixed in length for the whole run; the driver gets the address of element 0.
    std::vector<int32_t> Modifiers;
    std::vector<int32_t> Positions;
    std::vector<int32_t> InfoArray;
    std::vector<int32_t> SendData;
    std::vector<int32_t> ReceData;
};

}  // namespace velmar
