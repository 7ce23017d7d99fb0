// SPDX-License-Identifier: MIT
// The pair listing and how its end is reported.
#pragma once

#include "output.hpp"
#include "reader.hpp"

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr const char* inputName = "alliances.txt";

// How a run ended. Anything but `clean` is a failure with its one diagnostic.
struct Outcome {
    enum class Kind {
        clean,        // read to the end: in-range integers, an even number of them
        cannotOpen,   // `error`
        cannotRead,   // `error`
        cannotWrite,  // `error`: standard output
        notInteger,   // `where`, `text`
        outOfRange,   // `where`, `text`
        unpaired,     // `where`, `value`: the integer left over at the end
        usage,        // `text`: the first of the arguments the program does not take
    };
    Kind kind = Kind::clean;
    Position where;
    Excerpt text;
    DecimalText value;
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

// The outcome of the stop of `reader`, for any stop but the end.
Outcome stopAt(const IntegerReader& reader);

// Reads pairs from `reader` and hands each to `writePair(a, b)`, which
// returns 0 or the errno of a failed write; stops at the first failure.
template <typename WritePair>
Outcome listPairs(IntegerReader& reader, WritePair writePair)
{
    DecimalText a;
    DecimalText b;
    for (;;) {
        if (!reader.next(a)) {
            return reader.stopped() == Stop::end ? Outcome{} : stopAt(reader);
        }
        if (!reader.next(b)) {
            // At the end, the last token read is `a`.
            if (reader.stopped() == Stop::end) {
                return inputFailure(Outcome::Kind::unpaired, reader.where(), {}, a);
            }
            return stopAt(reader);
        }
        if (const int error = writePair(a, b); error != 0) {
            return systemFailure(Outcome::Kind::cannotWrite, error);
        }
    }
}

// Writes one pair line to `out` for every pair read from `fileIn`.
Outcome listPairs(int fileIn, int out, std::size_t blockSize = defaultBlockSize);

// A diagnostic line, in storage of its own: the program allocates nothing,
// so that no memory limit under which it starts can keep it from reporting.
class Message {
public:
    // Adds as much of `text` as there is room for.
    void append(std::string_view text);
    void appendDecimal(std::int64_t value);
    std::string_view view() const { return {bytes_.data(), size_}; }

private:
    // The longest line, escapes and all, is about 200 bytes.
    std::array<char, 512> bytes_{};
    std::size_t size_ = 0;
};

// The diagnostic line for `outcome`, "alliances: ...\n"; empty when clean.
Message diagnostic(const Outcome& outcome);

// 0 for a clean run, 2 for a usage error, 1 otherwise.
int exitStatus(const Outcome& outcome);
