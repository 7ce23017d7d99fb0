// SPDX-License-Identifier: MIT
// Positions in the file: Position::after against a byte-by-byte walk, and
// the reader's where() for every token at every block size.

#include "memory_file.hpp"
#include "reader.hpp"
#include "stream_reference.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks positions against walk(), the reference for both tests. One gives Position::after random
// bytes from random starting points; the other steps a reader through a fixed input and compares
// where() after each next(). show() only words their failure messages.
std::string show(const Position& p)
{
    return std::to_string(p.line) + ":" + std::to_string(p.column()) + " (offset " + std::to_string(p.offset) + ")";
}

TEST(Position, AfterMatchesAByteByByteWalk)
{
    std::mt19937_64 rng(testSeed());
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<std::size_t> length(0, 600);
    std::uniform_int_distribution<std::uint64_t> big(0, std::uint64_t{1} << 40);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes(length(rng), '\0');
        for (char& c : bytes) {
            // A newline is forced about one time in four. Uniform bytes alone would give one in
            // 256, so few inputs would have several lines.
            c = kind(rng) == 0 ? '\n' : static_cast<char>(byte(rng));
        }
        // Past 2^32 too, as on a 32-bit machine's large files.
        const std::uint64_t offset = big(rng);
        // std::min keeps the unsigned subtraction from wrapping when the offset is small: offset 5
        // with a draw of 700 gives 0.
        const Position from{big(rng), offset - std::min(offset, big(rng) % 1000), offset};
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        const Watchdog watchdog("Position::after over " + std::to_string(bytes.size()) + " bytes to return");
        const Position got = from.after({data, bytes.size()});
        const Position expected = walk(from, bytes);
        ASSERT_EQ(got, expected) << "after " << bytes.size() << " bytes from " << show(from) << ": " << show(got)
                                 << ", walked " << show(expected);
    }
}

// Integers on lines of every length, then a token that is not one: each
// token's position, and the failing one's, must not depend on where the
// blocks end.
TEST(Position, WhereIsTheSameAtEveryBlockSize)
{
    std::string input;
    std::vector<std::uint64_t> starts;
    for (int line = 0; line < 12; ++line) {
        input.append(static_cast<std::size_t>(line % 4), ' ');
        for (int i = 0; i <= line % 5; ++i) {
            starts.push_back(input.size());
            input += std::to_string(line * 1000 + i) + (i % 2 == 0 ? " " : "\t");
        }
        input += line % 3 == 0 ? "\r\n" : "\n";
    }
    input += "\n  ";
    starts.push_back(input.size());
    input += "-x";
    // Size 1 separates all neighbouring bytes; the last size holds the whole input with a byte to
    // spare.
    for (std::size_t blockSize = 1; blockSize <= input.size() + 1; ++blockSize) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        const Watchdog watchdog("the reader at block size " + std::to_string(blockSize) + " to reach the last token");
        const int fileIn = memoryFile(input);
        std::vector<unsigned char> storage(blockSize + Block::padding);
        IntegerReader reader(fileIn, Block{storage});
        std::array<char, textRoom> text{};
        for (const std::uint64_t start : starts) {
            const bool read = reader.next(text.data()) != 0;
            // Walked afresh from the start of the input, so the expected value owes nothing to the
            // block size or to earlier tokens.
            const Position expected = walk({}, std::string_view(input).substr(0, start));
            ASSERT_EQ(reader.where(), expected)
                << "the token at offset " << start << ": " << show(reader.where()) << ", expected " << show(expected);
            // Only the last token, "-x", may make next() return 0. Its position is compared first,
            // so where() must give the start of the failing token too.
            ASSERT_EQ(read, start != starts.back());
        }
        EXPECT_EQ(reader.stopped().why, Stop::Why::notInteger);
        ::close(fileIn);
    }
}

}  // namespace
