// SPDX-License-Identifier: MIT
// The pair listing: integers read two at a time, each pair handed on.
#pragma once

#include "outcome.hpp"
#include "reader.hpp"

#include <cstddef>

// Reads pairs from `reader` and hands each to `writePair(a, b)`, which
// returns 0 or the errno of a failed write; stops at the first failure.
template <typename WritePair>
Outcome readPairs(IntegerReader& reader, WritePair writePair)
{
    DecimalText a;
    DecimalText b;
    for (;;) {
        if (!reader.next(a)) {
            return reader.stopped() == Stop::end ? Outcome{} : outcomeOfStop(reader);
        }
        if (!reader.next(b)) {
            // At the end, the last token read is `a`.
            if (reader.stopped() == Stop::end) {
                return inputFailure(Outcome::Kind::unpaired, reader.where(), {}, a);
            }
            return outcomeOfStop(reader);
        }
        if (const int error = writePair(a, b); error != 0) {
            return systemFailure(Outcome::Kind::cannotWrite, error);
        }
    }
}

// Writes one pair line to `out` for every pair read from `fileIn`, with
// blocks of `blockSize` bytes (at most defaultBlockSize).
Outcome listPairs(int fileIn, int out, std::size_t blockSize = defaultBlockSize);
