// Standard output as velmar writes it: a buffer over file descriptor 1 that keeps the
// system's reason for the first write that failed (a full disk, a reader gone), so that the
// failure can be told in words once the command has run.
#pragma once

#include <array>
#include <streambuf>

namespace velmar::cli {

class OutputBuffer : public std::streambuf {
public:
    explicit OutputBuffer(int fd);
    ~OutputBuffer() override;
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // The errno of the first failed write, 0 while none failed.
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool writeOut();

    int fd_;
    int error_ = 0;
    std::array<char, 65536> buffer_{};
};

}  // namespace velmar::cli
