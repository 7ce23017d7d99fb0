// SPDX-License-Identifier: MIT
#include "output.hpp"

#include <poll.h>
#include <unistd.h>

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

// "00", "01", ... "99".
constexpr std::array<char, 200> twoDigits = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs.at(2 * i) = static_cast<char>('0' + i / 10);
        pairs.at(2 * i + 1) = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// 0, then 10^1 to 10^9, for decimalLength.
constexpr std::array<std::uint32_t, 10> powersOfTen = {0,      10,      100,      1000,      10000,
                                                       100000, 1000000, 10000000, 100000000, 1000000000};

// The number of decimal digits of `n`, 1 for 0: log10 from log2 (1233 /
// 4096 is just above log10(2)), less one where `n` falls short of the power.
int decimalLength(std::uint32_t n)
{
    const auto guess = static_cast<std::size_t>((std::bit_width(n | 1) * 1233) >> 12);  // 0 to 9
    return static_cast<int>(guess) + 1 - static_cast<int>(n < powersOfTen[guess]);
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

// Writes `text` so that it ends just before `end`, and returns its first byte.
char* prepend(char* end, std::string_view text)
{
    char* first = end - text.size();
    std::memcpy(first, text.data(), text.size());
    return first;
}

// Writes `value` in plain decimal so that it ends just before `end`, and
// returns its first byte. Stores the 11 bytes before `end` whatever the
// length: the lines are built from their end, so that the leading zeros
// and the sign of a short number are overwritten by the text before it,
// and no length needs a branch of its own.
char* prependDecimal(char* end, std::int32_t value)
{
    const auto n = value < 0 ? 0U - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    // All ten digits, with leading zeros: the first two from the table, the
    // last eight spread at once.
    const std::uint32_t top = n / 100000000;  // 0 to 42
    std::memcpy(end - 10, &twoDigits[std::size_t{2} * top], 2);
    const std::uint64_t digits = spreadDigits(n - (top * 100000000)) | asciiZeros;
    std::memcpy(end - 8, &digits, sizeof digits);
    char* first = end - decimalLength(n);
    first[-1] = '-';
    return first - static_cast<int>(value < 0);
}

}  // namespace

int writePairLine(int fd, std::int32_t a, std::int32_t b)
{
    // Built from its end: at most 33 bytes, and the 11 bytes that each
    // number stores before its end.
    std::array<char, 48> line;
    char* const end = line.data() + line.size();
    char* p = prepend(end, " },  \n");
    p = prepend(prependDecimal(p, b), " , ");
    p = prepend(prependDecimal(p, a), "{ ");
    return writeLine(fd, {p, static_cast<std::size_t>(end - p)});
}
