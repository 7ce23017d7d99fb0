// SPDX-License-Identifier: MIT
// Reads white-space-separated decimal integers from a file descriptor, one
// token at a time, in fixed-size blocks, as their canonical text.
#pragma once

#include "kernels.hpp"
#include "token.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

inline constexpr std::size_t defaultBlockSize = std::size_t{64} * 1024;

// Where the reader keeps a block of the file: the data, then a NUL sentinel
// at the data's end, then the bytes that next() may load or copy past it.
// The sentinel is neither white space nor a digit, so that the scanning
// loops stop at the data's end without a test of their own.
struct Block {
    // A token's digits start at the sentinel at the latest (after a sign
    // just before it), and a window is loaded where they start.
    static constexpr std::size_t loadReach = kernels::window;
    // A text's digits are copied from its first significant digit, which the
    // fast path takes only in a run that ends before the sentinel: from two
    // bytes before the sentinel at the latest.
    static constexpr std::size_t copyReach = textCopy - 2;
    // Past the data's end, the sentinel's byte included.
    static constexpr std::size_t padding = std::max(loadReach, copyReach);
    static_assert(padding >= 1, "room for the sentinel");

    std::span<unsigned char> storage;  // at least padding + 1 bytes

    unsigned char* data() const { return storage.data(); }
    std::size_t capacity() const { return storage.size() - padding; }
    // Ends the data after `size` bytes, with the sentinel.
    unsigned char* end(std::size_t size) const
    {
        storage[size] = 0;
        return storage.data() + size;
    }
};

// Storage for a block of `capacity` bytes.
template <std::size_t capacity>
using BlockStorage = std::array<unsigned char, capacity + Block::padding>;

class IntegerReader {
public:
    // Reads `fileIn` in blocks of `block`, which the caller keeps for the
    // reader's lifetime.
    IntegerReader(int fileIn, Block block);

    // Where the reading stands: the read position, the end of the block's
    // data, and the last token's first byte, or nullptr while that lies in a
    // block since replaced (it has no address then, and the next token can
    // start at the block's first byte). A caller of next() keeps a copy of
    // its own, which the compiler can hold in registers (the texts that
    // next() writes could alias the reader itself); the reader takes it back
    // only for its out-of-line work.
    struct Cursor {
        const unsigned char* pos;
        const unsigned char* end;
        const unsigned char* token;
    };
    Cursor cursor() const { return {pos_, end_, tokenInThisBlock() ? tokenInBlock() : nullptr}; }

    // Skips white space and reads one integer: an optional sign and decimal
    // digits, ending at the first byte that cannot extend it, which is left
    // for the next call. Writes its canonical text at `text` (textRoom bytes
    // may be written) and returns its size; at anything else, returns 0, and
    // stopped() says why: then stop calling.
    std::size_t next(Cursor& at, char* text)
    {
        // The common case, decided within the block: white space, a sign,
        // then a run of digits that ends inside the window and before the
        // block does.
        const unsigned char* p = at.pos;
        // Tokens are most often apart by one byte, which is taken without
        // a loop.
        p += bytes.space[*p];
        while (bytes.space[*p] != 0) {
            ++p;
        }
        const bool negative = *p == '-';
        const unsigned char* digits = p + bytes.sign[*p];
        const std::size_t run = kernels::digitRun(digits);
        if (run - 1 < kernels::window - 1 && digits + run != at.end) {
            // Each way to the text stated apart, so that the common one,
            // with no leading zero, is known to keep its sign.
            const auto take = [&](const unsigned char* significant) {
                const auto length = static_cast<std::size_t>(digits + run - significant);
                if (!inRange(negative, significant, length)) {
                    return std::size_t{0};
                }
                at.token = p;
                at.pos = digits + run;
                return writeText(negative, significant, length, text);
            };
            // Leading zeros are dropped, and zero alone keeps its last one.
            const std::size_t size =
                *digits != '0' ? take(digits) : take(digits + std::min(kernels::zeroRun(digits), run - 1));
            if (size != 0) {
                return size;
            }
        }
        // Anything else: the block's end, a failure, a long run of digits.
        at.pos = p;
        restore(at);
        const std::size_t size = nextSlowly(text);
        at = cursor();
        return size;
    }

    // The same, for a caller that keeps no cursor of its own.
    std::size_t next(char* text)
    {
        Cursor at = cursor();
        const std::size_t size = next(at, text);
        restore(at);
        return size;
    }

    // Why next() returned 0, and where.
    const Stop& stopped() const { return stop_; }

    // Where the token that next() last read or stopped at starts. Lines are
    // counted only here, and once a block, not on every byte of the file.
    Position where() const;

private:
    static constexpr int endOfFile = -1;
    static constexpr int failedRead = -2;

