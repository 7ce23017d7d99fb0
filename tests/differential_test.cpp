// SPDX-License-Identifier: MIT
// Seeded random inputs, checked against the standard library's formatted
// extraction. A failure names its seed; ALLIANCES_TEST_SEED=N reruns from N.

#include "cases.hpp"
#include "stream_reference.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>

using namespace std::string_literals;

namespace {

using Rng = std::mt19937_64;

std::size_t below(Rng& rng, std::size_t n)
{
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

std::string randomInteger(Rng& rng, std::size_t longZeros)
{
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    switch (below(rng, 4)) {
    case 0:
        value = std::uniform_int_distribution<std::int64_t>(-1000, 1000)(rng);
        break;
    case 1: {
        const std::int64_t edges[] = {lo, lo + 1, hi - 1, hi, 0, -1, 1};
        value = edges[below(rng, std::size(edges))];
        break;
    }
    default:
        value = std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
        break;
    }
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (below(rng, 6) == 0) {
        digits.insert(0, below(rng, 4) + 1, '0');
    } else if (longZeros > 0 && below(rng, 5000) == 0) {
        digits.insert(0, longZeros, '0');
    }
    if (value < 0 || (value == 0 && below(rng, 4) == 0)) {
        digits.insert(0, 1, '-');
    } else if (below(rng, 5) == 0) {
        digits.insert(0, 1, '+');
    }
    return digits;
}

std::string randomSpace(Rng& rng, std::size_t longRun)
{
    static const std::string spaces = "  \n\n\t\v\f\r";
    if (longRun > 0 && below(rng, 5000) == 0) {
        return std::string(longRun, spaces[below(rng, spaces.size())]);
    }
    std::string run;
    for (std::size_t n = below(rng, 3) + 1; n > 0; --n) {
        run += spaces[below(rng, spaces.size())];
    }
    return run;
}

// The sum of two decimal digit strings, in decimal: wide enough for any
// length, on a 32-bit machine too.
std::string addDecimal(const std::string& x, const std::string& y)
{
    std::string sum;
    int carry = 0;
    for (std::size_t i = 0; i < std::max(x.size(), y.size()) || carry != 0; ++i) {
        const int dx = i < x.size() ? x[x.size() - 1 - i] - '0' : 0;
        const int dy = i < y.size() ? y[y.size() - 1 - i] - '0' : 0;
        sum.insert(sum.begin(), static_cast<char>('0' + (dx + dy + carry) % 10));
        carry = (dx + dy + carry) / 10;
    }
    return sum;
}

// An integer past 2^64 whose value modulo 2^64 lies in the int32_t range, so
// that a magnitude that wraps instead of saturating reads as that value.
// From 20 to 39 digits: long enough to take several eight-digit steps.
std::string wrappingInteger(Rng& rng)
{
    const std::uint64_t multiple = std::uniform_int_distribution<std::uint64_t>(1, std::uint64_t{1} << 63)(rng);
    const std::uint64_t rest = std::uniform_int_distribution<std::uint64_t>(0, 2147483648)(rng);
    std::string digits = std::to_string(multiple);
    for (int bit = 0; bit < 64; ++bit) {
        digits = addDecimal(digits, digits);
    }
    return (below(rng, 2) == 0 ? "-" : "") + addDecimal(digits, std::to_string(rest));
}

// An integer of 10 to 13 significant digits after up to 24 leading zeros,
// with or without a sign, most often out of range: around the edge where
// the zeros push the digit that puts it out of range past the diagnostic's
// excerpt, with or without digits after that one. Its first ten digits are
// often the limit's, where the eleventh decides.
std::string outOfRangeAfterZeros(Rng& rng)
{
    static const std::string signs[] = {"", "+", "-"};
    const std::string& sign = signs[below(rng, std::size(signs))];
    std::string digits =
        below(rng, 3) == 0 ? "2147483648"
                           : std::to_string(std::uniform_int_distribution<std::uint64_t>(1000000000, 9999999999)(rng));
    for (std::size_t more = below(rng, 4); more > 0; --more) {
        digits += static_cast<char>('0' + below(rng, 10));
    }
    // Most often 8 to 11 zeros, where the sign alone can tip the edge.
    const std::size_t zeros = below(rng, 3) == 0 ? below(rng, 25) : 8 + below(rng, 4);
    return sign + std::string(zeros, '0') + digits;
}

// What may end a listing early. It is either a token of its own or stuck to
// the integer before it.
std::string randomStop(Rng& rng)
{
    switch (below(rng, 8)) {
    case 0:
    case 1:
        return wrappingInteger(rng);
    case 2:
    case 3:
        return outOfRangeAfterZeros(rng);
    default:
        break;
    }
    static const std::string stops[] = {
        "x",
        ",",
        ".5",
        "-",
        "+",
        "+-1",
        "-+1",
        "- 1",
        "\xEF\xBB\xBF",
        "\x80",
        "\0"s,
        "0x1F",
        "2147483648",
        "-2147483649",
        "4294967296",
        "99999999999999999999999",
        "-000000000002147483649",
    };
    return stops[below(rng, std::size(stops))];
}

// Integers and white space, with perhaps a stop and more integers after it,
// and perhaps no white space at the end. `longRuns` sets the length of rare
// runs of white space and leading zeros that cross the reader's blocks.
std::string randomInput(Rng& rng, std::size_t integers, std::size_t longRuns)
{
    std::string bytes;
    if (below(rng, 4) == 0) {
        bytes += randomSpace(rng, 0);
    }
    const std::size_t stopAt = below(rng, 3) == 0 ? below(rng, integers + 1) : integers;
    for (std::size_t i = 0; i < integers; ++i) {
        if (i == stopAt) {
            if (below(rng, 2) == 0 && !bytes.empty()) {
                bytes.pop_back();  // stuck to the integer before it
            }
            bytes += randomStop(rng) + randomSpace(rng, 0);
        }
        bytes += randomInteger(rng, longRuns) + randomSpace(rng, longRuns);
    }
    if (below(rng, 3) == 0 && !bytes.empty()) {
        bytes.pop_back();
    }
    return bytes;
}

// Bytes from a small alphabet, where signs, digits and odd bytes meet in
// every order.
std::string randomSoup(Rng& rng, std::size_t size)
{
    static const std::string alphabet = "0123456789000+-  \n\t\r.x";
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
        bytes += alphabet[below(rng, alphabet.size())];
    }
    return bytes;
}

std::string inputFor(std::uint64_t seed, bool large)
{
    Rng rng(seed);
    if (large) {
        return randomInput(rng, 20000 + below(rng, 60000), 70000 + below(rng, 3000));
    }
    return below(rng, 4) == 0 ? randomSoup(rng, below(rng, 60)) : randomInput(rng, below(rng, 40), 0);
}

// "alliances.txt:LINE:COL" for a byte offset.
std::string locate(const std::string& bytes, std::uint64_t offset)
{
    const Position at = walk({}, std::string_view(bytes).substr(0, offset));
    return "alliances.txt:" + std::to_string(at.line) + ":" + std::to_string(at.column());
}

// Where each test's seeds start, after ALLIANCES_TEST_SEED.
constexpr std::uint64_t smallSeeds = 0;
constexpr std::uint64_t largeSeeds = 1000000;
constexpr std::uint64_t smallBlockSeeds = 2000000;

// A seed, with the ALLIANCES_TEST_SEED that makes it its test's first.
std::string seedNamed(std::uint64_t seed, std::uint64_t start)
{
    return "seed " + std::to_string(seed) + " (ALLIANCES_TEST_SEED=" + std::to_string(seed - start) +
           " tries it first)";
}

void checkProgramAgainstStreamLoop(std::uint64_t seed, bool large)
{
    // Named by a failure, and by the watchdog should the program hang.
    const std::string which =
        (large ? "large input, " : "small input, ") + seedNamed(seed, large ? largeSeeds : smallSeeds);
    SCOPED_TRACE(which);
    const std::string bytes = inputFor(seed, large);
    const TempDir dir;
    const auto path = dir.path() / "alliances.txt";
    writeFile(path, bytes);

    const Result run = runProgram(dir.path(), {.input = which});
    std::ifstream fileIn(path);
    const StreamVerdict verdict = streamVerdict(bytes);
    const LineDifference difference = firstDifference(run.out, banner + streamListing(fileIn));
    if (difference.line != 0) {
        // Line 1 is the banner; line k + 2 lists pair k, whose first integer
        // extraction found at pairStarts[k]. Past those, the readings part
        // where extraction stopped.
        const std::size_t pair = difference.line >= 2 ? difference.line - 2 : 0;
        const std::uint64_t at = pair < verdict.pairStarts.size()           ? verdict.pairStarts[pair]
                                 : verdict.end == StreamVerdict::End::clean ? bytes.size()
                                                                            : verdict.offset;
        ADD_FAILURE() << difference.describe() << "; the readings part at " << locate(bytes, at);
    }
    EXPECT_TRUE(run.linePerWrite);

    if (verdict.end == StreamVerdict::End::clean) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(run.status, 1);
        const std::string start =
            "alliances: " + locate(bytes, verdict.offset) + ": " + endOfListing(verdict.end).phrase;
        EXPECT_EQ(run.err.substr(0, start.size()), start);
    }
}

