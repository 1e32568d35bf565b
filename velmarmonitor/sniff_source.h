// A sniffed line: a serial device opened only to read, its bytes decoded into frames of both
// directions as they arrive. A thread of its own reads the device, so each frame is stamped
// when its bytes came, not when a busy window got round to them (a command and its answer
// read together would show a round trip of 0). The frames reach the window's thread in
// batches. Qt Core only.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sniff_settings.h"
#include "stop_pipe.h"
#include "traffic_record.h"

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
    bool isOpen() const { return thread_.joinable(); }
    const SniffSettings& settings() const { return settings_; }

signals:
    // The frames decoded since the last time, on the object's thread; the receiver may take
    // them (move from the vector).
    void recordsArrived(std::vector<velmar::traffic::Record>& records);
    // The device ended or failed; the source is closed.
    void stopped(const QString& reason);

private:
    // Reads the line until woken, or until it ends (the reading-th opening of the source).
    void run(unsigned reading);
    void deliver();
    // Ends the thread, and hands over what it decoded before it ended.
    void join();

    SniffSettings settings_;
    std::unique_ptr<LineSniffer> sniffer_;  // the thread's while it runs
    std::thread thread_;
    unsigned reading_ = 0;    // the openings so far; the thread reads for the last
    StopPipe stop_;           // ends the thread

    std::mutex mutex_;  // guards what follows
    std::vector<traffic::Record> waiting_;
    unsigned ended_ = 0;  // the reading whose line hung up or failed; the reason follows
    std::string endReason_;
    bool deliveryPosted_ = false;
};

}  // namespace velmar::monitor
