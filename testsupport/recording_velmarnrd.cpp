// Stands in for velmarnrd: writes down every call with its arguments, and answers opens
// with a status the test chooses. Handles count up from 1.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
// The calls since the last fakeNrdReset, one line each; the pointer fakeNrdLog returns is good
// only until the next call appends to it or a reset clears it.
std::string gLog;
int16_t gOpenStatus = 0;
// fakeNrdReset never resets this, so handles keep counting up across tests in one process.
int32_t gNextHandle = 1;

void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a line longer than 255 characters.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    gLog += line;
    gLog += '\n';
}
}  // namespace

FAKE_API void fakeNrdReset(int16_t openStatus) {
    gLog.clear();
    gOpenStatus = openStatus;
}
FAKE_API const char* fakeNrdLog() { return gLog.c_str(); }

FAKE_API int16_t velmarNrdPortOpenTQ3(int32_t* hPort, int32_t ioPort, int32_t baud, float timeOut,
                                      int32_t retries, int32_t format, int32_t verify) {
    // %g prints a timeout of 1.0f as "1", as in "openTQ3 832 19200 1 1 11 4".
    note("openTQ3 %d %d %g %d %d %d", ioPort, baud, static_cast<double>(timeOut), retries, format, verify);
    // Only a zero status hands out a handle: after two such opens the next gets 3; other statuses
    // leave *hPort untouched.
    if (gOpenStatus == 0) *hPort = gNextHandle++;
    return gOpenStatus;
}
FAKE_API int16_t velmarNrdPortOpenWinApi(int32_t* hPort, int32_t comPort, int32_t baud, float timeOut,
                                         int32_t retries, int32_t format, int32_t verify) {
    note("openWinApi %d %d %g %d %d %d", comPort, baud, static_cast<double>(timeOut), retries, format, verify);
    if (gOpenStatus == 0) *hPort = gNextHandle++;
    return gOpenStatus;
}
FAKE_API int16_t velmarNrdPortClose(int32_t hPort) {
    note("close %d", hPort);
    return 0;
}
// The three out-pointers are left unwritten.
FAKE_API int16_t SendTavix(int32_t hPort, int32_t address, int32_t command, int32_t*, int32_t*, int32_t*) {
    note("SendTavix %d %d %d", hPort, address, command);
    return 0;
}
FAKE_API int16_t SendNIO(int32_t hPort, int32_t address, int32_t command, int32_t*, int32_t*, int32_t*) {
    note("SendNIO %d %d %d", hPort, address, command);
    return 0;
}
