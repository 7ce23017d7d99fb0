// SPDX-License-Identifier: MIT
// The byte-parallel kernels of the reader, each beside the plain loop that
// defines it. The plain twin is the definition; the fast form must give the
// same result on every input, which tests/kernels_test.cpp proves. No other
// file uses intrinsics or depends on the byte order.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kernels {

// The bytes that digitRun and zeroRun read at the pointer they are given,
// whatever they find there.
inline constexpr std::size_t window = 16;

// The number of decimal digits that the window at `p` begins with, 0 to 16.
inline unsigned digitRunPlain(const unsigned char* p)
{
    unsigned length = 0;
    while (length < window && p[length] >= '0' && p[length] <= '9') {
        ++length;
    }
    return length;
}

// The number of '0' bytes that the window at `p` begins with, 0 to 16.
inline unsigned zeroRunPlain(const unsigned char* p)
{
    unsigned length = 0;
    while (length < window && p[length] == '0') {
        ++length;
    }
    return length;
}

namespace detail {

// The trailing ones of a 16-bit mask: its bit 16 and up are clear, so that
// the complement is never zero and a mask of ones gives 16.
inline unsigned trailingOnes(int mask)
{
    return static_cast<unsigned>(__builtin_ctz(~static_cast<unsigned>(mask)));
}

inline __m128i load(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace detail

inline unsigned digitRun(const unsigned char* p)
{
    // '0' to '9' are moved to the bottom of the signed range, -128 to -119,
    // so that one signed compare tells digits from every other byte.
    const __m128i moved = _mm_sub_epi8(detail::load(p), _mm_set1_epi8(static_cast<char>('0' - 128)));
    return detail::trailingOnes(_mm_movemask_epi8(_mm_cmplt_epi8(moved, _mm_set1_epi8(-128 + 10))));
}

inline unsigned zeroRun(const unsigned char* p)
{
    return detail::trailingOnes(_mm_movemask_epi8(_mm_cmpeq_epi8(detail::load(p), _mm_set1_epi8('0'))));
}

// The line feeds from `from` to `to`, any distance apart.
inline std::uint64_t countLineFeedsPlain(const unsigned char* from, const unsigned char* to)
{
    std::uint64_t total = 0;
    for (; from < to; ++from) {
        total += static_cast<std::uint64_t>(*from == '\n');
    }
    return total;
}

inline std::uint64_t countLineFeeds(const unsigned char* from, const unsigned char* to)
{
    // Sixteen bytes at a time, four windows a round: each compare subtracts
    // -1 from the byte counters that saw one, and every 63 rounds (252 line
    // feeds at most), before a counter could wrap, they are summed into the
    // total. The tail goes byte by byte.
    constexpr std::ptrdiff_t roundBytes = 4 * window;
    std::uint64_t total = 0;
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    const auto seen = [&lineFeeds](const unsigned char* p) {
        return _mm_cmpeq_epi8(detail::load(p), lineFeeds);
    };
    while (to - from >= roundBytes) {
        const unsigned char* stop = from + std::min<std::ptrdiff_t>((to - from) / roundBytes, 63) * roundBytes;
        __m128i counters = _mm_setzero_si128();
        for (; from != stop; from += roundBytes) {
            counters = _mm_sub_epi8(counters, seen(from));
            counters = _mm_sub_epi8(counters, seen(from + window));
            counters = _mm_sub_epi8(counters, seen(from + 2 * window));
            counters = _mm_sub_epi8(counters, seen(from + 3 * window));
        }
        // Two 64-bit sums of eight counters each, read as 32-bit values so
        // that 32-bit x86 has them too.
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        total +=
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums))) +
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums))));
    }
    return total + countLineFeedsPlain(from, to);
}

// Whether the ten digits at `p` (the first not '0') are at most 2147483647,
// or at most 2147483648 for a negative integer: that is, whether they are
// an int32_t's magnitude.
inline bool tenDigitsFitPlain(const unsigned char* p, bool negative)
{
    const char* limit = negative ? "2147483648" : "2147483647";
    return std::memcmp(p, limit, 10) <= 0;
}

// The eight bytes at `p` as a number whose most significant byte is p[0],
// whatever the machine's byte order: comparing two such numbers compares
// the bytes as memcmp does.
inline std::uint64_t loadBigEndian64(const unsigned char* p)
{
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap64(v);
    }
    return v;
}

inline std::uint32_t loadBigEndian16(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 8) | p[1];
}

inline bool tenDigitsFit(const unsigned char* p, bool negative)
{
    // The first eight digits compared as one number, then the last two.
    constexpr std::uint64_t firstEight = 0x3231343734383336;                      // "21474836"
    const std::uint32_t lastTwo = 0x3437 + static_cast<std::uint32_t>(negative);  // "47" or "48"
    const std::uint64_t head = loadBigEndian64(p);
    return head < firstEight || (head == firstEight && loadBigEndian16(p + 8) <= lastTwo);
}

}  // namespace kernels
