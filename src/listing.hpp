// SPDX-License-Identifier: MIT
// The pair listing: integers read two at a time, each pair's line handed on.
#pragma once

#include "outcome.hpp"
#include "output.hpp"
#include "reader.hpp"

#include <cstddef>
#include <string_view>

// Reads pairs from `reader` and hands each pair line to `writeLine(line)`,
// which returns 0 or the errno of a failed write; stops at the first failure.
template <typename WriteLine>
Outcome readPairs(IntegerReader& reader, WriteLine writeLine)
{
    // The reader writes each text straight into the line.
    PairLine line;
    IntegerReader::Cursor at = reader.cursor();
    for (;;) {
        const std::size_t a = reader.next(at, line.first());
        if (a == 0) {
            return outcomeOf(reader.stopped());
        }
        const std::size_t b = reader.next(at, line.second(a));
        if (b == 0) {
            return outcomeOf(reader.stopped(), line.firstText(a));
        }
        if (const int error = writeLine(line.end(a, b)); error != 0) {
            return systemFailure(Outcome::Kind::cannotWrite, error);
        }
    }
}

// Writes one pair line to `out` for every pair read from `fileIn`, with
// blocks of `blockSize` bytes (at most defaultBlockSize).
Outcome listPairs(int fileIn, int out, std::size_t blockSize = defaultBlockSize);
