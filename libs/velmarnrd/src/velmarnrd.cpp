// The exported C operations: argument checks, the table of open ports behind opaque
// handles, and a barrier that turns any C++ failure into a status.
#include "velmarnrd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <velmar/proto/bauds.h>
#include <velmar/proto/frame.h>

#include "port.h"
#include "terminal_calls.h"
#include <velmar/nrd/port_mapping.h>
#include "traffic_publisher.h"

namespace velmarnrd {
namespace {

// The table refuses a port beyond this many: insert returns 0 and openPort turns that into
// VELMARNRD_TOO_MANY_PORTS, so a 65th open fails only after its device has been opened.
constexpr std::size_t kMaxOpenPorts = 64;
// openPort takes a time-out above zero and up to this value in seconds, inclusive.
constexpr float kMaxTimeOutSeconds = VELMARNRD_MAX_TIMEOUT_SECONDS;
// openPort takes a retry count from 0 up to this value, inclusive.
constexpr int32_t kMaxRetries = VELMARNRD_MAX_RETRIES;

// Each thread keeps its own message. guarded clears it at the start of every call, so
// velmarNrdLastErrorMessage speaks only of this thread's latest call, and the pointer it returns
// stays good until that thread's next guarded call.
thread_local std::string tLastError;

// Maps the int32 handles given to C callers to open ports, under one mutex. Ports are shared so
// that a send that has found its port keeps it alive while a close on another thread takes it out
// of the table.
class PortTable {
public:
    // Gives 0 when the table is full. 0 is never a handle: next_ starts at 0 and is advanced
    // before use, so the first handle is 1, and after INT32_MAX it wraps to 1.
    int32_t insert(std::shared_ptr<Port> port) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ports_.size() >= kMaxOpenPorts) return 0;
        // Handles are not used again soon, so a stale one finds no port.
        do {
            // Example: next_ at INT32_MAX with handle 1 still open gives 1, which is taken, then
            // 2. With at most 64 handles in use, the loop ends after at most 65 tries.
            next_ = next_ == INT32_MAX ? 1 : next_ + 1;
        } while (ports_.count(next_) != 0);
        ports_.emplace(next_, std::move(port));
        return next_;
    }
    // Returns a copy of the shared pointer, so the port outlives a concurrent remove; gives null
    // for any handle not in the table, including 0 and negative ones.
    std::shared_ptr<Port> find(int32_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = ports_.find(handle);
        return it == ports_.end() ? nullptr : it->second;
    }
    // Once this returns, no later find sees the port. The caller gets it back so it can wait on
    // the port's mutex for a send still under way.
    std::shared_ptr<Port> remove(int32_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = ports_.find(handle);
        if (it == ports_.end()) return nullptr;
        std::shared_ptr<Port> port = std::move(it->second);
        ports_.erase(it);
        return port;
    }

private:
    std::mutex mutex_;
    std::map<int32_t, std::shared_ptr<Port>> ports_;
    // The last handle given out; the next search starts just above it.
    int32_t next_ = 0;
};

// A function-local static, built on first use; the language makes that first construction safe
// against concurrent callers.
PortTable& table() {
    static PortTable instance;
    return instance;
}

// Every exported operation runs through this barrier, so no exception crosses the C boundary: any
// of them becomes VELMARNRD_IO_ERROR with the message "internal error".
template <typename Operation>
int16_t guarded(Operation operation) noexcept {
    try {
        tLastError.clear();
        return operation();
    } catch (...) {
        tLastError = "internal error";
        return VELMARNRD_IO_ERROR;
    }
}