    // The rules of an integer's text, stated once for every path, for an
    // integer of sign `negative` whose significant digits, `length` of them
    // (a lone '0' for zero), stand at `significant`, where textCopy bytes
    // may be read.

    // Whether it lies in the int32_t range.
    static bool inRange(bool negative, const unsigned char* significant, std::size_t length)
    {
        // Ten digits led by a 1 are below 2^31 at a glance.
        return length < 10 || (length == 10 && (*significant == '1' || kernels::tenDigitsFit(significant, negative)));
    }

    // Writes its canonical text at `text` and returns its size.
    static std::size_t writeText(bool negative, const unsigned char* significant, std::size_t length, char* text)
    {
        const bool minus = negative && *significant != '0';  // zero has no sign
        // The sign is stored either way, and the digits then over it or
        // after it.
        text[0] = '-';
        std::memcpy(text + static_cast<int>(minus), significant, textCopy);
        const std::size_t size = length + static_cast<std::size_t>(minus);
        if (size == 0) {
            __builtin_unreachable();  // a text has a digit at least, which saves the caller a test
        }
        return size;
    }

    // The cursor's position and token taken back; its token is unchanged
    // while it is still the one that began in a block since replaced.
    void restore(const Cursor& at)
    {
        pos_ = at.pos;
        if (at.token != nullptr) {
            token_ = offsetOf(at.token);
        }
    }

    // next() for every case that the common one leaves, in out-of-line
    // steps, each a piece of the grammar: white space and refills, a token
    // that is not an integer, and digits across blocks, long runs and
    // leading zeros included.
    [[gnu::noinline]] std::size_t nextSlowly(char* text);
    bool skipSpace();
    [[gnu::cold]] std::size_t notInteger();
    // `sign` is the token's '+' or '-', or 0 for none.
    std::size_t digits(unsigned char sign, char* text);
    // A token's end: `size` for an integer, or else the stop for `why`; but
    // a read that failed under the token, whose bytes might have gone on, is
    // the verdict whatever those read so far say.
    std::size_t endToken(std::size_t size, Stop::Why why);

    // The byte at the read position within a token, or endOfFile or
    // failedRead; at the block's end, the block is refilled first.
    int peek()
    {
        if (pos_ == end_ && !fill()) {
            return error_ != 0 ? failedRead : endOfFile;
        }
        return *pos_;
    }

    std::uint64_t offsetOf(const unsigned char* p) const
    {
        return blockStart_.offset + static_cast<std::uint64_t>(p - block_.data());
    }
    // The bytes from the last token's first byte to the read position, in
    // however many blocks.
    std::uint64_t tokenLength() const { return offsetOf(pos_) - token_; }
    // Whether the last token began in this block, not in one since replaced.
    bool tokenInThisBlock() const { return token_ >= blockStart_.offset; }
    // The last token's first byte in this block: the block's first, if the
    // token began in one already replaced.
    const unsigned char* tokenInBlock() const
    {
        return block_.data() + (tokenInThisBlock() ? token_ - blockStart_.offset : 0);
    }
    Excerpt excerpt() const;

    // Reads the next block, carrying what the last token had in this one.
    [[gnu::noinline]] bool fill();
    [[gnu::cold, gnu::noinline]] std::size_t stop(Stop::Why why);

    // 1 for the bytes of a class, 0 for every other: tables, as the tests run
    // on every byte between tokens, and so that a byte can be stepped over
    // by adding its entry. One object, so that one register reaches both.
    struct ByteClasses {
        // The six white-space bytes of the C locale: space and \t \n \v \f \r.
        std::array<unsigned char, 256> space;
        std::array<unsigned char, 256> sign;
    };
    static constexpr ByteClasses bytes = [] {
        ByteClasses classes{};
        for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
            classes.space.at(c) = 1;
        }
        classes.sign.at('+') = 1;
        classes.sign.at('-') = 1;
        return classes;
    }();
    static bool isSpace(unsigned char c) { return bytes.space[c] != 0; }
    static bool isDigit(int c) { return c >= '0' && c <= '9'; }

    int fileIn_;
    Block block_;
    const unsigned char* pos_;
    const unsigned char* end_;
    Position blockStart_;  // where the block's first byte stands
    // The file offset of the last token's first byte.
    std::uint64_t token_ = 0;
    // What a token that began in a block since replaced had there: its
    // position, and its first bytes for an excerpt. Meaningful while the
    // token began before blockStart_, and carried across each refill whole.
    struct Carried {
        Position where;
        Excerpt head;
    };
    Carried carried_;
    int error_ = 0;
    bool atEnd_ = false;
    Stop stop_;
};
