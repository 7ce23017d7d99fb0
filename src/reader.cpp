#include "reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>

namespace {

// The six white-space bytes of the C locale: space and \t \n \v \f \r.
bool isSpace(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

IntegerReader::IntegerReader(int fileIn, std::size_t blockSize)
    : fileIn_(fileIn), block_(blockSize > 0 ? blockSize : 1), pos_(block_.data()), end_(pos_)
{
}

bool IntegerReader::fill()
{
    // Once the file has ended or failed, it is not read again: a terminal or
    // a FIFO could otherwise be waited on after its end.
    if (atEnd_ || error_ != 0) {
        return false;
    }
    ssize_t n = 0;
    do {
        n = ::read(fileIn_, block_.data(), block_.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        if (n < 0) {
            error_ = errno;
        } else {
            atEnd_ = true;
        }
        return false;
    }
    blockOffset_ += static_cast<std::uint64_t>(end_ - block_.data());
    pos_ = block_.data();
    end_ = pos_ + n;
    return true;
}

// A token that is not an integer ends the listing, so the rest of its bytes
// (up to white space) are read only to show them.
Token IntegerReader::stopped(Token token, int c) const
{
    if (c == failedRead) {
        token.kind = TokenKind::readError;
        token.error = error_;
    }
    return token;
}

Token IntegerReader::next()
{
    Token token;
    int c = 0;
    for (;;) {
        c = peek();
        if (c < 0) {
            return stopped(token, c);
        }
        if (c == '\n') {
            ++line_;
            lineStart_ = offsetOf(pos_) + 1;
        } else if (!isSpace(c)) {
            break;
        }
        ++pos_;
    }
    const std::uint64_t offset = offsetOf(pos_);
    token.where = {line_, offset - lineStart_ + 1, offset};

    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        token.text.add(static_cast<unsigned char>(c));
        ++pos_;
        c = peek();
    }
    if (!isDigit(c)) {
        token.kind = TokenKind::notInteger;
        while (c >= 0 && !isSpace(c) && !token.text.truncated) {
            token.text.add(static_cast<unsigned char>(c));
            ++pos_;
            c = peek();
        }
        return stopped(token, c);
    }

    // Leading zeros are valid and unbounded, so the digits are folded in as
    // they come; past 2^32 the value is out of range anyway and stops growing.
    std::uint64_t magnitude = 0;
    do {
        if (magnitude <= std::numeric_limits<std::uint32_t>::max()) {
            magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
        }
        token.text.add(static_cast<unsigned char>(c));
        ++pos_;
        c = peek();
    } while (isDigit(c));
    if (c == failedRead) {
        return stopped(token, c);
    }

    constexpr std::uint64_t maxMagnitude = std::numeric_limits<std::int32_t>::max();
    if (magnitude > maxMagnitude + (negative ? 1 : 0)) {
        token.kind = TokenKind::outOfRange;
        return token;
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    token.kind = TokenKind::integer;
    token.value = static_cast<std::int32_t>(negative ? -value : value);
    return token;
}
