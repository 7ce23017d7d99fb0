// SPDX-License-Identifier: MIT
// The byte-parallel kernels of the reader, each in up to three forms: a
// plain loop, which is the definition; a word-at-a-time (SWAR) form in
// plain C++, which runs anywhere; and an SSE2 form where the compiler
// targets SSE2. The unsuffixed name is the fastest form that the target
// has, or the SWAR one when ALLIANCES_PORTABLE is defined. Every fast form
// must give its twin's result on every input, which tests/kernels_test.cpp
// proves. No other file of the program uses intrinsics or depends on the
// byte order.
#pragma once

#if defined(__SSE2__) && !defined(ALLIANCES_PORTABLE)
#define ALLIANCES_KERNELS_SSE2 1
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kernels {

// The bytes that digitRun and zeroRun read at the pointer they are given,
// whatever they find there.
inline constexpr std::size_t window = 16;

// Loads, the same on either byte order

// The eight bytes at `p` as a number, read in byte order `order` whatever
// the machine's own.
template <std::endian order>
std::uint64_t load64(const unsigned char* p)
{
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native != order) {
        v = __builtin_bswap64(v);
    }
    return v;
}

// p[0] the least significant byte.
inline std::uint64_t loadLittleEndian64(const unsigned char* p)
{
    return load64<std::endian::little>(p);
}

// p[0] the most significant byte: comparing two such numbers compares the
// bytes as memcmp does.
inline std::uint64_t loadBigEndian64(const unsigned char* p)
{
    return load64<std::endian::big>(p);
}

inline std::uint32_t loadBigEndian16(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 8) | p[1];
}

