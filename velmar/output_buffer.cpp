/*
 * A streambuf that fills a 64 KiB array and passes it to write(2) on `fd` when the array is full,
 * on sync and on destruction. The errno of the first failed write is kept in error_, and from then
 * on every flush fails without writing.
 */
#include "output_buffer.h"

#include <unistd.h>

#include <cerrno>

namespace velmar::cli {

OutputBuffer::OutputBuffer(int fd) : fd_(fd) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

OutputBuffer::~OutputBuffer() { writeOut(); }

bool OutputBuffer::writeOut() {
    const char* at = pbase();
    while (at < pptr() && error_ == 0) {
        // A short write continues from where it stopped, and EINTR is retried.
        const ssize_t n = ::write(fd_, at, static_cast<std::size_t>(pptr() - at));
        if (n > 0)
            at += n;
        else if (n < 0 && errno != EINTR)
            error_ = errno;
    }
    // What could not be written is dropped: the reason is kept and every later write fails.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    if (error_ != 0) errno = error_;
    return error_ == 0;
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
    if (!writeOut()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int OutputBuffer::sync() { return writeOut() ? 0 : -1; }

}  // namespace velmar::cli
