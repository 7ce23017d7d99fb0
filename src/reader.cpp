// SPDX-License-Identifier: MIT
#include "reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// If the eight bytes at `p` are all decimal digits, stores their value in
// `value` and returns true: fast_float's eight-digit conversion. A window
// that reaches the NUL after the block fails the test, so a number is never
// read past the block's end.
bool eightDigits(const unsigned char* p, std::uint64_t& value)
{
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);  // little-endian: p[0] in the low byte
    // Every byte is 0x30..0x39 exactly when its high nibble is 3 and adding
    // 6 does not carry into the high nibble.
    constexpr std::uint64_t highNibbles = 0xF0F0F0F0F0F0F0F0;
    if (((v & highNibbles) | (((v + 0x0606060606060606) & highNibbles) >> 4)) != 0x3333333333333333) {
        return false;
    }
    v -= 0x3030303030303030;
    v = (v * 10) + (v >> 8);  // pairs of digits, in every other byte
    constexpr std::uint64_t mask = 0x000000FF000000FF;
    constexpr std::uint64_t mul1 = 100 + (1000000ULL << 32);
    constexpr std::uint64_t mul2 = 1 + (10000ULL << 32);
    value = (((v & mask) * mul1) + (((v >> 16) & mask) * mul2)) >> 32;
    return true;
}

}  // namespace

IntegerReader::IntegerReader(int fileIn, std::span<unsigned char> storage)
    : fileIn_(fileIn), block_(storage.data()), blockSize_(storage.size() - padding), pos_(block_), end_(block_)
{
    *end_ = 0;
}

bool IntegerReader::fill(bool inToken)
{
    // Once the file has ended or failed, it is not read again: a terminal or
    // a FIFO could otherwise be waited on after its end.
    if (atEnd_ || error_ != 0) {
        return false;
    }
    if (inToken) {
        earlierBytes_.append(tokenStart_, end_);
        tokenStart_ = end_;
    }
    ssize_t n = 0;
    do {
        n = ::read(fileIn_, block_, blockSize_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        if (n < 0) {
            error_ = errno;
        } else {
            atEnd_ = true;
        }
        return false;
    }
    blockOffset_ += static_cast<std::uint64_t>(end_ - block_);
    pos_ = block_;
    end_ = block_ + n;
    *end_ = 0;
    if (inToken) {
        tokenStart_ = pos_;
    }
    return true;
}

// Ends a token that is not an integer, with the excerpt of its bytes up to
// the read position, or as a read error if the file failed under it.
Token IntegerReader::failed(const Position& where, TokenKind kind)
{
    if (pos_ == end_ && error_ != 0) {
        return {TokenKind::readError, 0, where};
    }
    excerpt_ = earlierBytes_;
    excerpt_.append(tokenStart_, pos_);
    excerpt_.truncated = offsetOf(pos_) - where.offset > Excerpt::capacity;
    return {kind, 0, where};
}

// Each return builds its token whole: the token lives in the caller's
// memory, so fields set early and overwritten later would cost stores.
Token IntegerReader::next()
{
    // The scanning loops work on a local copy of pos_: the compiler could
    // not otherwise keep it in a register, as the bytes read might alias it.
    for (;;) {
        const unsigned char* p = pos_;
        while (isSpace(*p)) {
            if (*p == '\n') {
                ++line_;
                lineStart_ = offsetOf(p) + 1;
            }
            ++p;
        }
        pos_ = p;
        if (pos_ != end_) {
            break;
        }
        if (!fill(false)) {
            return {error_ != 0 ? TokenKind::readError : TokenKind::end, 0, {}};
        }
    }
    const std::uint64_t start = offsetOf(pos_);
    const Position where{line_, lineStart_, start};
    tokenStart_ = pos_;
    earlierBytes_.size = 0;

    const bool negative = *pos_ == '-';
    if (*pos_ == '-' || *pos_ == '+') {
        ++pos_;
    }
    // At the block's end the sentinel fails the first test, and only then
    // is the block refilled.
    if (!isDigit(*pos_) && !isDigit(peek())) {
        // Read on to the next white space, but only as far as the excerpt
        // shows: once the byte after its last has decided the "...", no
        // further read may wait for more.
        while (offsetOf(pos_) - start <= Excerpt::capacity) {
            const int c = peek();
            if (c < 0 || isSpace(static_cast<unsigned char>(c))) {
                break;
            }
            ++pos_;
        }
        return failed(where, TokenKind::notInteger);
    }

    // Leading zeros are valid and unbounded, so the value saturates rather
    // than counting digits: past 2^32 it is out of range whatever follows.
    // Eight digits at a time once covers most of an int32_t; the rest, and
    // any long run of zeros, go a digit at a time.
    constexpr std::uint64_t saturated = std::uint64_t{1} << 32;
    const std::uint64_t maxMagnitude = std::uint64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    for (;;) {
        const unsigned char* p = pos_;
        if (std::uint64_t eight = 0; eightDigits(p, eight)) {
            magnitude = std::min(magnitude * 100000000 + eight, saturated);
            p += 8;
        }
        while (isDigit(*p)) {
            magnitude = std::min(magnitude * 10 + static_cast<unsigned>(*p - '0'), saturated);
            ++p;
        }
        pos_ = p;
        if (pos_ != end_) {
            break;
        }
        // Out of range and longer than its excerpt: the diagnostic is
        // decided, and the rest of the digits, however many, are not read.
        if (magnitude > maxMagnitude && offsetOf(pos_) - start > Excerpt::capacity) {
            break;
        }
        if (!fill(true)) {
            break;
        }
    }
    if (pos_ == end_ && error_ != 0) {
        return failed(where, TokenKind::readError);
    }
    if (magnitude > maxMagnitude) {
        return failed(where, TokenKind::outOfRange);
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    return {TokenKind::integer, static_cast<std::int32_t>(negative ? -value : value), where};
}
