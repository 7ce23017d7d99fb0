// SPDX-License-Identifier: MIT
#include "output.hpp"

#include <emmintrin.h>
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

// For decimalLength: for each bit length, the decimal length d of its
// least value in the upper half, and 2^32 - 10^d in the lower, so that adding
// a value carries into the upper half exactly when it has d + 1 digits
// (Lemire's method).
constexpr std::array<std::uint64_t, 32> lengthSteps = [] {
    std::array<std::uint64_t, 32> steps{};
    for (std::size_t bits = 0; bits < steps.size(); ++bits) {
        std::uint64_t digits = 0;
        std::uint64_t power = 1;
        for (std::uint64_t v = std::uint64_t{1} << bits; v != 0; v /= 10) {
            ++digits;
            power *= 10;
        }
        const std::uint64_t carry = power < (std::uint64_t{1} << 32) ? (std::uint64_t{1} << 32) - power : 0;
        steps.at(bits) = (digits << 32) + carry;
    }
    return steps;
}();

// The number of decimal digits of `n`, 1 for 0 (checked exhaustively).
int decimalLength(std::uint32_t n)
{
    const auto log2 = static_cast<std::size_t>(31 - std::countl_zero(n | 1));
    return static_cast<int>((n + lengthSteps[log2]) >> 32);
}

// The eight decimal digits of `n` (below 10^8), one a byte from 0 to 9, the
// first in the low byte so that they lie in order in memory (checked
// exhaustively). The two halves of four digits are each spread over four
// 16-bit lanes and divided there by 1000, 100, 10 and 1 at once: a multiply
// by a reciprocal, then one by a power of two for the lane's shift, with
// the lanes scaled by 4 first so that every reciprocal fits 16 bits. Each
// lane less ten times its left neighbour is then one digit.
std::uint64_t spreadDigits(std::uint32_t n)
{
    const std::uint32_t high = n / 10000;
    const std::uint32_t low = n - (high * 10000);
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(high | (low << 16)));
    v = _mm_unpacklo_epi16(v, v);
    v = _mm_unpacklo_epi32(v, v);
    v = _mm_slli_epi16(v, 2);
    constexpr short half = -32768;  // 0x8000: 2^15 to the unsigned multiply
    v = _mm_mulhi_epu16(v, _mm_setr_epi16(8389, 5243, 13108, half, 8389, 5243, 13108, half));
    v = _mm_mulhi_epu16(v, _mm_setr_epi16(128, 2048, 8192, half, 128, 2048, 8192, half));
    v = _mm_sub_epi16(v, _mm_mullo_epi16(_mm_slli_epi64(v, 16), _mm_set1_epi16(10)));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(v, v)));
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
