#include "sniff_source.h"

#include <QSocketNotifier>

#include "line_sniffer.h"

namespace velmar::monitor {
namespace {

// Bytes read in one turn of the event loop at most; the notifier calls again while more wait.
constexpr std::size_t kBytesPerTurn = 256 * 1024;

}  // namespace

SniffSource::SniffSource(QObject* parent) : QObject(parent), sniffer_(std::make_unique<LineSniffer>()) {}

SniffSource::~SniffSource() = default;

bool SniffSource::isOpen() const { return notifier_ != nullptr; }

bool SniffSource::open(const SniffSettings& settings, QString& error) {
    close();
    std::string reason;
    if (!sniffer_->open(settings.device.toStdString(), settings.baud, settings.format, reason)) {
        error = QString::fromStdString(reason);
        return false;
    }
    settings_ = settings;
    notifier_ = std::make_unique<QSocketNotifier>(sniffer_->fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SniffSource::readWaiting);
    return true;
}

void SniffSource::close() {
    if (!notifier_) return;
    notifier_.reset();
    decoded_.clear();
    sniffer_->close(decoded_);
    if (!decoded_.empty()) emit recordsArrived(decoded_);
}

void SniffSource::readWaiting() {
    if (!notifier_) return;
    decoded_.clear();
    std::string error;
    const auto state = sniffer_->readWaiting(decoded_, kBytesPerTurn, error);
    if (state != LineSniffer::State::Open) notifier_.reset();
    if (!decoded_.empty()) emit recordsArrived(decoded_);
    if (state != LineSniffer::State::Open) emit stopped(QString::fromStdString(error));
}

}  // namespace velmar::monitor