TEST(Differential, ProgramMatchesStreamLoop)
{
    const std::uint64_t seed = testSeed() + smallSeeds;
    CaseTally seeds("seeds");
    for (std::uint64_t i = 0; i < 300; ++i) {
        seeds.check(seedNamed(seed + i, smallSeeds), [&] { checkProgramAgainstStreamLoop(seed + i, false); });
    }
}

// Inputs of a few MiB, with tokens and runs of white space longer than a block.
TEST(Differential, LargeInputsMatchStreamLoop)
{
    const std::uint64_t seed = testSeed() + largeSeeds;
    CaseTally seeds("seeds");
    for (std::uint64_t i = 0; i < 8; ++i) {
        seeds.check(seedNamed(seed + i, largeSeeds), [&] { checkProgramAgainstStreamLoop(seed + i, true); });
    }
}

// disagreement(), bounded by a watchdog that names the input by `which`.
std::string readerAgainstExtraction(const std::string& bytes, std::size_t blockSize, const std::string& which)
{
    const Watchdog watchdog("the reader on the input " + which + " to end");
    return disagreement(bytes, blockSize);
}

// The number of disagreements, with the first in full: a fault that breaks
// every input shows one case, not thousands.
struct Disagreements {
    int count = 0;
    std::string first;

    void add(const std::string& why, const std::string& which)
    {
        if (!why.empty() && count++ == 0) {
            first = which + ": " + why;
        }
    }
};

