// Capture files: one traffic record a line, as JSON (the lines `velmar trace --json` prints),
// or pcapng (docs/traffic-records.md, "Captures in pcapng"). Reading keeps every good record:
// a line that is no record (cut short by a writer that was killed, not JSON, a bad field), or
// a packet that is none, is passed over and told, with its number and why.
#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor_frame.h"

namespace velmar::monitor {

// A line (a packet, in pcapng) of a capture that is no record.
struct SkippedLine {
    std::size_t line = 0;  // 1, 2, ...
    std::string reason;
};

struct Capture {
    std::vector<traffic::Record> records;
    std::vector<SkippedLine> skipped;  // in the order of the file
    bool pcapng = false;               // `skipped` numbers packets, not lines
    std::string unreadRest;            // why the rest of a pcapng capture was not read; empty when it was
};

// The records of a capture's text; blank lines are passed over, and a line may end in CR LF.
Capture readCaptureText(std::string_view text);

// Reads the file at `path`: none, with the reason, when the file itself cannot be read.
std::optional<Capture> readCaptureFile(const QString& path, std::string& error);

// The lines (packets, in pcapng) passed over, told briefly: the first `named` with their
// reasons, then how many more, and why the rest of a pcapng capture was not read. Empty when
// everything was read.
QString skippedLinesText(const Capture& capture, std::size_t named = 3);

// Writes the frames' records to `path`, whole or not at all, in pcapng when its name ends in
// .pcapng: false with the reason if it cannot.
bool writeCaptureFile(const QString& path, const std::vector<const Frame*>& frames, QString& error);

// Writes `text` to `path` whole or not at all (the file is replaced only when every byte is written).
bool writeWholeFile(const QString& path, const std::string& text, QString& error);

}  // namespace velmar::monitor