namespace detail {

inline constexpr std::uint64_t ones = 0x0101010101010101;   // 1 in every byte
inline constexpr std::uint64_t highs = 0x8080808080808080;  // each byte's high bit

// The high bit of each byte of `v` that is not zero; every other bit clear.
inline std::uint64_t nonZeroBytes(std::uint64_t v)
{
    // Adding 0x7F to the low seven bits carries into the high bit exactly
    // when they are not all zero, and never out of the byte.
    return (((v & ~highs) + (~highs)) | v) & highs;
}

// The high bit of the first byte of `v` that is not zero, and perhaps of
// later bytes; every bit before it clear. Cheaper than nonZeroBytes, for
// where only the first counts: an add that carries out of a byte sets
// nothing but the bits after it.
inline std::uint64_t firstNonZeroByte(std::uint64_t v)
{
    return ((v + ~highs) | v) & highs;
}

// The index of the first (lowest) byte whose high bit `flags` sets, 0 to 7,
// or 8 when none is set.
inline unsigned firstFlagged(std::uint64_t flags)
{
    // A 32-bit machine counts in halves, so as to need no helper from libgcc.
    if constexpr (sizeof(std::uintptr_t) < sizeof(std::uint64_t)) {
        const auto low = static_cast<std::uint32_t>(flags);
        const auto high = static_cast<std::uint32_t>(flags >> 32);
        return low != 0    ? static_cast<unsigned>(std::countr_zero(low)) / 8
               : high != 0 ? 4 + static_cast<unsigned>(std::countr_zero(high)) / 8
                           : 8;
    }
    return flags == 0 ? 8 : static_cast<unsigned>(std::countr_zero(flags)) / 8;
}

// A run over a window of two words: the first word's count, and if the run
// fills it, the second's after it.
static_assert(window == 2 * sizeof(std::uint64_t), "the word-at-a-time runs take a window as two words");
template <typename Flags>
std::size_t runOfTwoWords(const unsigned char* p, Flags stops)
{
    const std::size_t first = firstFlagged(stops(loadLittleEndian64(p)));
    return first < 8 ? first : 8 + firstFlagged(stops(loadLittleEndian64(p + 8)));
}

#if ALLIANCES_KERNELS_SSE2
inline __m128i load(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The trailing ones of a 16-bit mask: its bit 16 and up are clear, so that
// the complement is never zero and a mask of ones gives 16.
static_assert(window == sizeof(__m128i), "the SSE2 runs take a window as one vector");
inline std::size_t trailingOnes(int mask)
{
    // Counted in a word as wide as a pointer, which the caller adds to one.
    return static_cast<unsigned>(__builtin_ctzl(~static_cast<unsigned long>(static_cast<unsigned>(mask))));
}
#endif

}  // namespace detail

// Digit runs: the number of decimal digits that the window at `p` begins
// with, 0 to 16.

inline std::size_t digitRunPlain(const unsigned char* p)
{
    std::size_t length = 0;
    while (length < window && p[length] >= '0' && p[length] <= '9') {
        ++length;
    }
    return length;
}

inline std::size_t digitRunSwar(const unsigned char* p)
{
    return detail::runOfTwoWords(p, [](std::uint64_t v) {
        // Digits become 0 to 9. A byte is not a digit if its high bit is set
        // now, or if it is 10 or more, which adding 0x76 carries into its
        // high bit. Only the first such byte counts, and no carry reaches it,
        // since the bytes before it are digits.
        const std::uint64_t x = v ^ (0x30 * detail::ones);
        return ((x + 0x76 * detail::ones) | x) & detail::highs;
    });
}

#if ALLIANCES_KERNELS_SSE2
inline std::size_t digitRunSse2(const unsigned char* p)
{
    // '0' to '9' are moved to the bottom of the signed range, -128 to -119,
    // so that one signed compare tells digits from every other byte.
    const __m128i moved = _mm_sub_epi8(detail::load(p), _mm_set1_epi8(static_cast<char>('0' - 128)));
    return detail::trailingOnes(_mm_movemask_epi8(_mm_cmplt_epi8(moved, _mm_set1_epi8(-128 + 10))));
}
#endif

// Zero runs: the number of '0' bytes that the window at `p` begins with,
// 0 to 16.

inline std::size_t zeroRunPlain(const unsigned char* p)
{
    std::size_t length = 0;
    while (length < window && p[length] == '0') {
        ++length;
    }
    return length;
}

inline std::size_t zeroRunSwar(const unsigned char* p)
{
    return detail::runOfTwoWords(p,
                                 [](std::uint64_t v) { return detail::firstNonZeroByte(v ^ (0x30 * detail::ones)); });
}

#if ALLIANCES_KERNELS_SSE2
inline std::size_t zeroRunSse2(const unsigned char* p)
{
    // The window is loaded afresh, as the compiler cannot see through an
    // empty asm to the same address: else, where digitRun has loaded it just
    // before, it keeps that load for this rarely taken use, and pays a
    // register copy on every token instead.
    asm("" : "+r"(p));
    return detail::trailingOnes(_mm_movemask_epi8(_mm_cmpeq_epi8(detail::load(p), _mm_set1_epi8('0'))));
}
#endif

// Line feeds: the number of them from `from` to `to`, any distance apart.

inline std::uint64_t countLineFeedsPlain(const unsigned char* from, const unsigned char* to)
{
    std::uint64_t total = 0;
    for (; from < to; ++from) {
        total += static_cast<std::uint64_t>(*from == '\n');
    }
    return total;
}

inline std::uint64_t countLineFeedsSwar(const unsigned char* from, const unsigned char* to)
{
    // Eight bytes a word: each byte adds one to its counter unless it is a
    // line feed, and every 255 words, before a counter could wrap, the eight
    // counters are summed and taken from the bytes seen. The tail goes byte
    // by byte.
    std::uint64_t total = 0;
    while (to - from >= 8) {
        const std::ptrdiff_t words = std::min<std::ptrdiff_t>((to - from) / 8, 255);
        const unsigned char* stop = from + words * 8;
        // What the counters count is the bytes that are not line feeds,
        // which saves a complement a word.
        std::uint64_t counters = 0;
        for (; from != stop; from += 8) {
            // A byte is a line feed exactly when it is zero after the xor.
            counters += detail::nonZeroBytes(loadLittleEndian64(from) ^ ('\n' * detail::ones)) >> 7;
        }
        // The counters summed in pairs into four 16-bit lanes, then the
        // lanes by one multiply into the top lane: no lane of the product
        // passes 8 * 255, so none carries into the next.
        constexpr std::uint64_t lowHalves = 0x00FF00FF00FF00FF;
        const std::uint64_t pairs = (counters & lowHalves) + ((counters >> 8) & lowHalves);
        total += static_cast<std::uint64_t>(words) * 8 - ((pairs * 0x0001000100010001) >> 48);
    }
    return total + countLineFeedsPlain(from, to);
}

#if ALLIANCES_KERNELS_SSE2
inline std::uint64_t countLineFeedsSse2(const unsigned char* from, const unsigned char* to)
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
#endif

// The range check: whether the ten digits at `p` (the first not '0') are at
// most 2147483647, or at most 2147483648 for a negative integer, that is,
// an int32_t's magnitude.

inline bool tenDigitsFitPlain(const unsigned char* p, bool negative)
{
    const char* limit = negative ? "2147483648" : "2147483647";
    return std::memcmp(p, limit, 10) <= 0;
}

namespace detail {

// The digits of INT32_MAX; INT32_MIN's magnitude is one more.
inline constexpr std::string_view int32Max = "2147483647";

// The first `n` bytes of `text` as a big-endian number, as loadBigEndian64
// reads them.
constexpr std::uint64_t bigEndian(std::string_view text, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        v = (v << 8) | static_cast<unsigned char>(text[i]);
    }
    return v;
}

}  // namespace detail

inline bool tenDigitsFitSwar(const unsigned char* p, bool negative)
{
    // The first eight digits compared as one number, then the last two.
    constexpr std::uint64_t firstEight = detail::bigEndian(detail::int32Max, 8);  // "21474836"
    constexpr auto lastTwo = static_cast<std::uint32_t>(detail::bigEndian(detail::int32Max.substr(8), 2));  // "47"
    const std::uint64_t head = loadBigEndian64(p);
    return head < firstEight ||
           (head == firstEight && loadBigEndian16(p + 8) <= lastTwo + static_cast<std::uint32_t>(negative));
}

// The forms the reader uses.
#if ALLIANCES_KERNELS_SSE2
inline constexpr auto& digitRun = digitRunSse2;
inline constexpr auto& zeroRun = zeroRunSse2;
inline constexpr auto& countLineFeeds = countLineFeedsSse2;
#else
inline constexpr auto& digitRun = digitRunSwar;
inline constexpr auto& zeroRun = zeroRunSwar;
inline constexpr auto& countLineFeeds = countLineFeedsSwar;
#endif
inline constexpr auto& tenDigitsFit = tenDigitsFitSwar;

}  // namespace kernels