// Opens the port `name` whose device `mapping` gives; `noDevice` when it gives none.
int16_t openPort(int32_t* hPort, std::string name, const PortMapping& mapping, int16_t noDevice, int32_t baud,
                 float timeOut,
                 int32_t retries, int32_t format, int32_t verify) {
    // Checks run in this order and the first failure decides the status; argument checks come
    // before the ports file's error, so a bad baud is reported even when the file is broken.
    // *hPort is written only on success.
    if (hPort == nullptr) return VELMARNRD_NULL_ARGUMENT;
    if (!supportedBaud(baud)) return VELMARNRD_BAD_BAUD;
    const auto messageFormat = formatFromCode(format);
    if (!messageFormat) return VELMARNRD_BAD_FORMAT;
    const auto verification = verifyFromCode(verify);
    if (!verification) return VELMARNRD_BAD_VERIFY;
    // Written as a negated range so that NaN, for which both comparisons are false, is refused; an
    // infinite time-out exceeds the maximum and is refused too.
    if (!(timeOut > 0.0f && timeOut <= kMaxTimeOutSeconds)) return VELMARNRD_BAD_TIMEOUT;  // NaN too
    if (retries < 0 || retries > kMaxRetries) return VELMARNRD_BAD_RETRIES;
    // A ports file that could not be read stops every open, even of a port it does not name; its
    // text becomes the last error.
    if (!mapping.error.empty()) {
        tLastError = mapping.error;
        return VELMARNRD_BAD_PORTS_FILE;
    }
    // The status for "no device" depends on the caller: the TQ3 open passes
    // VELMARNRD_NO_PORT_AT_ADDRESS, the COM and device opens VELMARNRD_NO_SUCH_DEVICE.
    if (!mapping.device) return noDevice;

    auto port = std::make_shared<Port>(PortSettings{baud, timeOut, retries, *messageFormat, *verification},
                                       std::move(name));
    // open writes its reason straight into tLastError and its nonzero status is passed on
    // unchanged.
    const int16_t status = port->open(*mapping.device, mapping.rs485, tLastError);
    if (status != 0) return status;
    // The port enters the table only after it opened, so the table holds opened ports only.
    const int32_t handle = table().insert(std::move(port));
    if (handle == 0) return VELMARNRD_TOO_MANY_PORTS;
    *hPort = handle;
    return 0;
}

// The final return covers a value outside the three enumerators, which the switch does not match.
int32_t mappedBy(MappingSource source) {
    switch (source) {
    case MappingSource::Variable: return VELMARNRD_MAPPED_BY_VARIABLE;
    case MappingSource::PortsFile: return VELMARNRD_MAPPED_BY_PORTS_FILE;
    case MappingSource::Default: return VELMARNRD_MAPPED_BY_DEFAULT;
    }
    return VELMARNRD_MAPPED_BY_DEFAULT;
}

// Whether `device` has an RS-485 mode. Opening a tty raises DTR and RTS, even non-blocking,
// and the last close drops them when HUPCL is set; so it is asked only of a port the ports
// file gives RS-485 options (the open sets them on that device anyway), and only when it
// is a character device: opened non-blocking, never as a controlling terminal, read, closed.
int32_t rs485Support(const std::string& device, bool hasOptions) {
    // Without RS-485 options nothing is opened, so the line's DTR and RTS are left alone.
    if (!hasOptions) return VELMARNRD_RS485_NOT_ASKED;
    struct stat info {};
    // A device that cannot be looked at, such as a missing path, gives "unknown", not
    // "unsupported".
    if (::stat(device.c_str(), &info) != 0) return VELMARNRD_RS485_SUPPORT_UNKNOWN;
    // A path that exists but is no character device is not opened and counts as not asked.
    if (!S_ISCHR(info.st_mode)) return VELMARNRD_RS485_NOT_ASKED;
    const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return VELMARNRD_RS485_SUPPORT_UNKNOWN;
    serial_rs485 settings{};
    // The answer is read into a scratch structure only; success means the device has an RS-485
    // mode, and any failure counts as unsupported.
    const int answer = systemTerminalCalls().getRs485(fd, settings);
    ::close(fd);
    return answer == 0 ? VELMARNRD_RS485_SUPPORTED : VELMARNRD_RS485_UNSUPPORTED;
}

// The port's mutex makes exchanges on one handle take turns, and also orders them against close
// and lastExchange.
int16_t send(int32_t hPort, Kind kind, int32_t address, int32_t command, std::vector<int32_t> values,
             int32_t* answer) {
    const std::shared_ptr<Port> port = table().find(hPort);
    if (!port) return VELMARNRD_BAD_HANDLE;
    std::lock_guard<std::mutex> lock(port->mutex());
    return port->exchange(kind, address, command, values, answer, tLastError);
}

}  // namespace
}  // namespace velmarnrd

using namespace velmarnrd;

