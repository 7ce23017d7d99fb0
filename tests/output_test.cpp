// SPDX-License-Identifier: MIT
// Pair lines for integers of every length and in every spelling the input
// allows, read and written back, against the standard library's own
// formatting of their values.

#include "cases.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

std::vector<std::int64_t> everyLength()
{
    std::vector<std::int64_t> values = {0, std::numeric_limits<std::int32_t>::max(),
                                        std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::min() + 1};
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        for (const std::int64_t v : {power - 1, power, power + 1, 2 * power, 9 * power + 1}) {
            if (v <= std::numeric_limits<std::int32_t>::max()) {
                values.push_back(v);
                values.push_back(-v);
            }
        }
    }
    return values;
}

// The ways to write `value`: as it is, with a plus sign, with a few leading
// zeros, with more leading zeros than the reader's window holds, and, for
// zero, with a minus sign.
std::vector<std::string> spellings(std::int64_t value)
{
    const std::string sign = value < 0 ? "-" : "";
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::vector<std::string> all = {sign + digits, sign + "0" + digits, sign + "000" + digits,
                                    sign + std::string(20, '0') + digits};
    if (value >= 0) {
        all.push_back("+" + digits);
        all.push_back("+00" + digits);
    }
    if (value == 0) {
        all.insert(all.end(), {"-0", "-000", "-" + std::string(20, '0')});
    }
    return all;
}

TEST(PairLine, EverySpellingOfEveryLengthIsWrittenCanonically)
{
    std::vector<std::pair<std::string, std::int64_t>> integers;
    for (const std::int64_t v : everyLength()) {
        for (const std::string& s : spellings(v)) {
            integers.emplace_back(s, v);
        }
    }
    // Each integer once as a pair's first and once as its second.
    std::string input;
    std::string expected;
    for (std::size_t i = 0; i < integers.size(); ++i) {
        const auto& [a, va] = integers[i];
        const auto& [b, vb] = integers[integers.size() - 1 - i];
        input.append(a).append(" ").append(b).append("\n");
        expected += pairLine(std::to_string(va), std::to_string(vb));
    }
    for (const std::size_t blockSize : {7, 65536}) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        const Result run = listInProcess(input, blockSize);
        EXPECT_EQ(run.err, "");
        const LineDifference difference = firstDifference(run.out, expected);
        EXPECT_EQ(difference.line, 0U) << difference.describe();
    }
}

}  // namespace
