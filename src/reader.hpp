// SPDX-License-Identifier: MIT
// Reads white-space-separated decimal integers from a file descriptor, one
// token at a time, in fixed-size blocks.
#pragma once

#include <emmintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

inline constexpr std::size_t defaultBlockSize = std::size_t{64} * 1024;

// Where a token starts. Line and column are 1-based; the column counts bytes.
struct Position {
    std::uint64_t line = 1;
    std::uint64_t lineStart = 0;  // offset of the line's first byte
    std::uint64_t offset = 0;     // bytes before the token in the whole file

    std::uint64_t column() const { return offset - lineStart + 1; }
};

// The first bytes of a token, kept for a diagnostic. Bounded, so that no
// token, however long, makes memory grow.
struct Excerpt {
    static constexpr std::size_t capacity = 20;
    std::array<unsigned char, capacity> bytes{};
    std::size_t size = 0;
    bool truncated = false;  // the token has more bytes than `bytes` holds

    // Adds the bytes from `from` to `to`, as many as there is room for.
    void append(const unsigned char* from, const unsigned char* to)
    {
        for (; from < to && size < capacity; ++from) {
            bytes[size++] = *from;
        }
    }
};

// Why next() returned false.
enum class Stop {
    end,         // only white space was left before the end of the file
    notInteger,  // where(), excerpt(): the bytes up to the next white space
    outOfRange,  // where(), excerpt(): the sign and digits
    readError,   // error(): its errno
};

class IntegerReader {
public:
    // Bytes past the block that the reader needs in its storage: a NUL that
    // is neither white space nor a digit, so that the scanning loops stop at
    // the block's end without a test of their own, then room for loading
    // sixteen bytes at any byte of the block.
    static constexpr std::size_t padding = 16;

    // Reads `fileIn` in blocks of storage.size() - padding bytes into
    // `storage` (at least padding + 1 bytes), which the caller keeps for the
    // reader's lifetime.
    IntegerReader(int fileIn, std::span<unsigned char> storage);

    // Skips white space and reads one integer into `value`: an optional sign
    // and decimal digits, ending at the first byte that cannot extend it,
    // which is left for the next call. Returns false at anything else, and
    // stopped() says why; then stop calling.
    bool next(std::int32_t& value)
    {
        // The common case, decided within the block: white space, a sign,
        // then one to ten digits that end before the block does and fit.
        const unsigned char* p = pos_;
        while (isSpace(*p)) {
            ++p;
        }
        const bool negative = *p == '-';
        const unsigned char* digits = p + (static_cast<int>(negative) | static_cast<int>(*p == '+'));
        const unsigned length = digitRun(digits);
        if (length - 1 < 10 && digits + length != end_) {
            const std::uint64_t magnitude = decimalValue(digits, length);
            if (magnitude <= maxMagnitude + static_cast<unsigned>(negative)) {
                tokenOffset_ = offsetOf(p);
                pos_ = digits + length;
                value = static_cast<std::int32_t>(negative ? 0 - magnitude : magnitude);
                return true;
            }
        }
        // Anything else: the block's end, a failure, a long run of digits.
        pos_ = p;
        return nextSlowly(value);
    }

    Stop stopped() const { return stopped_; }

    // Where the token that next() last read or stopped at starts. Lines are
    // counted only here, and once a block, not on every byte of the file.
    Position where() const;

    // The first bytes of the token that next() stopped at, for a token that
    // is not an integer or is out of range.
    const Excerpt& excerpt() const { return excerpt_; }

    // The errno of the read that failed, for Stop::readError.
    int error() const { return error_; }

private:
    static constexpr int endOfFile = -1;
    static constexpr int failedRead = -2;
    static constexpr std::uint64_t maxMagnitude = 2147483647;

    // The number of decimal digits that the sixteen bytes at `p` begin with.
    static unsigned digitRun(const unsigned char* p);

    // The value of the `length` (1 to 10) decimal digits at `p`.
    static std::uint64_t decimalValue(const unsigned char* p, unsigned length);

    // next() for every case that the common one leaves: refills, tokens
    // across blocks, leading zeros, and failures.
    [[gnu::noinline]] bool nextSlowly(std::int32_t& value);

    // The byte at the read position within a token, or endOfFile or failedRead.
    int peek()
    {
        if (pos_ == end_ && !fill(true)) {
            return error_ != 0 ? failedRead : endOfFile;
        }
        return *pos_;
    }

    std::uint64_t offsetOf(const unsigned char* p) const { return reinterpret_cast<std::uintptr_t>(p) + toOffset_; }

