// SPDX-License-Identifier: MIT
// What the reader makes of the file's tokens, as the rest of the program
// sees it: where a token stands, the first bytes of one that fails, an
// integer's canonical text, and why the reading stopped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

    // A UTF-8 byte-order mark is named by the diagnostic, not shown: once a
    // token starts with one, no more of it is needed.
    static constexpr std::size_t byteOrderMarkSize = 3;
    bool startsWithByteOrderMark() const
    {
        return size >= byteOrderMarkSize && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    }
};

// An integer's canonical text, as the pair line shows it: a minus sign for a
// negative value, then its significant digits (a lone 0 for zero). It is
// written as a sign and then a fixed number of digit bytes, which needs no
// loop or branch, so that writing one may touch more bytes than it holds:
inline constexpr std::size_t longestText = 11;         // "-2147483648"
inline constexpr std::size_t textCopy = 16;            // digit bytes copied
inline constexpr std::size_t textRoom = 1 + textCopy;  // bytes a text's writing may touch
static_assert(textCopy >= longestText);

// A text kept beyond the line it was written into, for a diagnostic.
struct DecimalText {
    std::array<char, longestText> bytes{};
    std::size_t size = 0;

    static DecimalText of(std::string_view text)
    {
        DecimalText t;
        for (const char c : text.substr(0, longestText)) {
            t.bytes[t.size++] = c;
        }
        return t;
    }
    std::string_view view() const { return {bytes.data(), size}; }
};

// An out-of-range integer as far as the digit that puts it out of range:
// its sign, its leading zeros, its significant digits up to that one (ten
// or eleven), and whether more digits follow. Its diagnostic shows this
// where the zeros would leave those digits out of the excerpt of its first
// bytes.
struct Overflow {
    char sign = 0;  // '+' or '-', or 0 for none
    std::uint64_t zeros = 0;
    DecimalText digits;
    bool more = false;  // digits follow the deciding one

    // Compared without a sum, which a count of zeros near 2^64 would wrap;
    // the sign and the digits alone always fit.
    static_assert(Excerpt::capacity >= 1 + longestText);
    bool fitsExcerpt() const { return zeros <= Excerpt::capacity - static_cast<std::size_t>(sign != 0) - digits.size; }
};

// Why and where the reading stopped: one record, which the listing turns
// into its outcome.
struct Stop {
    enum class Why : std::uint8_t {
        end,         // only white space was left before the end of the file
        notInteger,  // a token that is not an integer: `where`, `text`
        outOfRange,  // an integer outside the int32_t range: `where`, `text`
        readError,   // `error`: the errno of the read that failed
    };
    Why why = Why::end;
    // The failing token's, or at the end, that of the last integer read.
    Position where;
    Excerpt text;
    int error = 0;
    Overflow overflow;  // for outOfRange
};
