// SPDX-License-Identifier: MIT
#include "reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

IntegerReader::IntegerReader(int fileIn, Block block)
    : fileIn_(fileIn), block_(block), pos_(block.data()), end_(block.end(0))
{
}

Position Position::after(std::span<const unsigned char> bytes) const
{
    const auto* lastLineFeed = static_cast<const unsigned char*>(::memrchr(bytes.data(), '\n', bytes.size()));
    return {line + kernels::countLineFeeds(bytes.data(), bytes.data() + bytes.size()),
            lastLineFeed != nullptr ? offset + static_cast<std::uint64_t>(lastLineFeed - bytes.data()) + 1 : lineStart,
            offset + bytes.size()};
}

Position IntegerReader::where() const
{
    return tokenInThisBlock() ? blockStart_.after({block_.data(), tokenInBlock()}) : carried_.where;
}

Excerpt IntegerReader::excerpt() const
{
    Excerpt e = tokenInThisBlock() ? Excerpt{} : carried_.head;
    e.append(tokenInBlock(), pos_);
    e.truncated = tokenLength() > Excerpt::capacity;
    return e;
}

bool IntegerReader::fill()
{
    // Once the file has ended or failed, it is not read again: a terminal or
    // a FIFO could otherwise be waited on after its end.
    if (atEnd_ || error_ != 0) {
        return false;
    }
    // What the positions need of the block, taken in one pass: the last
    // token's, and that of the block's end; and the token's bytes here, for
    // its excerpt should it be under way and fail. Kept only once the read
    // has replaced the block.
    const unsigned char* first = tokenInBlock();
    const Position atFirst = blockStart_.after({block_.data(), first});
    const Position next = atFirst.after({first, end_});
    Carried carried = tokenInThisBlock() ? Carried{atFirst, {}} : carried_;
    carried.head.append(first, end_);
    ssize_t n = 0;
    do {
        n = ::read(fileIn_, block_.data(), block_.capacity());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        if (n < 0) {
            error_ = errno;
        } else {
            atEnd_ = true;
        }
        return false;
    }
    carried_ = carried;
    blockStart_ = next;
    pos_ = block_.data();
    end_ = block_.end(static_cast<std::size_t>(n));
    return true;
}

std::size_t IntegerReader::stop(Stop::Why why)
{
    stop_ = {why, where(), {}, error_, {}};
    if (why == Stop::Why::notInteger || why == Stop::Why::outOfRange) {
        stop_.text = excerpt();
    }
    return 0;
}

std::size_t IntegerReader::endToken(std::size_t size, Stop::Why why)
{
    if (pos_ == end_ && error_ != 0) {
        return stop(Stop::Why::readError);
    }
    return size != 0 ? size : stop(why);
}

bool IntegerReader::skipSpace()
{
    // The scanning loop works on a local copy of pos_: the compiler could
    // not otherwise keep it in a register, as the bytes read might alias it.
    for (;;) {
        const unsigned char* p = pos_;
        while (isSpace(*p)) {
            ++p;
        }
        pos_ = p;
        if (pos_ != end_) {
            return true;
        }
        if (!fill()) {
            return false;
        }
    }
}

std::size_t IntegerReader::nextSlowly(char* text)
{
    if (!skipSpace()) {
        return stop(error_ != 0 ? Stop::Why::readError : Stop::Why::end);
    }
    token_ = offsetOf(pos_);
    const unsigned char sign = bytes.sign[*pos_] != 0 ? *pos_ : 0;
    pos_ += bytes.sign[*pos_];
    // At the block's end the sentinel fails the first test, and only then
    // is the block refilled.
    if (!isDigit(*pos_) && !isDigit(peek())) {
        return notInteger();
    }
    return digits(sign, text);
}

std::size_t IntegerReader::notInteger()
{
    // Read on to the next white space, but only as far as the diagnostic
    // shows: once the byte after its last has decided the "...", or the
    // token has shown itself a byte-order mark, no further read may wait
    // for more.
    while (tokenLength() <= Excerpt::capacity &&
           (tokenLength() != Excerpt::byteOrderMarkSize || !excerpt().startsWithByteOrderMark())) {
        const int c = peek();
        if (c < 0 || isSpace(static_cast<unsigned char>(c))) {
            break;
        }
        ++pos_;
    }
    return endToken(0, Stop::Why::notInteger);
}

std::size_t IntegerReader::digits(unsigned char sign, char* text)
{
    const bool negative = sign == '-';
    // Leading zeros are valid and unbounded: they are skipped, across
    // blocks, and the significant digits kept, twelve at most: eleven are
    // out of range whatever follows, and a twelfth says that more digits
    // follow the one that decides.
    constexpr unsigned kept = 12;
    std::array<unsigned char, textCopy> significant{};  // as writeText() reads them
    static_assert(kept <= textCopy);
    unsigned length = 0;
    std::uint64_t zeros = 0;
    // Ten digits past the limit decide; if not, the eleventh does.
    const auto overflow = [&] {
        const std::size_t deciding = inRange(negative, significant.data(), 10) ? 11 : 10;
        return Overflow{static_cast<char>(sign), zeros,
                        DecimalText::of({reinterpret_cast<const char*>(significant.data()), deciding}),
                        length > deciding};
    };
    for (;;) {
        const unsigned char* p = pos_;
        if (length == 0) {
            while (*p == '0') {
                ++p;
            }
            zeros += static_cast<std::uint64_t>(p - pos_);
        }
        for (; isDigit(*p); ++p) {
            if (length < kept) {
                significant[length++] = *p;
            }
        }
        pos_ = p;
        if (pos_ != end_) {
            break;
        }
        // Out of range, and its diagnostic decided: its excerpt, once a byte
        // past what that shows has come, or else the zeros' form, once a
        // digit past the deciding one has. The rest of the digits, however
        // many, are not read.
        if (tokenLength() > Excerpt::capacity && !inRange(negative, significant.data(), length) &&
            (overflow().fitsExcerpt() || overflow().more)) {
            break;
        }
        if (!fill()) {
            break;
        }
    }
    if (length == 0) {  // zeros alone: zero
        significant[length++] = '0';
    }
    if (inRange(negative, significant.data(), length)) {
        return endToken(writeText(negative, significant.data(), length, text), Stop::Why::outOfRange);
    }
    const std::size_t size = endToken(0, Stop::Why::outOfRange);
    stop_.overflow = overflow();
    return size;
}
