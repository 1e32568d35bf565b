// `velmar tavix` and `velmar nimbal`: one exchange with a brain, or a poll of many, with
// the statistics of the poll.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <velmar/tools/port_choice.h>

namespace velmar::cli {

// What the utility's port settings form starts with.
struct UtilityDefaults {
    bool tavix;
    int32_t tq3Baud;
    int32_t comBaud;  // also for a device given by its path
    float timeOut;
    int32_t retries;
    int32_t format;
    int32_t verify;
};
extern const UtilityDefaults kTavixDefaults;
extern const UtilityDefaults kNimbalDefaults;

// --port: read as the tools library reads a port's name.
using tools::PortChoice;
using tools::readPortChoice;

// Opens the port as the utilities' port settings form does; the driver's status.
int16_t openPort(const PortChoice& port, int32_t baud, float timeOut, int32_t retries, int32_t format,
                 int32_t verify, int32_t& handle);
// Says on `err` why a port could not be opened: the status, its words and the system's.
void tellOpenFailure(int16_t status, std::ostream& err);
// The driver's baud rates, as a list to read: "300, 600, ..., 115200".
std::string baudList();
// The message format and data verification codes the driver takes, and the words that say so.
bool isFormatCode(int32_t code);
bool isVerifyCode(int32_t code);
inline constexpr const char* kFormatCodes = "1 binary, 10 ASCII or 11 Tavix";
inline constexpr const char* kVerifyCodes = "4 checksum 256 or 5 CRC16";
// A poll's --repeat and --interval: what they take, and the words of their usage errors.
inline constexpr int32_t kMaxIntervalMs = 24 * 60 * 60 * 1000;  // a day
inline constexpr int32_t kDefaultIntervalMs = 1000;
inline constexpr const char* kRepeatWords = "a count of 0 (until interrupted) or more";
inline constexpr const char* kIntervalWords = "milliseconds from 0 to";  // then kMaxIntervalMs
// --timeout, when given, into `seconds`: above 0 and at most the driver's limit. False, with
// the reason, when it is not.
bool readTimeOutOption(const std::optional<std::string>& text, float& seconds, std::string& error);
// The baud rate of a port when none is given.
int32_t defaultBaud(const UtilityDefaults& defaults, const PortChoice& port);

struct ExchangeOptions {
    UtilityDefaults defaults;
    PortChoice port;
    std::optional<int32_t> baud;  // none: the utility's default for the port
    float timeOut = 1.0f;
    int32_t retries = 1;
    int32_t format = 0;
    int32_t verify = 0;
    int32_t address = 0;
    int32_t command = 0;
    std::vector<int32_t> positions;  // 16 for Tavix, 2 for Nimbal
    std::vector<int32_t> modifiers;  // 2, Tavix only
    std::vector<int32_t> values;     // 16: Tavix info values, Nimbal send values
    std::optional<long> repeat;      // a poll of this many (0: until interrupted); none: one exchange
    long intervalMs = 1000;
    bool changesOnly = false;
    bool json = false;
};

// Opens the port, runs the exchanges, prints them (and a poll's statistics) to `out` and
// what went wrong to `err`. The exit status: 0 when every exchange succeeded, else 1.
int runExchanges(const ExchangeOptions& options, std::ostream& out, std::ostream& err);

// Ends a poll at its next step (a signal handler may call it).
void stopPolling();
// Whether a poll was told to stop.
bool pollingStopped();

// SIGINT and SIGTERM end a poll after its exchange, and its statistics are printed; a
// second one within a second of the first is the same stop (a process group's), a later
// one ends the program at once.
void stopPollingOnSignals();

}  // namespace velmar::cli
