#include "capture_file.h"

#include <QFile>
#include <QSaveFile>

#include "record_reader.h"

namespace velmar::monitor {

std::optional<std::vector<traffic::Record>> readCaptureText(std::string_view text, CaptureError& error) {
    std::vector<traffic::Record> records;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        std::string reason;
        auto record = traffic::readRecord(line, reason);
        if (!record) {
            error = {lineNumber, reason};
            return std::nullopt;
        }
        records.push_back(std::move(*record));
    }
    return records;
}

std::optional<std::vector<traffic::Record>> readCaptureFile(const QString& path, CaptureError& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = {0, file.errorString().toStdString()};
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = {0, file.errorString().toStdString()};
        return std::nullopt;
    }
    return readCaptureText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), error);
}

bool writeCaptureFile(const QString& path, const std::vector<const Frame*>& frames, QString& error) {
    std::string text;
    for (const Frame* frame : frames) traffic::appendRecordLine(text, frame->record);
    return writeWholeFile(path, text, error);
}

bool writeWholeFile(const QString& path, const std::string& text, QString& error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace velmar::monitor
