// SPDX-License-Identifier: MIT
#include "reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

Position IntegerReader::advance(const Position& from, const unsigned char* fromAt, const unsigned char* to) const
{
    const auto* lastLineFeed =
        static_cast<const unsigned char*>(::memrchr(fromAt, '\n', static_cast<std::size_t>(to - fromAt)));
    return {from.line + kernels::countLineFeeds(fromAt, to),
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

bool IntegerReader::nextSlowly(DecimalText& value)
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

    // Leading zeros are valid and unbounded: they are skipped, across
    // blocks, and the significant digits kept, eleven at most, as eleven
    // are out of range whatever follows.
    constexpr unsigned tooMany = 11;
    std::array<unsigned char, tooMany> significant{};
    unsigned length = 0;
    const auto outOfRange = [&] {
        return length == tooMany || (length == 10 && !kernels::tenDigitsFit(significant.data(), negative));
    };
    for (;;) {
        const unsigned char* p = pos_;
        if (length == 0) {
            while (*p == '0') {
                ++p;
            }
        }
        for (; isDigit(*p); ++p) {
            if (length < tooMany) {
                significant[length++] = *p;
            }
        }
        pos_ = p;
        if (pos_ != end_) {
            break;
        }
        // Out of range and longer than its excerpt: the diagnostic is
        // decided, and the rest of the digits, however many, are not read.
        if (outOfRange() && offsetOf(pos_) - tokenOffset_ > Excerpt::capacity) {
            break;
        }
        if (!fill(true)) {
            break;
        }
    }
    if (pos_ == end_ && error_ != 0) {
        return stop(Stop::readError);
    }
    if (outOfRange()) {
        return stop(Stop::outOfRange);
    }
    if (length == 0) {  // zeros alone: zero, which has no sign
        significant[length++] = '0';
    }
    const bool minus = negative && significant[0] != '0';
    value.bytes[0] = '-';
    std::memcpy(value.bytes.data() + static_cast<int>(minus), significant.data(), length);
    value.size = static_cast<std::uint8_t>(length + static_cast<unsigned>(minus));
    return true;
}
