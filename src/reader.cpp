// SPDX-License-Identifier: MIT
#include "reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// If the eight bytes at `p` are all decimal digits, stores their value in
// `value` and returns true. A window that reaches the NUL after the block
// fails the test, so a number is never read past the block's end.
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
    value = detail::eightDigitValue(v - 0x3030303030303030);
    return true;
}

}  // namespace

IntegerReader::IntegerReader(int fileIn, std::span<unsigned char> storage)
    : fileIn_(fileIn), block_(storage.data()), blockSize_(storage.size() - padding), pos_(block_), end_(block_),
      toOffset_(0 - reinterpret_cast<std::uintptr_t>(block_))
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
    // What the positions need of the block, taken in one pass before the
    // read replaces it, and kept only if it does: the last token's position
    // if it lies in the block, and that of the block's end.
    const unsigned char* tokenAt = tokenInBlock();
    const Position token = where();
    const Position next = tokenAt != nullptr ? advance(token, tokenAt, end_) : advance(blockStart(), block_, end_);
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
    tokenWhere_ = token;
    linesBefore_ = next.line - 1;
    lineStartBefore_ = next.lineStart;
    toOffset_ += static_cast<std::uint64_t>(end_ - block_);
    pos_ = block_;
    end_ = block_ + n;
    *end_ = 0;
    if (inToken) {
        tokenStart_ = pos_;
    }
    return true;
}

namespace {

// The line feeds from `from` to `to`, sixteen bytes at a time: each compare
// subtracts -1 from the byte counters that saw one, and every 255 rounds,
// before a counter could wrap, they are summed into the total.
std::uint64_t countLineFeeds(const unsigned char* from, const unsigned char* to)
{
    std::uint64_t total = 0;
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    while (to - from >= 16) {
        const auto rounds = std::min<std::ptrdiff_t>((to - from) / 16, 255);
        __m128i counters = _mm_setzero_si128();
        for (std::ptrdiff_t round = 0; round < rounds; ++round, from += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, lineFeeds));
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        total += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    for (; from < to; ++from) {
        total += static_cast<std::uint64_t>(*from == '\n');
    }
    return total;
}

}  // namespace

Position IntegerReader::advance(const Position& from, const unsigned char* fromAt, const unsigned char* to) const
{
    const auto* lastLineFeed =
        static_cast<const unsigned char*>(::memrchr(fromAt, '\n', static_cast<std::size_t>(to - fromAt)));
    return {from.line + countLineFeeds(fromAt, to),
            lastLineFeed != nullptr ? offsetOf(lastLineFeed) + 1 : from.lineStart, offsetOf(to)};
}

Position IntegerReader::where() const
{
    const unsigned char* tokenAt = tokenInBlock();
    return tokenAt != nullptr ? advance(blockStart(), block_, tokenAt) : tokenWhere_;
}

// Ends the listing's reading. A token that is not an integer or is out of
// range gets the excerpt of its bytes up to the read position, or becomes a
// read error if the file failed under it.
bool IntegerReader::stop(Stop why)
{
    if (why == Stop::notInteger || why == Stop::outOfRange) {
        if (pos_ == end_ && error_ != 0) {
            why = Stop::readError;
        } else {
            excerpt_ = earlierBytes_;
            excerpt_.append(tokenStart_, pos_);
            excerpt_.truncated = offsetOf(pos_) - tokenOffset_ > Excerpt::capacity;
        }
    }
    stopped_ = why;
    return false;
}

bool IntegerReader::nextSlowly(std::int32_t& value)
{
    // The scanning loops work on a local copy of pos_: the compiler could
    // not otherwise keep it in a register, as the bytes read might alias it.
    for (;;) {
        const unsigned char* p = pos_;
        while (isSpace(*p)) {
            ++p;
        }
        pos_ = p;
        if (pos_ != end_) {
            break;
        }
        if (!fill(false)) {
            return stop(error_ != 0 ? Stop::readError : Stop::end);
        }
    }
    tokenOffset_ = offsetOf(pos_);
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
        while (offsetOf(pos_) - tokenOffset_ <= Excerpt::capacity) {
            const int c = peek();
            if (c < 0 || isSpace(static_cast<unsigned char>(c))) {
                break;
            }
            ++pos_;
        }
        return stop(Stop::notInteger);
    }

    // Leading zeros are valid and unbounded, so the value saturates rather
    // than counting digits: past 2^32 it is out of range whatever follows.
    // Eight digits at a time once covers most of an int32_t; the rest, and
    // any long run of zeros, go a digit at a time.
    constexpr std::uint64_t saturated = std::uint64_t{1} << 32;
    const std::uint64_t limit = maxMagnitude + (negative ? 1 : 0);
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
        if (magnitude > limit && offsetOf(pos_) - tokenOffset_ > Excerpt::capacity) {
            break;
        }
        if (!fill(true)) {
            break;
        }
    }
    if (pos_ == end_ && error_ != 0) {
        return stop(Stop::readError);
    }
    if (magnitude > limit) {
        return stop(Stop::outOfRange);
    }
    value = static_cast<std::int32_t>(negative ? 0 - magnitude : magnitude);
    return true;
}
