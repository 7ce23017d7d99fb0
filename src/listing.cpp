#include "listing.hpp"

#include <cstring>

Outcome stopAt(const IntegerReader& reader, const Token& token)
{
    switch (token.kind) {
    case TokenKind::notInteger:
        return inputFailure(Outcome::Kind::notInteger, token.where, reader.excerpt());
    case TokenKind::outOfRange:
        return inputFailure(Outcome::Kind::outOfRange, token.where, reader.excerpt());
    case TokenKind::readError:
        return systemFailure(Outcome::Kind::cannotRead, reader.error());
    case TokenKind::integer:
    case TokenKind::end:
        break;
    }
    return {};
}

// Flattened: the reader's next() and the line writer are inlined here (across
// units, by link-time optimisation), which saves a fifth of the work a pair.
[[gnu::flatten]] Outcome listPairs(int fileIn, int out, std::size_t blockSize)
{
    IntegerReader reader(fileIn, blockSize);
    return listPairs(reader, [out](std::int32_t a, std::int32_t b) { return writePairLine(out, a, b); });
}

namespace {

// Printable ASCII stands as it is; any other byte is shown as \xHH, so that
// no input can send control sequences to a terminal.
std::string shown(const Excerpt& text)
{
    static constexpr const char* hex = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < text.size; ++i) {
        const unsigned char c = text.bytes[i];
        if (c >= 0x20 && c <= 0x7E) {
            s += static_cast<char>(c);
        } else {
            s += "\\x";
            s += hex[c >> 4];
            s += hex[c & 0xF];
        }
    }
    if (text.truncated) {
        s += "...";
    }
    return s;
}

bool startsWithByteOrderMark(const Excerpt& text)
{
    return text.size >= 3 && text.bytes[0] == 0xEF && text.bytes[1] == 0xBB && text.bytes[2] == 0xBF;
}

std::string at(const Position& where)
{
    return std::string(inputName) + ":" + std::to_string(where.line) + ":" + std::to_string(where.column()) + ": ";
}

std::string reason(int error)
{
    return std::strerror(error);
}

std::string describe(const Outcome& outcome)
{
    using Kind = Outcome::Kind;
    switch (outcome.kind) {
    case Kind::clean:
        break;
    case Kind::cannotOpen:
        return "cannot open " + std::string(inputName) + ": " + reason(outcome.error);
    case Kind::cannotRead:
        return "cannot read " + std::string(inputName) + ": " + reason(outcome.error);
    case Kind::cannotWrite:
        return "cannot write standard output: " + reason(outcome.error);
    case Kind::notInteger:
        if (startsWithByteOrderMark(outcome.text)) {
            return at(outcome.where) + "expected an integer, found a UTF-8 byte-order mark";
        }
        return at(outcome.where) + "expected an integer, found '" + shown(outcome.text) + "'";
    case Kind::outOfRange:
        return at(outcome.where) + "integer out of range: " + shown(outcome.text);
    case Kind::unpaired:
        return at(outcome.where) + "unpaired integer at end of file: " + std::to_string(outcome.value);
    }
    return {};
}

}  // namespace

std::string diagnostic(const Outcome& outcome)
{
    if (outcome.kind == Outcome::Kind::clean) {
        return {};
    }
    return "alliances: " + describe(outcome) + "\n";
}

int exitStatus(const Outcome& outcome)
{
    return outcome.kind == Outcome::Kind::clean ? 0 : 1;
}