TEST(Differential, EveryByteAfterDigits)
{
    Disagreements found;
    for (const std::string& bytes : bytesAfterDigits()) {
        for (const std::size_t blockSize : {8, 65536}) {
            const std::string which = "after '" + bytes.substr(0, bytes.size() - 6) + "', byte " +
                                      std::to_string(static_cast<unsigned char>(bytes[bytes.size() - 6])) +
                                      ", block size " + std::to_string(blockSize);
            found.add(readerAgainstExtraction(bytes, blockSize, which), which);
        }
    }
    EXPECT_EQ(found.count, 0) << "the first: " << found.first;
}

// Out-of-range integers, and some just in range, after every number of
// leading zeros up to past the excerpt, with and without a sign, and with
// the digit that decides last or followed by more: wherever the diagnostic
// changes from the excerpt to the zeros' form, and gains its "...".
TEST(Differential, EveryIntegerAfterZeros)
{
    const std::string digitStrings[] = {"2147483647",  "2147483648",  "2147483649",   "9999999999",
                                        "21474836470", "21474836480", "214748364800", "99999999999"};
    const std::string afterwards[] = {"", " 1", "x 1", "5 1"};
    Disagreements found;
    for (const std::string sign : {"", "+", "-"}) {
        for (std::size_t zeros = 0; zeros <= 24; ++zeros) {
            for (const std::string& digits : digitStrings) {
                for (const std::string& after : afterwards) {
                    std::string bytes = "1 2 " + sign;
                    bytes.append(zeros, '0').append(digits).append(after);
                    for (const std::size_t blockSize : {1, 3, 8, 65536}) {
                        const std::string which = "'" + bytes + "', block size " + std::to_string(blockSize);
                        found.add(readerAgainstExtraction(bytes, blockSize, which), which);
                    }
                }
            }
        }
    }
    EXPECT_EQ(found.count, 0) << "the first: " << found.first;
}

TEST(Differential, ReaderMatchesExtractionAtSmallBlockSizes)
{
    const std::uint64_t seed = testSeed() + smallBlockSeeds;
    Disagreements found;
    for (std::uint64_t i = 0; i < 300; ++i) {
        const std::string bytes = inputFor(seed + i, false);
        for (const std::size_t blockSize : {1, 2, 3, 5, 8, 13}) {
            const std::string which =
                seedNamed(seed + i, smallBlockSeeds) + ", block size " + std::to_string(blockSize);
            found.add(readerAgainstExtraction(bytes, blockSize, which), which);
        }
    }
    EXPECT_EQ(found.count, 0) << "the first: " << found.first;
}

}  // namespace
