// SPDX-License-Identifier: MIT
// Reads white-space-separated decimal integers from a file descriptor, one
// token at a time, in fixed-size blocks.
#pragma once

#include "kernels.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

inline constexpr std::size_t defaultBlockSize = std::size_t{64} * 1024;

// Where a byte of the file stands. Line and column are 1-based; the column
// counts bytes.
struct Position {
    std::uint64_t line = 1;
    std::uint64_t lineStart = 0;  // offset of the line's first byte
    std::uint64_t offset = 0;     // bytes before it in the whole file

    std::uint64_t column() const { return offset - lineStart + 1; }

    // The position just past `bytes`, which start at this one. Once a block
    // at most, so kept out of line.
    [[gnu::noinline]] Position after(std::span<const unsigned char> bytes) const;

    bool operator==(const Position&) const = default;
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

// An int32_t as its canonical decimal text: a minus sign for a negative
// value, then its significant digits (a lone 0 for zero), as the pair line
// shows it. The value is never needed as a number: the text is checked
// against the int32_t range as it is read.
struct DecimalText {
    // The bytes copied whenever the text is: they hold all of it (at most 11
    // bytes), and a fixed size needs no loop or branch of its own.
    static constexpr std::size_t copied = kernels::window;

    std::array<char, 1 + copied> bytes{};  // room for a sign and then a copy
    std::uint8_t size = 0;

    std::string_view view() const { return {bytes.data(), size}; }

    // The text of `length` significant digits at `digits`, where `copied`
    // bytes may be read, after a minus sign if `minus`.
    void assign(bool minus, const unsigned char* digits, unsigned length)
    {
        // The sign is stored either way, and the digits then over it or
        // after it.
        bytes[0] = '-';
        std::memcpy(bytes.data() + static_cast<int>(minus), digits, copied);
        size = static_cast<std::uint8_t>(length + static_cast<unsigned>(minus));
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
    // the block's end without a test of their own, then room for loading a
    // window at any byte of the block and for copying a text's bytes from
    // within that window.
    static constexpr std::size_t padding = kernels::window + DecimalText::copied;

    // Reads `fileIn` in blocks of storage.size() - padding bytes into
    // `storage` (at least padding + 1 bytes), which the caller keeps for the
    // reader's lifetime.
    IntegerReader(int fileIn, std::span<unsigned char> storage);

    // Skips white space and reads one integer into `value`: an optional sign
    // and decimal digits, ending at the first byte that cannot extend it,
    // which is left for the next call. Returns false at anything else, and
    // stopped() says why; then stop calling.
    bool next(DecimalText& value)
    {
        // The common case, decided within the block: white space, a sign,
        // then a run of digits that ends inside the window and before the
        // block does, with at most ten significant digits that fit.
        const unsigned char* p = pos_;
        while (isSpace(*p)) {
            ++p;
        }
        const bool negative = *p == '-';
        const unsigned char* digits = p + (static_cast<int>(negative) | static_cast<int>(*p == '+'));
        const unsigned run = kernels::digitRun(digits);
        if (run - 1 < kernels::window - 1 && digits + run != end_) {
            const unsigned char* significant = digits;
            bool minus = negative;
            if (*digits == '0') {
                // Leading zeros are dropped, and zero alone keeps its last
                // one and loses its sign.
                significant += std::min(kernels::zeroRun(digits), run - 1);
                minus &= *significant != '0';
            }
            const auto length = static_cast<unsigned>(digits + run - significant);
            if (length < 10 || (length == 10 && kernels::tenDigitsFit(significant, negative))) {
                token_ = p;
                pos_ = digits + run;
                value.assign(minus, significant, length);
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
    // next() for every case that the common one leaves: refills, tokens
    // across blocks, leading zeros, and failures.
    [[gnu::noinline]] bool nextSlowly(DecimalText& value);

    // The byte at the read position within a token, or endOfFile or failedRead.
    int peek()
    {
        if (pos_ == end_ && !fill(true)) {
            return error_ != 0 ? failedRead : endOfFile;
        }
        return *pos_;
    }

    // The bytes from the last token's first byte to the read position, in
    // however many blocks.
    std::uint64_t tokenLength() const
    {
        return token_ != nullptr ? static_cast<std::uint64_t>(pos_ - token_)
                                 : blockStart_.offset + static_cast<std::uint64_t>(pos_ - block_) - tokenWhere_.offset;
    }

    // The slow paths are kept out of line, off the scanning loops' registers.
    // fill() reads the next block; with `inToken`, a token is under way, and
    // what its excerpt needs of the block is kept first.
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
    Position blockStart_;  // where block_[0] stands
    // The last token that next() read or stopped at: its first byte while it
    // lies in the block, or else nullptr and its position, taken before its
    // block was replaced.
    const unsigned char* token_ = nullptr;
    Position tokenWhere_;
    int error_ = 0;
    bool atEnd_ = false;
    Stop stopped_ = Stop::end;

    // The bytes that the token under way had in blocks already replaced, for
    // its excerpt should it fail.
    Excerpt earlierBytes_;
    Excerpt excerpt_;
};
