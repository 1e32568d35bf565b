// A pipe that tells a reading thread to end: the thread polls readFd() with what it reads, and
// returns when that is readable; stop() makes it so until the pipe is emptied again.
#pragma once

#include <string>

namespace velmar::monitor {

class StopPipe {
public:
    StopPipe() = default;
    ~StopPipe();
    StopPipe(const StopPipe&) = delete;
    StopPipe& operator=(const StopPipe&) = delete;

    // Makes the pipe if it is not there yet: false with the system's reason when it cannot.
    bool open(std::string& error);
    int readFd() const { return fds_[0]; }
    // Tells the thread to end.
    void stop();
    // Takes back what stop() said, for the next thread.
    void clear();

private:
    int fds_[2] = {-1, -1};
};

}  // namespace velmar::monitor
