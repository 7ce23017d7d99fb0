// SPDX-License-Identifier: MIT
#include "reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

IntegerReader::IntegerReader(int fileIn, std::span<unsigned char> storage)
    : fileIn_(fileIn), block_(storage.data()), blockSize_(storage.size() - padding), pos_(block_), end_(block_)
{
    *end_ = 0;
}

Position Position::after(std::span<const unsigned char> bytes) const
{
    const auto* lastLineFeed = static_cast<const unsigned char*>(::memrchr(bytes.data(), '\n', bytes.size()));
    return {line + kernels::countLineFeeds(bytes.data(), bytes.data() + bytes.size()),
            lastLineFeed != nullptr ? offset + static_cast<std::uint64_t>(lastLineFeed - bytes.data()) + 1 : lineStart,
            offset + bytes.size()};
}

bool IntegerReader::fill(bool inToken)
{
    // Once the file has ended or failed, it is not read again: a terminal or
    // a FIFO could otherwise be waited on after its end.
    if (atEnd_ || error_ != 0) {
        return false;
    }
    // Kept before the read replaces the block, and given back if it does
    // not, as the block then stays.
    const std::size_t earlierSize = earlierBytes_.size;
    if (inToken) {
        earlierBytes_.append(token_ != nullptr ? token_ : block_, end_);
    }
    // What the positions need of the block, taken in one pass: the last
    // token's position if it lies in the block, and that of the block's end.
    const Position token = where();
    const Position next = token_ != nullptr ? token.after({token_, end_}) : blockStart_.after({block_, end_});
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
        earlierBytes_.size = earlierSize;
        return false;
    }
    token_ = nullptr;
    tokenWhere_ = token;
    blockStart_ = next;
    pos_ = block_;
    end_ = block_ + n;
    *end_ = 0;
    return true;
}

Position IntegerReader::where() const
{
    return token_ != nullptr ? blockStart_.after({block_, token_}) : tokenWhere_;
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
            excerpt_.append(token_ != nullptr ? token_ : block_, pos_);
            excerpt_.truncated = tokenLength() > Excerpt::capacity;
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
    token_ = pos_;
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
        while (tokenLength() <= Excerpt::capacity) {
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
    std::array<unsigned char, DecimalText::copied> significant{};
    static_assert(tooMany <= DecimalText::copied);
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
        if (outOfRange() && tokenLength() > Excerpt::capacity) {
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
    value.assign(negative && significant[0] != '0', significant.data(), length);
    return true;
}
