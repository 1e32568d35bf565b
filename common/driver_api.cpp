/*
 * Forwards each driver call to the operation of the same name in the velmarnrd or velmarerr
 * library. The operation is looked up through its LibraryBinding at its first call and typed from
 * the library's own header declaration. A missing operation gives kOperationMissing, so nothing is
 * called through null. Only portDevice looks its operation up quietly; when the operation is
 * absent it returns no answer at all rather than a status.
 */
#include "driver_api.h"

#include "library_binding.h"
#include "velmarerr.h"
#include "velmarnrd.h"

namespace velmar::driver {
namespace {

// Calls operation `name` of `library`, typed as its declaration in the library's header
// (Function: decltype of the declaration, which names the operation without using it: the
// program does not link the library).
template <typename Function, typename... Args>
int16_t call(LibraryBinding& library, const char* name, Args... args) {
    // operation<Function> goes through resolve, so by the time null comes back here a missing
    // library or operation has already been reported to the failure handler.
    Function* function = library.operation<Function>(name);
    // Arguments pass through as given, so pointer arguments such as hPort or the command arrays
    // reach the library unchanged.
    return function != nullptr ? function(args...) : kOperationMissing;
}

}  // namespace

int16_t PortOpenTQ3(int32_t* hPort, int32_t ioPort, int32_t baud, float timeOut, int32_t retries,
                    int32_t format, int32_t verify) {
    return call<decltype(velmarNrdPortOpenTQ3)>(velmarNrdLibrary(), "velmarNrdPortOpenTQ3", hPort, ioPort,
                                      baud, timeOut, retries, format, verify);
}

int16_t PortOpenWinApi(int32_t* hPort, int32_t comPort, int32_t baud, float timeOut,
                       int32_t retries, int32_t format, int32_t verify) {
    return call<decltype(velmarNrdPortOpenWinApi)>(velmarNrdLibrary(), "velmarNrdPortOpenWinApi", hPort,
                                         comPort, baud, timeOut, retries, format, verify);
}

int16_t PortClose(int32_t hPort) {
    return call<decltype(velmarNrdPortClose)>(velmarNrdLibrary(), "velmarNrdPortClose", hPort);
}

int16_t SendTavix(int32_t hPort, int32_t address, int32_t command, int32_t* positions,
                  int32_t* modifiers, int32_t* info) {
    return call<decltype(::SendTavix)>(velmarNrdLibrary(), "SendTavix", hPort, address, command, positions,
                             modifiers, info);
}

int16_t SendNIO(int32_t hPort, int32_t address, int32_t command, int32_t* positions,
                int32_t* sendData, int32_t* receData) {
    return call<decltype(::SendNIO)>(velmarNrdLibrary(), "SendNIO", hPort, address, command, positions,
                           sendData, receData);
}

// resolveIfPresent tells nobody on failure, so an absent library, or one without this operation,
// gives nullopt silently.
std::optional<PortDevice> portDevice(const std::string& name) {
    auto* function = reinterpret_cast<decltype(velmarNrdPortDevice)*>(
        velmarNrdLibrary().resolveIfPresent("velmarNrdPortDevice"));
    if (function == nullptr) return std::nullopt;
    PortDevice answer;
    // The library answers through out-pointers; a pointer left null leaves the matching string
    // empty, as PortDevice defaults it.
    const char* device = nullptr;
    const char* origin = nullptr;
    answer.status = function(name.c_str(), &device, &answer.source, &origin);
    // Assigning to std::string copies the text, so the answer does not depend on storage the
    // library owns.
    if (device != nullptr) answer.device = device;
    if (origin != nullptr) answer.origin = origin;
    return answer;
}

// This is the one operation bound in velmarerr; all the others here come from velmarnrd.
int16_t ErrorAsString(int16_t code, char* buffer, int32_t size, int32_t* length) {
    return call<decltype(VelmarErrorAsString)>(velmarErrLibrary(), "VelmarErrorAsString", code, buffer, size,
                                     length);
}

}  // namespace velmar::driver
