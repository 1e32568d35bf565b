#include "capture_file.h"

#include <QFile>
#include <QStringList>
#include <QSaveFile>

#include "record_reader.h"

namespace velmar::monitor {

Capture readCaptureText(std::string_view text) {
    Capture capture;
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
        if (record) capture.records.push_back(std::move(*record));
        else capture.skipped.push_back({lineNumber, std::move(reason)});
    }
    return capture;
}

std::optional<Capture> readCaptureFile(const QString& path, std::string& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString().toStdString();
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString().toStdString();
        return std::nullopt;
    }
    return readCaptureText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

QString skippedLinesText(const std::vector<SkippedLine>& skipped, std::size_t named) {
    if (skipped.empty()) return {};
    QStringList lines;
    for (std::size_t i = 0; i < skipped.size() && i < named; ++i)
        lines << QStringLiteral("line %L1 (%2)").arg(skipped[i].line).arg(QString::fromStdString(skipped[i].reason));
    QString text = skipped.size() == 1 ? QStringLiteral("1 line skipped, not a traffic record: ")
                                       : QStringLiteral("%L1 lines skipped, not traffic records: ").arg(skipped.size());
    text += lines.join(QStringLiteral(", "));
    if (skipped.size() > named) text += QStringLiteral(" and %L1 more").arg(skipped.size() - named);
    return text + QLatin1Char('.');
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
