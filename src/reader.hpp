// Reads white-space-separated decimal integers from a file descriptor, one
// token at a time, in fixed-size blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::size_t defaultBlockSize = std::size_t{64} * 1024;

// Where a token starts. Line and column are 1-based; the column counts bytes.
struct Position {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::uint64_t offset = 0;  // bytes before the token in the whole file
};

// The first bytes of a token, kept for a diagnostic. Bounded, so that no
// token, however long, makes memory grow.
struct Excerpt {
    static constexpr std::size_t capacity = 20;
    std::array<unsigned char, capacity> bytes{};
    std::size_t size = 0;
    bool truncated = false;  // the token has more bytes than `bytes` holds

    void add(unsigned char c)
    {
        if (size < capacity) {
            bytes[size++] = c;
        } else {
            truncated = true;
        }
    }
};

enum class TokenKind {
    integer,     // `value` holds it
    end,         // only white space was left before the end of the file
    notInteger,  // excerpt(): the bytes up to the next white space
    outOfRange,  // excerpt(): the sign and digits
    readError,   // `error` holds errno
};

struct Token {
    TokenKind kind = TokenKind::end;
    std::int32_t value = 0;
    Position where;
    int error = 0;
};

class IntegerReader {
public:
    explicit IntegerReader(int fileIn, std::size_t blockSize = defaultBlockSize);

    // Skips white space and reads one integer: an optional sign and decimal
    // digits, ending at the first byte that cannot extend it, which is left
    // for the next call. After anything but an integer, stop calling.
    Token next();

    // The first bytes of the last token that next() returned, for a token
    // that is not an integer or is out of range.
    const Excerpt& excerpt() const { return excerpt_; }

private:
    static constexpr int endOfFile = -1;
    static constexpr int failedRead = -2;

    // The byte at the read position, or endOfFile or failedRead.
    int peek()
    {
        if (pos_ == end_ && !fill()) {
            return error_ != 0 ? failedRead : endOfFile;
        }
        return *pos_;
    }

    // The slow paths are kept out of line, off the scanning loops' registers.
    [[gnu::noinline]] bool fill();
    std::uint64_t offsetOf(const unsigned char* p) const
    {
        return blockOffset_ + static_cast<std::uint64_t>(p - block_.data());
    }
    [[gnu::cold, gnu::noinline]] Token failed(Token token, TokenKind kind);
    static bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool isDigit(int c) { return c >= '0' && c <= '9'; }

    int fileIn_;
    // The block, then a NUL that is neither white space nor a digit, so
    // that the scanning loops stop at the block's end without a test of
    // their own, then padding so that eight bytes can be loaded anywhere.
    static constexpr std::size_t padding = 8;
    std::vector<unsigned char> block_;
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
