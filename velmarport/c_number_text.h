// Numbers written and read as C's "%X", "%d", "%x" and "%d" do it, as the dialogs show
// and read addresses and counts.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace velmar::port {

// "%X": the 32-bit value taken as unsigned, upper-case hexadecimal, no prefix (-1 is
// FFFFFFFF).
QString formatHex(int32_t value);
// "%d".
QString formatDecimal(int32_t value);

// "%d": leading white space, an optional sign, decimal digits up to the first other
// character; 0 when there are none. A value beyond 32 bits is held at the nearest limit.
int32_t scanDecimal(QStringView text);
// "%x": leading white space, an optional sign, an optional "0x" or "0X", hexadecimal
// digits in either case up to the first other character; 0 when there are none. The
// digits are taken as an unsigned 32-bit value (FFFFFFFF is -1), held at FFFFFFFF beyond.
int32_t scanHex(QStringView text);

}  // namespace velmar::port
