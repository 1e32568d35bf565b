// A serial line's settings as the protocol wants them (docs/protocol.md, "Line settings"):
// raw 8-bit bytes, no parity, one stop bit, no flow control, the receiver on, no echo, at one
// of the baud rates a port may be opened with (<velmar/proto/bauds.h>). For the driver's
// ports and for sniffers alike.
#pragma once

#include <cstdint>

namespace velmarnrd {

// A terminal's settings as they were, to put back (a struct termios2).
struct TerminalSettings {
    alignas(8) unsigned char bytes[64] = {};
};

enum class RawTerminal { Set, NoSettings, Refused };

// Sets terminal `fd` so, keeping its settings before in `saved`. NoSettings: they could not
// be read (no terminal); Refused: the terminal took not the new ones (the baud rate). errno
// tells why.
RawTerminal makeRawTerminal(int fd, int32_t baud, TerminalSettings& saved);
void restoreTerminal(int fd, const TerminalSettings& saved);

}  // namespace velmarnrd
