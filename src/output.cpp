// SPDX-License-Identifier: MIT
#include "output.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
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
        if (n >= 0) {
            data += n;
            left -= static_cast<std::size_t>(n);
            continue;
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

char* append(char* p, std::string_view text)
{
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// The eight decimal digits of `n` (below 10^8), one a byte from 0 to 9, the
// first in the low byte so that they lie in order in memory. Halves of four
// digits, then quarters of two, then single digits are split off in all
// lanes at once, each division by 100 or 10 done as a multiply and shift
// (exact for every value a lane can hold).
std::uint64_t spreadDigits(std::uint32_t n)
{
    std::uint64_t x = (n / 10000) | (std::uint64_t{n % 10000} << 32);
    const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007F;
    x = hundreds | ((x - hundreds * 100) << 16);
    const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000F;
    return tens | ((x - tens * 10) << 8);
}

constexpr std::uint64_t asciiZeros = 0x3030303030303030;

// "00", "01", ... "99", for the first two digits of a long integer.
constexpr std::array<char, 200> twoDigits = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs.at(2 * i) = static_cast<char>('0' + i / 10);
        pairs.at(2 * i + 1) = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes `value` in plain decimal at `p`, and returns the end. Stores up to
// 11 bytes from `p` whatever the length, so `p` needs that much room.
char* appendDecimal(char* p, std::int32_t value)
{
    auto n = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *p++ = '-';
        n = 0U - n;
    }
    std::uint64_t digits = 0;
    if (n >= 100000000) {
        // Nine or ten digits: the first one or two, then eight in full.
        const std::uint32_t top = n / 100000000;  // 1 to 42
        if (top >= 10) {
            std::memcpy(p, &twoDigits.at(std::size_t{2} * top), 2);
            p += 2;
        } else {
            *p++ = static_cast<char>('0' + top);
        }
        digits = spreadDigits(n % 100000000) | asciiZeros;
        std::memcpy(p, &digits, sizeof digits);
        return p + 8;
    }
    // Up to eight digits: drop the leading zeros, keeping one for 0.
    digits = spreadDigits(n);
    const int zeros = std::min(std::countr_zero(digits) / 8, 7);
    digits = (digits | asciiZeros) >> (8 * zeros);
    std::memcpy(p, &digits, sizeof digits);
    return p + 8 - zeros;
}

}  // namespace

int writePairLine(int fd, std::int32_t a, std::int32_t b)
{
    // At most 33 bytes, with room for appendDecimal's fixed-length store.
    std::array<char, 48> line;
    char* p = append(line.data(), "{ ");
    p = appendDecimal(p, a);
    p = append(p, " , ");
    p = appendDecimal(p, b);
    p = append(p, " },  \n");
    return writeLine(fd, {line.data(), static_cast<std::size_t>(p - line.data())});
}
