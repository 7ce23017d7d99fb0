// SPDX-License-Identifier: MIT
#include "listing.hpp"

#include <algorithm>
#include <span>

// Flattened: the reader's next() and the line writer, down to the write
// system call, are inlined here (across units, by link-time optimisation),
// so that a pair costs one loop and no calls; the bench's instructions-a-
// pair rows show the gain.
[[gnu::flatten]] Outcome listPairs(int fileIn, int out, std::size_t blockSize)
{
    // Static rather than on the heap or the stack, so that no memory or stack
    // limit under which the program starts at all can keep it from listing.
    static BlockStorage<defaultBlockSize> storage;
    const std::size_t size = std::clamp<std::size_t>(blockSize, 1, defaultBlockSize) + Block::padding;
    IntegerReader reader(fileIn, Block{std::span(storage).first(size)});
    return readPairs(reader, [out](std::string_view line) { return writeLine(out, line); });
}
