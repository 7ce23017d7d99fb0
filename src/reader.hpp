// SPDX-License-Identifier: MIT
// Reads white-space-separated decimal integers from a file descriptor, one
// token at a time, in fixed-size blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

enum class TokenKind {
    integer,     // `value` holds it
    end,         // only white space was left before the end of the file
    notInteger,  // excerpt(): the bytes up to the next white space
    outOfRange,  // excerpt(): the sign and digits
    readError,   // error(): its errno
};

struct Token {
    TokenKind kind = TokenKind::end;
    std::int32_t value = 0;
    Position where;
};

class IntegerReader {
public:
    // Bytes past the block that the reader needs in its storage: a NUL that
    // is neither white space nor a digit, so that the scanning loops stop at
    // the block's end without a test of their own, then room for loading
    // eight bytes anywhere in the block.
    static constexpr std::size_t padding = 8;

    // Reads `fileIn` in blocks of storage.size() - padding bytes into
    // `storage` (at least padding + 1 bytes), which the caller keeps for the
    // reader's lifetime.
    IntegerReader(int fileIn, std::span<unsigned char> storage);

    // Skips white space and reads one integer: an optional sign and decimal
    // digits, ending at the first byte that cannot extend it, which is left
    // for the next call. After anything but an integer, stop calling.
    Token next();

    // The first bytes of the last token that next() returned, for a token
    // that is not an integer or is out of range.
    const Excerpt& excerpt() const { return excerpt_; }

    // The errno of the read that failed, for a readError token.
    int error() const { return error_; }

private:
    static constexpr int endOfFile = -1;
    static constexpr int failedRead = -2;

    // The byte at the read position within a token, or endOfFile or failedRead.
    int peek()
    {
        if (pos_ == end_ && !fill(true)) {
            return error_ != 0 ? failedRead : endOfFile;
        }
        return *pos_;
    }

    std::uint64_t offsetOf(const unsigned char* p) const
    {
        return blockOffset_ + static_cast<std::uint64_t>(p - block_);
    }

    // The slow paths are kept out of line, off the scanning loops' registers.
    // fill() reads the next block; with `inToken`, a token is under way from
    // tokenStart_, and what its excerpt needs of it is kept first.
    [[gnu::noinline]] bool fill(bool inToken);
    [[gnu::cold, gnu::noinline]] Token failed(const Position& where, TokenKind kind);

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
    std::uint64_t blockOffset_ = 0;  // file offset of block_[0]
    std::uint64_t line_ = 1;
    std::uint64_t lineStart_ = 0;  // file offset of the current line's first byte
    int error_ = 0;
    bool atEnd_ = false;

    // The token under way, for its excerpt should it fail: where it starts
    // in the block, and the bytes it had in blocks already overwritten.
    const unsigned char* tokenStart_ = nullptr;
    Excerpt earlierBytes_;
    Excerpt excerpt_;
};