extern "C" {

VELMARNRD_API int16_t velmarNrdPortOpenTQ3(int32_t* hPort, int32_t ioPort, int32_t baud, float timeOut,
                                           int32_t retries, int32_t format, int32_t verify) {
    return guarded([&] {
        return openPort(hPort, ioPortName(ioPort), ioPortMapping(ioPort), VELMARNRD_NO_PORT_AT_ADDRESS, baud, timeOut, retries,
                        format, verify);
    });
}

VELMARNRD_API int16_t velmarNrdPortOpenWinApi(int32_t* hPort, int32_t comPort, int32_t baud, float timeOut,
                                              int32_t retries, int32_t format, int32_t verify) {
    return guarded([&] {
        // COM numbers below 1 are refused here, before any name or mapping is made from them.
        if (comPort < 1) return int16_t{VELMARNRD_BAD_PORT_NUMBER};
        return openPort(hPort, comPortName(comPort), comPortMapping(comPort), VELMARNRD_NO_SUCH_DEVICE, baud, timeOut, retries,
                        format, verify);
    });
}

VELMARNRD_API int16_t velmarNrdPortOpenDevice(int32_t* hPort, const char* device, int32_t baud, float timeOut,
                                              int32_t retries, int32_t format, int32_t verify) {
    return guarded([&] {
        if (device == nullptr) return int16_t{VELMARNRD_NULL_ARGUMENT};
        // A device given by path needs no lookup: the mapping is built here with source Variable
        // and origin "the caller".
        const PortMapping given{std::string(device), MappingSource::Variable, "the caller", {}, {}};
        return openPort(hPort, device, given, VELMARNRD_NO_SUCH_DEVICE, baud, timeOut, retries, format, verify);
    });
}

VELMARNRD_API int16_t velmarNrdPortClose(int32_t hPort) {
    return guarded([&] {
        // Removing first means no new send can find the port; the lock below then waits for one
        // already inside exchange.
        const std::shared_ptr<Port> port = table().remove(hPort);
        if (!port) return int16_t{VELMARNRD_BAD_HANDLE};
        // A send under way on another thread finishes first.
        std::lock_guard<std::mutex> lock(port->mutex());
        // Its traffic reaches the monitors before the program may end.
        velmar::traffic::TrafficPublisher::instance().flush();
        return int16_t{0};
    });
}

VELMARNRD_API int16_t SendTavix(int32_t hPort, int32_t address, int32_t command, int32_t* positions,
                                int32_t* modifiers, int32_t* info) {
    return guarded([&] {
        if (positions == nullptr || modifiers == nullptr || info == nullptr) return int16_t{VELMARNRD_NULL_ARGUMENT};
        // The values go out in this order: kTavixModifiers modifiers, then kPoints positions, then
        // kPoints info values; info is both read and, on success, overwritten with the answer.
        std::vector<int32_t> values(modifiers, modifiers + kTavixModifiers);
        values.insert(values.end(), positions, positions + kPoints);
        values.insert(values.end(), info, info + kPoints);
        return send(hPort, Kind::TavixCommand, address, command, std::move(values), info);
    });
}

VELMARNRD_API int16_t SendNIO(int32_t hPort, int32_t address, int32_t command, int32_t* positions,
                              int32_t* sendData, int32_t* receData) {
    return guarded([&] {
        if (positions == nullptr || sendData == nullptr || receData == nullptr)
            return int16_t{VELMARNRD_NULL_ARGUMENT};
        // Nimbal values: kNimbalPositions positions, then kPoints send values; the answer goes to
        // receData only.
        std::vector<int32_t> values(positions, positions + kNimbalPositions);
        values.insert(values.end(), sendData, sendData + kPoints);
        return send(hPort, Kind::NimbalCommand, address, command, std::move(values), receData);
    });
}

VELMARNRD_API int16_t velmarNrdLastExchange(int32_t hPort, int32_t* attempts, int64_t* roundTripUs) {
    return guarded([&] {
        const std::shared_ptr<Port> port = table().find(hPort);
        if (!port) return int16_t{VELMARNRD_BAD_HANDLE};
        std::lock_guard<std::mutex> lock(port->mutex());
        // Taken under the port's lock so the counts are never read halfway through an exchange;
        // either out pointer may be null.
        const Port::LastExchange last = port->lastExchange();
        if (attempts != nullptr) *attempts = last.attempts;
        if (roundTripUs != nullptr) *roundTripUs = last.roundTripUs;
        return int16_t{0};
    });
}

VELMARNRD_API int16_t velmarNrdPortDevice(const char* portName, const char** device, int32_t* source,
                                          const char** origin) {
    // The returned strings live in these per-thread buffers, so the pointers stay good until this
    // thread calls the function again.
    thread_local std::string tDevice, tOrigin;
    return guarded([&] {
        tDevice.clear();
        tOrigin.clear();
        // Every path after the name check ends here, so each non-null out pointer is written, an
        // empty device and origin included, even on failure.
        const auto answer = [&](int16_t status, MappingSource from) {
            if (device != nullptr) *device = tDevice.c_str();
            if (origin != nullptr) *origin = tOrigin.c_str();
            if (source != nullptr) *source = mappedBy(from);
            return status;
        };
        if (portName == nullptr) return int16_t{VELMARNRD_NULL_ARGUMENT};
        const std::optional<PortName> port = parsePortName(portName);
        // A name that does not parse gives empty device and origin and the default source.
        if (!port) return answer(VELMARNRD_BAD_PORT_NAME, MappingSource::Default);
        const PortMapping mapping = portMapping(*port, readPortsFile(portsFilePath()));
        if (!mapping.error.empty()) {
            // The ports file's error is given both as the origin and as the thread's last error.
            tOrigin = tLastError = mapping.error;
            return answer(VELMARNRD_BAD_PORTS_FILE, mapping.source);
        }
        tOrigin = mapping.origin;
        if (!mapping.device) return answer(VELMARNRD_NO_PORT_AT_ADDRESS, mapping.source);
        tDevice = *mapping.device;
        return answer(0, mapping.source);
    });
}

VELMARNRD_API int16_t velmarNrdPortNames(const char** names) {
    thread_local std::string tNames;
    return guarded([&] {
        if (names == nullptr) return int16_t{VELMARNRD_NULL_ARGUMENT};
        const PortsFile file = readPortsFile(portsFilePath());
        tNames.clear();
        // Each known port's name followed by a newline; the list is built even when the file has
        // an error, and returned alongside VELMARNRD_BAD_PORTS_FILE.
        for (const PortName& port : knownPorts(file)) tNames.append(portNameText(port)).append("\n");
        *names = tNames.c_str();
        if (file.error.empty()) return int16_t{0};
        tLastError = file.error;
        return int16_t{VELMARNRD_BAD_PORTS_FILE};
    });
}

VELMARNRD_API int16_t velmarNrdPortRs485(const char* portName, const char** options, int32_t* support) {
    thread_local std::string tOptions;
    return guarded([&] {
        tOptions.clear();
        // Stays "unknown" on every failure path; only a mapped device gets rs485Support's answer.
        int32_t supported = VELMARNRD_RS485_SUPPORT_UNKNOWN;
        const auto answer = [&](int16_t status) {
            if (options != nullptr) *options = tOptions.c_str();
            if (support != nullptr) *support = supported;
            return status;
        };
        if (portName == nullptr) return int16_t{VELMARNRD_NULL_ARGUMENT};
        const std::optional<PortName> port = parsePortName(portName);
        if (!port) return answer(VELMARNRD_BAD_PORT_NAME);
        const PortMapping mapping = portMapping(*port, readPortsFile(portsFilePath()));
        if (!mapping.error.empty()) {
            tLastError = mapping.error;
            return answer(VELMARNRD_BAD_PORTS_FILE);
        }
        if (!mapping.device) return answer(VELMARNRD_NO_PORT_AT_ADDRESS);
        // Options text is set only when the mapping carries RS-485 options; otherwise the caller
        // gets an empty string.
        if (mapping.rs485) tOptions = rs485Text(*mapping.rs485);
        supported = rs485Support(*mapping.device, mapping.rs485.has_value());
        return answer(0);
    });
}

// Not guarded: it only hands out this thread's buffer and clears nothing.
VELMARNRD_API const char* velmarNrdLastErrorMessage(void) { return tLastError.c_str(); }

}  // extern "C"
