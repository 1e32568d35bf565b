/*
 * Turns a driver status into text by asking the error library through the driver binding and
 * trimming the reply to the length the library reports; it also builds the status line of the main
 * windows.
 */
#include "status_text.h"

#include <QByteArray>

#include <algorithm>

#include <velmar/proto/statuses.h>

#include "driver_api.h"
#include "number_text.h"
#include "velmarnrd.h"

namespace velmar {
namespace {

constexpr int kBufferSize = 256;

}  // namespace

QString StatusText(const int16_t& code) {
    QByteArray buffer(kBufferSize, ' ');  // and a zero byte behind, as QByteArray keeps one
    int32_t length = 0;
    driver::ErrorAsString(code, buffer.data(), kBufferSize, &length);
    const QString text = QString::fromLatin1(buffer.constData(), kBufferSize);
    // A length of 9 keeps 8 characters, 0 keeps none and 300 keeps all 256; characters the library
    // did not write stay as the buffer's blanks.
    const long long keep = std::clamp<long long>(static_cast<long long>(length) - 1, 0, kBufferSize);
    return text.left(static_cast<qsizetype>(keep));
}

QString TavixError(const int16_t& code) {
    if (velmarnrd::isBrainError(code))
        return QStringLiteral("Error from Tavix brain");
    return StatusText(code);
}

QString statusLine(int16_t status, const QString& text) {
    return showNumber(status) + QStringLiteral("   ") + text;
}

}  // namespace velmar
