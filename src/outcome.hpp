// SPDX-License-Identifier: MIT
// How a run ended: the one diagnostic line it reports, if any, and its exit
// status.
#pragma once

#include "token.hpp"

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <string_view>

// The one file the program reads, in the working directory.
inline constexpr const char* inputName = "alliances.txt";

// How a run ended. Anything but `clean` is a failure with its one diagnostic.
struct Outcome {
    enum class Kind : std::uint8_t {
        clean,        // read to the end: in-range integers, an even number of them
        cannotOpen,   // `error`
        cannotRead,   // `error`
        cannotWrite,  // `error`: standard output
        notInteger,   // `where`, `text`
        outOfRange,   // `where`, `text`, `overflow`
        unpaired,     // `where`, `value`: the integer left over at the end
        usage,        // `text`: the first of the arguments the program does not take
    };
    Kind kind = Kind::clean;
    Position where;
    Excerpt text;
    DecimalText value;
    Overflow overflow;
    int error = 0;
};

// A failure of the system, with its errno.
inline Outcome systemFailure(Outcome::Kind kind, int error)
{
    Outcome outcome;
    outcome.kind = kind;
    outcome.error = error;
    return outcome;
}

// A failure found in the file's contents, at `where`.
inline Outcome inputFailure(Outcome::Kind kind, const Position& where, const Excerpt& text,
                            const DecimalText& value = {})
{
    Outcome outcome;
    outcome.kind = kind;
    outcome.where = where;
    outcome.text = text;
    outcome.value = value;
    return outcome;
}

// The usage error for a command line whose first argument is `argument`.
Outcome unexpectedArgument(const char* argument);

// The outcome of a listing whose reading ended with `stop`, where `pending`
// is the text of a pair's first integer if the reading stopped at its
// second: at the end of the file, that integer is unpaired.
Outcome outcomeOf(const Stop& stop, std::string_view pending = {});

// A diagnostic line, in storage of its own: the program allocates nothing,
// so that no memory limit under which it starts can keep it from reporting.
class Message {
public:
    // Adds as much of `text` as there is room for.
    void append(std::string_view text);
    template <std::integral Number>
    void appendDecimal(Number value)
    {
        std::array<char, 20> digits{};  // the longest, "-9223372036854775808"
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        append({digits.data(), static_cast<std::size_t>(end - digits.data())});
    }
    std::string_view view() const { return {bytes_.data(), size_}; }

private:
    // Room for the longest line: its fixed text and 20 excerpt bytes, each
    // escaped to at most four.
    std::array<char, 512> bytes_{};
    std::size_t size_ = 0;
};

// The diagnostic line for `outcome`, "alliances: ...\n"; empty when clean.
Message diagnostic(const Outcome& outcome);

// 0 for a clean run, 2 for a usage error, 1 otherwise.
int exitStatus(const Outcome& outcome);
