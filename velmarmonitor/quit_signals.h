// SIGINT, SIGTERM and SIGHUP taken into the Qt event loop, so that the program ends as its Quit
// does (its socket removed, its windows closed) instead of dying in the middle of a frame. The
// handler only writes the signal's number into a pipe; a socket notifier reads it on the
// object's thread. One at a time in a process. Qt Core only.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace velmar::monitor {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    // Puts the signals' earlier handlers back.
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Takes the signals: false with the reason when it cannot (another QuitSignals has them).
    bool install(QString& error);

signals:
    // One of the signals came (its number), in the event loop.
    void received(int signal);

private:
    void readPipe();
    void uninstall();

    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    bool installed_ = false;
};

}  // namespace velmar::monitor
