// SPDX-License-Identifier: MIT
#include "output.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// Waits until `fd` can take more. Returns 0, or the errno of a failed poll().
int awaitWritable(int fd)
{
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, -1) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

int writeLine(int fd, std::string_view line)
{
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (static_cast<std::size_t>(n) == left) {
            return 0;  // the common case: all of it at once
        }
        if (n > 0) {
            data += n;
            left -= static_cast<std::size_t>(n);
            continue;
        }
        // Nothing taken of a line that is not empty: nothing ever will be,
        // as on a full device, and retrying would spin for ever.
        if (n == 0) {
            return ENOSPC;
        }
        if (errno == EINTR) {
            continue;
        }
        // A descriptor left non-blocking by whoever shares its open file:
        // wait for room, so that the output is that of a blocking run.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return errno;
        }
        if (const int error = awaitWritable(fd); error != 0) {
            return error;
        }
    }
    return 0;
}

namespace {

// The texts between the integers, padded to eight bytes for one store each.
constexpr std::array<char, 8> comma = {' ', ',', ' '};
constexpr std::array<char, 8> closing = {' ', '}', ',', ' ', ' ', '\n'};

}  // namespace

int writePairLine(int fd, const DecimalText& a, const DecimalText& b)
{
    // Each piece is stored whole, eight bytes of text or an integer's copied
    // bytes, and the next piece then overwrites what lies past its end:
    // no length needs a loop or a branch of its own. The line is at most 33
    // bytes.
    std::array<char, 64> line;
    char* p = line.data();
    const auto put = [&p](const char* bytes, std::size_t size, std::size_t advance) {
        std::memcpy(p, bytes, size);
        p += advance;
    };
    put("{ ", 2, 2);
    put(a.bytes.data(), DecimalText::copied, a.size);
    put(comma.data(), comma.size(), 3);
    put(b.bytes.data(), DecimalText::copied, b.size);
    put(closing.data(), closing.size(), 6);
    return writeLine(fd, {line.data(), static_cast<std::size_t>(p - line.data())});
}
