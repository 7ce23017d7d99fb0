// SPDX-License-Identifier: MIT
// Pair lines for integers of every length, against the standard library's
// own formatting.

#include "memory_file.hpp"
#include "output.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

std::vector<std::int32_t> everyLength()
{
    std::vector<std::int32_t> values = {0, std::numeric_limits<std::int32_t>::max(),
                                        std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::min() + 1};
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        for (const std::int64_t v : {power - 1, power, power + 1, 2 * power, 9 * power + 1}) {
            if (v <= std::numeric_limits<std::int32_t>::max()) {
                values.push_back(static_cast<std::int32_t>(v));
                values.push_back(static_cast<std::int32_t>(-v));
            }
        }
    }
    return values;
}

TEST(PairLine, MatchesStandardFormattingAtEveryLength)
{
    const std::vector<std::int32_t> values = everyLength();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::int32_t a = values[i];
        const std::int32_t b = values[values.size() - 1 - i];
        const int out = memoryFile("");
        ASSERT_EQ(writePairLine(out, a, b), 0);
        EXPECT_EQ(readAll(out), "{ " + std::to_string(a) + " , " + std::to_string(b) + " },  \n");
        ::close(out);
    }
}

}  // namespace
