// A sniffed line: a serial device opened only to read, its bytes decoded into frames of both
// directions as they arrive. Qt Core only.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "sniff_settings.h"
#include "traffic_record.h"

class QSocketNotifier;

namespace velmar::monitor {

class LineSniffer;

class SniffSource : public QObject {
    Q_OBJECT
public:
    explicit SniffSource(QObject* parent = nullptr);
    ~SniffSource() override;

    // Opens the device and starts reading: false with the reason, which names the device, when
    // it cannot.
    bool open(const SniffSettings& settings, QString& error);
    // Stops reading; the bytes left that make no frame come as a last record.
    void close();
    bool isOpen() const;
    const SniffSettings& settings() const { return settings_; }

signals:
    // The frames decoded in one go; the receiver may take them (move from the vector).
    void recordsArrived(std::vector<velmar::traffic::Record>& records);
    // The device ended or failed; the source is closed.
    void stopped(const QString& reason);

private:
    void readWaiting();

    SniffSettings settings_;
    std::unique_ptr<LineSniffer> sniffer_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<traffic::Record> decoded_;
};

}  // namespace velmar::monitor
