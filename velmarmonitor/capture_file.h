// Capture files: one traffic record a line, as JSON (the lines the driver sends to monitors).
// Reading is all or nothing: a line that is no record refuses the whole file.
#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor_frame.h"

namespace velmar::monitor {

struct CaptureError {
    std::size_t line = 0;  // 1, 2, ...; 0 when the file itself cannot be read
    std::string reason;
};

// The records of a capture's text; blank lines are passed over, and a line may end in CR LF.
std::optional<std::vector<traffic::Record>> readCaptureText(std::string_view text, CaptureError& error);

// Reads the file at `path`.
std::optional<std::vector<traffic::Record>> readCaptureFile(const QString& path, CaptureError& error);

// Writes the frames' records to `path`, whole or not at all: false with the reason if it cannot.
bool writeCaptureFile(const QString& path, const std::vector<const Frame*>& frames, QString& error);

// Writes `text` to `path` whole or not at all (the file is replaced only when every byte is written).
bool writeWholeFile(const QString& path, const std::string& text, QString& error);

}  // namespace velmar::monitor
