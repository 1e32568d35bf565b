#include "capture_file.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

#include "record_reader.h"

namespace velmar::monitor {

namespace {

// Bytes read from a capture at a time: the file is never held whole.
constexpr qint64 kReadBytes = 4 << 20;

// Records from a capture's text as it comes, piece by piece; a line may span two pieces.
class CaptureParser {
public:
    // Reads the whole lines of `piece`, keeping its unfinished last line for the next piece
    // (or reading it as a line when `last`). False on a line that is no record.
    bool take(std::string_view piece, bool last, CaptureError& error) {
        if (!partial_.empty()) {
            const std::size_t end = piece.find('\n');
            if (end == std::string_view::npos && !last) {
                partial_.append(piece);
                return true;
            }
            partial_.append(piece.substr(0, end));
            piece = end == std::string_view::npos ? std::string_view() : piece.substr(end + 1);
            const std::string line = std::move(partial_);
            partial_.clear();
            if (!readLine(line, error)) return false;
        }
        while (!piece.empty()) {
            const std::size_t end = piece.find('\n');
            if (end == std::string_view::npos && !last) {
                partial_.assign(piece);
                return true;
            }
            if (!readLine(piece.substr(0, end), error)) return false;
            piece = end == std::string_view::npos ? std::string_view() : piece.substr(end + 1);
        }
        return true;
    }

    std::vector<traffic::Record> records;

private:
    bool readLine(std::string_view line, CaptureError& error) {
        ++lineNumber_;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) return true;
        std::string reason;
        auto record = traffic::readRecord(line, reason);
        if (!record) {
            error = {lineNumber_, reason};
            return false;
        }
        records.push_back(std::move(*record));
        return true;
    }

    std::string partial_;
    std::size_t lineNumber_ = 0;
};

}  // namespace

std::optional<std::vector<traffic::Record>> readCaptureText(std::string_view text, CaptureError& error) {
    CaptureParser parser;
    if (!parser.take(text, true, error)) return std::nullopt;
    return std::move(parser.records);
}

std::optional<std::vector<traffic::Record>> readCaptureFile(const QString& path, CaptureError& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = {0, file.errorString().toStdString()};
        return std::nullopt;
    }
    CaptureParser parser;
    QByteArray piece(static_cast<qsizetype>(std::min(kReadBytes, std::max<qint64>(file.size(), 1))), Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(piece.data(), piece.size());
        if (n < 0) {
            error = {0, file.errorString().toStdString()};
            return std::nullopt;
        }
        const bool last = n == 0;
        if (!parser.take(std::string_view(piece.constData(), static_cast<std::size_t>(n)), last, error))
            return std::nullopt;
        if (last) break;
        // Room for the whole file's records at once, as many as the first piece suggests: a
        // large capture is not moved from one growing vector to the next.
        if (file.pos() == n && !parser.records.empty() && file.size() > n) {
            const double perByte = static_cast<double>(parser.records.size()) / static_cast<double>(n);
            parser.records.reserve(static_cast<std::size_t>(perByte * static_cast<double>(file.size()) * 1.05) + 16);
        }
    }
    return std::move(parser.records);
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
