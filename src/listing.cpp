// SPDX-License-Identifier: MIT
#include "listing.hpp"

#include "output.hpp"

#include <algorithm>
#include <array>
#include <span>

// Flattened: the reader's next() and the line writer are inlined here (across
// units, by link-time optimisation), so that a pair costs one loop and no
// calls but the write; the bench's instructions-a-pair rows show the gain.
[[gnu::flatten]] Outcome listPairs(int fileIn, int out, std::size_t blockSize)
{
    // Static rather than on the heap or the stack, so that no memory or stack
    // limit under which the program starts at all can keep it from listing.
    static std::array<unsigned char, defaultBlockSize + IntegerReader::padding> storage;
    const std::size_t size = std::clamp<std::size_t>(blockSize, 1, defaultBlockSize) + IntegerReader::padding;
    IntegerReader reader(fileIn, std::span(storage).first(size));
    return readPairs(reader, [out](const DecimalText& a, const DecimalText& b) { return writePairLine(out, a, b); });
}
