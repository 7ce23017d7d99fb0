// SPDX-License-Identifier: MIT
// Writing whole lines to a file descriptor, and building a pair line.
#pragma once

#include "token.hpp"
#include "write_call.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

inline constexpr std::string_view bannerLine = "Corveth Alliance Problem - Start\n";

// The rest of a line of which one write call took `taken` (a byte count, or
// a negated errno), written as writeLine promises. Returns as it does. Out
// of line, off the registers of the loops that write lines.
[[gnu::noinline, gnu::cold]] int finishLine(int fd, std::string_view line, long taken);

// Writes all of `line` with one write() (more only if the system takes part
// of it), retrying after a signal and waiting while a non-blocking `fd` is
// full. Returns 0, or the errno of the write that failed. The common case,
// all of it at once, is inline, down to the system call itself.
//
// An empty line makes no write() at all, whoever passes one: a write of no
// bytes is not nothing everywhere, as a datagram socket sends it as an
// empty record, and under `stty tostop` a background process that makes it
// to its terminal is stopped.
[[gnu::always_inline]] inline int writeLine(int fd, std::string_view line)
{
    if (line.empty()) {
        return 0;
    }
    const long taken = writeCall(fd, line.data(), line.size());
    return taken == static_cast<long>(line.size()) ? 0 : finishLine(fd, line, taken);
}

// A pair line, "{ A , B },  \n", built in place: the reader writes each
// integer's text straight into its slot, and each fixed piece is stored
// whole after it, over whatever the text's writing left past its end, so
// that no text is copied twice and no length needs a loop of its own.
class PairLine {
public:
    // Where the first integer's text goes; textRoom bytes may be written.
    char* first() { return bytes_.data() + opening.size(); }
    // Ends the first text after its `size` bytes; returns where the second's
    // goes, after the comma.
    char* second(std::size_t firstSize)
    {
        char* comma = first() + firstSize;
        std::memcpy(comma, &separator, sizeof separator);
        return comma + separatorSize;
    }
    // Ends the second text, and returns the whole line.
    std::string_view end(std::size_t firstSize, std::size_t secondSize)
    {
        const std::size_t size = opening.size() + firstSize + separatorSize + secondSize + endingSize;
        if (size == 0) {
            __builtin_unreachable();  // a pair line is never empty, which spares writeLine its test
        }
        std::memcpy(bytes_.data() + size - endingSize, &ending, sizeof ending);
        return {bytes_.data(), size};
    }
    std::string_view firstText(std::size_t size) const { return {bytes_.data() + opening.size(), size}; }

private:
    // The fixed pieces, each padded to the size of one store, and held as a
    // number of that size, which the compiler stores as an immediate.
    static constexpr std::string_view opening = "{ ";
    static constexpr auto separator = std::bit_cast<std::uint32_t>(std::array<char, 4>{' ', ',', ' '});
    static constexpr std::size_t separatorSize = 3;
    static constexpr auto ending = std::bit_cast<std::uint64_t>(std::array<char, 8>{' ', '}', ',', ' ', ' ', '\n'});
    static constexpr std::size_t endingSize = 6;

    static constexpr std::size_t size = 48;
    // Every store within the line, at the longest texts: the second text's
    // writing, and the ending's store after it.
    static_assert(opening.size() + longestText + separatorSize + textRoom <= size);
    static_assert(opening.size() + longestText + separatorSize + longestText + sizeof ending <= size);

    std::array<char, size> bytes_ = {'{', ' '};
};
