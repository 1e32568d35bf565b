#include "capture_file.h"

#include <QFile>
#include <QStringList>
#include <QSaveFile>

#include <algorithm>

#include "capture_writer.h"
#include "pcapng_reader.h"
#include "record_reader.h"

namespace velmar::monitor {

namespace {

// Bytes read from a capture at a time: the file is never held whole.
constexpr qint64 kReadBytes = 4 << 20;

// Records from a capture's text as it comes, piece by piece; a line may span two pieces.
// Blank lines are passed over, a line may end in CR LF, and a line that is no record is
// kept among the skipped ones with its number and why.
class CaptureParser {
public:
    // Reads the whole lines of `piece`, keeping its unfinished last line for the next piece
    // (or reading it as a line when `last`).
    void take(std::string_view piece, bool last) {
        if (!partial_.empty()) {
            const std::size_t end = piece.find('\n');
            if (end == std::string_view::npos && !last) {
                partial_.append(piece);
                return;
            }
            partial_.append(piece.substr(0, end));
            piece = end == std::string_view::npos ? std::string_view() : piece.substr(end + 1);
            const std::string line = std::move(partial_);
            partial_.clear();
            readLine(line);
        }
        while (!piece.empty()) {
            const std::size_t end = piece.find('\n');
            if (end == std::string_view::npos && !last) {
                partial_.assign(piece);
                return;
            }
            readLine(piece.substr(0, end));
            piece = end == std::string_view::npos ? std::string_view() : piece.substr(end + 1);
        }
    }

    Capture capture;

private:
    void readLine(std::string_view line) {
        ++lineNumber_;
        if (traffic::isBlankLine(line)) return;
        if (line.back() == '\r') line.remove_suffix(1);
        std::string reason;
        auto record = traffic::readRecord(line, reason);
        if (record) capture.records.push_back(std::move(*record));
        else capture.skipped.push_back({lineNumber_, std::move(reason)});
    }

    std::string partial_;
    std::size_t lineNumber_ = 0;
};

// Records from a pcapng capture as it comes: a packet that is no record is kept among the
// skipped ones, and a fault in the blocks ends the reading with its reason.
class PcapngParser {
public:
    PcapngParser() { capture.pcapng = true; }

    void take(std::string_view piece, bool last) {
        if (!capture.unreadRest.empty()) return;
        reader_.feed(piece);
        for (;;) {
            traffic::Record record;
            std::string error;
            switch (reader_.next(record, error)) {
            case traffic::PcapngReader::Step::Record: capture.records.push_back(std::move(record)); continue;
            case traffic::PcapngReader::Step::Refused:
                capture.skipped.push_back({static_cast<std::size_t>(reader_.packet()), std::move(error)});
                continue;
            case traffic::PcapngReader::Step::Failed: capture.unreadRest = std::move(error); return;
            case traffic::PcapngReader::Step::More: break;
            }
            if (last && !reader_.finish(error)) capture.unreadRest = std::move(error);
            return;
        }
    }

    Capture capture;

private:
    traffic::PcapngReader reader_;
};

// Reads the file in pieces into `parser`; false, with the reason, when it cannot be read.
template <typename Parser>
bool readPieces(QFile& file, QByteArray& piece, qint64 n, Parser& parser, std::string& error) {
    for (;;) {
        if (n < 0) {
            error = file.errorString().toStdString();
            return false;
        }
        const bool last = n == 0;
        parser.take(std::string_view(piece.constData(), static_cast<std::size_t>(n)), last);
        if (last) return true;
        // Room for the whole file's records at once, as many as the first piece suggests: a
        // large capture is not moved from one growing vector to the next.
        std::vector<traffic::Record>& records = parser.capture.records;
        if (file.pos() == n && !records.empty() && file.size() > n) {
            const double perByte = static_cast<double>(records.size()) / static_cast<double>(n);
            records.reserve(static_cast<std::size_t>(perByte * static_cast<double>(file.size()) * 1.05) + 16);
        }
        n = file.read(piece.data(), piece.size());
    }
}

}  // namespace

Capture readCaptureText(std::string_view text) {
    CaptureParser parser;
    parser.take(text, true);
    return std::move(parser.capture);
}

std::optional<Capture> readCaptureFile(const QString& path, std::string& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString().toStdString();
        return std::nullopt;
    }
    // A file's size, when it has one, and whole pieces for a pipe or a device (size 0).
    const qint64 size = file.size() > 0 ? std::min(kReadBytes, file.size()) : kReadBytes;
    QByteArray piece(static_cast<qsizetype>(size), Qt::Uninitialized);
    // The first piece holds the first four bytes, but for a pipe that gives fewer at a time.
    qint64 n = file.read(piece.data(), piece.size());
    while (n > 0 && n < 4) {
        const qint64 more = file.read(piece.data() + n, piece.size() - n);
        if (more <= 0) break;
        n += more;
    }
    // pcapng by its first bytes, whatever the file's name; JSON lines otherwise.
    if (n > 0 && traffic::startsAsPcapng(std::string_view(piece.constData(), static_cast<std::size_t>(n)))) {
        PcapngParser parser;
        if (!readPieces(file, piece, n, parser, error)) return std::nullopt;
        return std::move(parser.capture);
    }
    CaptureParser parser;
    if (!readPieces(file, piece, n, parser, error)) return std::nullopt;
    return std::move(parser.capture);
}

QString skippedLinesText(const Capture& capture, std::size_t named) {
    const std::vector<SkippedLine>& skipped = capture.skipped;
    const QString unit = capture.pcapng ? QStringLiteral("packet") : QStringLiteral("line");
    QString text;
    if (!skipped.empty()) {
        QStringList lines;
        for (std::size_t i = 0; i < skipped.size() && i < named; ++i)
            lines << QStringLiteral("%1 %L2 (%3)").arg(unit).arg(skipped[i].line).arg(QString::fromStdString(skipped[i].reason));
        text = skipped.size() == 1 ? QStringLiteral("1 %1 skipped, not a traffic record: ").arg(unit)
                                   : QStringLiteral("%L1 %2s skipped, not traffic records: ").arg(skipped.size()).arg(unit);
        text += lines.join(QStringLiteral(", "));
        if (skipped.size() > named) text += QStringLiteral(" and %L1 more").arg(skipped.size() - named);
        text += QLatin1Char('.');
    }
    if (!capture.unreadRest.empty()) {
        if (!text.isEmpty()) text += QLatin1Char(' ');
        text += QStringLiteral("The rest was not read: %1.").arg(QString::fromStdString(capture.unreadRest));
    }
    return text;
}

bool writeCaptureFile(const QString& path, const std::vector<const Frame*>& frames, QString& error) {
    traffic::CaptureEncoder encoder(traffic::captureFormFor(path.toStdString()));
    std::string bytes;
    encoder.start(bytes);
    std::string refused;
    for (const Frame* frame : frames) {
        if (!encoder.append(bytes, frame->record, refused)) {
            error = QString::fromStdString(refused);
            return false;
        }
    }
    return writeWholeFile(path, bytes, error);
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