    // The position of `to`, from that of `from` at `fromAt`, both in the block.
    Position advance(const Position& from, const unsigned char* fromAt, const unsigned char* to) const;
    Position blockStart() const { return {linesBefore_ + 1, lineStartBefore_, offsetOf(block_)}; }

    // The last token's first byte if it lies in the block, or nullptr.
    const unsigned char* tokenInBlock() const
    {
        return tokenOffset_ >= offsetOf(block_) ? block_ + (tokenOffset_ - offsetOf(block_)) : nullptr;
    }

    // The slow paths are kept out of line, off the scanning loops' registers.
    // fill() reads the next block; with `inToken`, a token is under way from
    // tokenStart_, and what its excerpt needs of it is kept first.
    [[gnu::noinline]] bool fill(bool inToken);
    [[gnu::cold, gnu::noinline]] bool stop(Stop why);

    // The six white-space bytes of the C locale: space and \t \n \v \f \r.
    // A table, as the test runs on every byte between tokens.
    static constexpr std::array<bool, 256> spaces = [] {
        std::array<bool, 256> table{};
        for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
            table.at(c) = true;
        }
        return table;
    }();
    static bool isSpace(unsigned char c) { return spaces[c]; }
    static bool isDigit(int c) { return c >= '0' && c <= '9'; }

    int fileIn_;
    unsigned char* block_;
    std::size_t blockSize_;
    const unsigned char* pos_;
    unsigned char* end_;
    // The file offset of block_[0] less its address (modulo 2^64): a byte's
    // offset is its address plus this, one addition.
    std::uint64_t toOffset_;
    std::uint64_t linesBefore_ = 0;      // line feeds before the block
    std::uint64_t lineStartBefore_ = 0;  // file offset of the line that the block starts in
    std::uint64_t tokenOffset_ = 0;      // file offset of the last token's first byte
    Position tokenWhere_;                // its position, once its block is gone
    int error_ = 0;
    bool atEnd_ = false;
    Stop stopped_ = Stop::end;

    // The token under way, for its excerpt should it fail: where it starts
    // in the block, and the bytes it had in blocks already overwritten.
    const unsigned char* tokenStart_ = nullptr;
    Excerpt earlierBytes_;
    Excerpt excerpt_;
};

inline unsigned IntegerReader::digitRun(const unsigned char* p)
{
    // '0' to '9' are moved to the bottom of the signed range, -128 to -119,
    // so that one signed compare tells digits from every other byte.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i moved = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>('0' - 128)));
    const __m128i digits = _mm_cmplt_epi8(moved, _mm_set1_epi8(-128 + 10));
    return static_cast<unsigned>(std::countr_one(static_cast<unsigned>(_mm_movemask_epi8(digits))));
}

namespace detail {

// The value of eight digits 0 to 9, one a byte, the first in the low byte:
// pairs, then quads, then all eight combined at once (fast_float's method).
inline std::uint64_t eightDigitValue(std::uint64_t v)
{
    v = (v * 10) + (v >> 8);  // pairs of digits, in every other byte
    constexpr std::uint64_t mask = 0x000000FF000000FF;
    constexpr std::uint64_t mul1 = 100 + (1000000ULL << 32);
    constexpr std::uint64_t mul2 = 1 + (10000ULL << 32);
    return (((v & mask) * mul1) + (((v >> 16) & mask) * mul2)) >> 32;
}

// Eight bytes from `p`, the first in the low byte, less '0' from each.
inline std::uint64_t digitsAt(const unsigned char* p)
{
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v - 0x3030303030303030;
}

}  // namespace detail

inline std::uint64_t IntegerReader::decimalValue(const unsigned char* p, unsigned length)
{
    // Shifting the digits up fills the low bytes with zeros, leading zeros
    // of an eight-digit number; the bytes past the digits, made garbage by
    // the subtraction (a borrow only runs upwards), are shifted out.
    if (length <= 8) {
        return detail::eightDigitValue(detail::digitsAt(p) << (8 * (8 - length)));
    }
    // Nine or ten: the last eight, and the one or two before them.
    const std::uint64_t lastEight = detail::eightDigitValue(detail::digitsAt(p + length - 8));
    std::uint64_t firstTwo = (detail::digitsAt(p) << (8 * (10 - length))) & 0xFFFF;
    firstTwo = (firstTwo & 0xFF) * 10 + (firstTwo >> 8);
    return firstTwo * 100000000 + lastEight;
}
