// SPDX-License-Identifier: MIT
#include "outcome.hpp"

#include <array>
#include <cstring>

Outcome unexpectedArgument(const char* argument)
{
    Outcome outcome;
    outcome.kind = Outcome::Kind::usage;
    const std::size_t length = ::strnlen(argument, Excerpt::capacity + 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(argument);
    outcome.text.append(bytes, bytes + length);
    outcome.text.truncated = length > Excerpt::capacity;
    return outcome;
}

Outcome outcomeOf(const Stop& stop, std::string_view pending)
{
    using Why = Stop::Why;
    switch (stop.why) {
    case Why::end:
        return pending.empty() ? Outcome{}
                               : inputFailure(Outcome::Kind::unpaired, stop.where, {}, DecimalText::of(pending));
    case Why::notInteger:
        return inputFailure(Outcome::Kind::notInteger, stop.where, stop.text);
    case Why::outOfRange: {
        Outcome outcome = inputFailure(Outcome::Kind::outOfRange, stop.where, stop.text);
        outcome.overflow = stop.overflow;
        return outcome;
    }
    case Why::readError:
        return systemFailure(Outcome::Kind::cannotRead, stop.error);
    }
    return {};
}

void Message::append(std::string_view text)
{
    // A byte at a time rather than memcpy(): a diagnostic is short, and the
    // program then needs no memcpy() from the C library, whose symbol
    // version alone costs its start-up more than this loop ever does.
    for (const char c : text) {
        if (size_ == bytes_.size()) {
            break;
        }
        bytes_[size_++] = c;
    }
}

namespace {

// Printable ASCII but the backslash stands as it is; a backslash is shown as
// \\ and any other byte as \xHH, so that no input can send control sequences
// to a terminal and every excerpt reads back to one sequence of bytes.
void appendShown(Message& m, const Excerpt& text)
{
    static constexpr std::string_view hex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size; ++i) {
        const unsigned char c = text.bytes[i];
        if (c == '\\') {
            m.append("\\\\");
        } else if (c >= 0x20 && c <= 0x7E) {
            const char plain = static_cast<char>(c);
            m.append({&plain, 1});
        } else {
            const std::array<char, 4> escaped = {'\\', 'x', hex[c >> 4], hex[c & 0xF]};
            m.append({escaped.data(), escaped.size()});
        }
    }
    if (text.truncated) {
        m.append("...");
    }
}

// An out-of-range integer: its first bytes as an excerpt, unless leading
// zeros would fill it; then its sign, the number of zeros in brackets, and
// its digits up to the one that puts it out of range, "-[13 zeros]21474836480",
// with "..." where more digits follow, as an excerpt has where more bytes
// do: the brackets tell it from the file's own bytes, which here are only a
// sign and digits.
void appendOverflow(Message& m, const Outcome& outcome)
{
    const Overflow& o = outcome.overflow;
    if (o.fitsExcerpt()) {
        appendShown(m, outcome.text);
        return;
    }
    if (o.sign != 0) {
        m.append({&o.sign, 1});
    }
    m.append("[");
    m.appendDecimal(o.zeros);
    m.append(" zeros]");
    m.append(o.digits.view());
    if (o.more) {
        m.append("...");
    }
}

// "alliances.txt:LINE:COL: "
void appendPlace(Message& m, const Position& where)
{
    m.append(inputName);
    m.append(":");
    m.appendDecimal(where.line);
    m.append(":");
    m.appendDecimal(where.column());
    m.append(": ");
}

// "cannot VERB WHAT: REASON"
void appendSystemFailure(Message& m, std::string_view verb, std::string_view what, int error)
{
    m.append("cannot ");
    m.append(verb);
    m.append(" ");
    m.append(what);
    m.append(": ");
    // strerror() would build "Unknown error N" on the heap; this allocates
    // nothing for any number.
    if (const char* description = ::strerrordesc_np(error); description != nullptr) {
        m.append(description);
    } else {
        m.append("Unknown error ");
        m.appendDecimal(error);
    }
}

void describe(Message& m, const Outcome& outcome)
{
    using Kind = Outcome::Kind;
    switch (outcome.kind) {
    case Kind::clean:
        break;
    case Kind::cannotOpen:
        appendSystemFailure(m, "open", inputName, outcome.error);
        break;
    case Kind::cannotRead:
        appendSystemFailure(m, "read", inputName, outcome.error);
        break;
    case Kind::cannotWrite:
        appendSystemFailure(m, "write", "standard output", outcome.error);
        break;
    case Kind::notInteger:
        appendPlace(m, outcome.where);
        if (outcome.text.startsWithByteOrderMark()) {
            m.append("expected an integer, found a UTF-8 byte-order mark");
        } else {
            m.append("expected an integer, found '");
            appendShown(m, outcome.text);
            m.append("'");
        }
        break;
    case Kind::outOfRange:
        appendPlace(m, outcome.where);
        m.append("integer out of range: ");
        appendOverflow(m, outcome);
        break;
    case Kind::unpaired:
        appendPlace(m, outcome.where);
        m.append("unpaired integer at end of file: ");
        m.append(outcome.value.view());
        break;
    case Kind::usage:
        m.append("unexpected argument '");
        appendShown(m, outcome.text);
        m.append("'; usage: alliances (no arguments; lists ./");
        m.append(inputName);
        m.append("; see alliances(1))");
        break;
    }
}

}  // namespace

Message diagnostic(const Outcome& outcome)
{
    Message m;
    if (outcome.kind != Outcome::Kind::clean) {
        m.append("alliances: ");
        describe(m, outcome);
        m.append("\n");
    }
    return m;
}

int exitStatus(const Outcome& outcome)
{
    using Kind = Outcome::Kind;
    switch (outcome.kind) {
    case Kind::clean:
        return 0;
    case Kind::usage:
        return 2;
    case Kind::cannotOpen:
    case Kind::cannotRead:
    case Kind::cannotWrite:
    case Kind::notInteger:
    case Kind::outOfRange:
    case Kind::unpaired:
        return 1;
    }
    return 1;
}
