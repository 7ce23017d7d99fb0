// SPDX-License-Identifier: MIT
// The diagnostic line at the largest numbers that it can show: a line and a
// column past 2^64 - 2 and an out-of-range integer's count of leading
// zeros at 2^64 - 1, twenty digits each, and the largest error number. No
// input could reach them in any time worth waiting, so the reading's stop
// is made here and turned into its line as the program turns its own.

#include "outcome.hpp"
#include "token.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
const std::string mostText = "18446744073709551615";

// The stop of a token that begins at the last line's last column.
Stop stopAtTheEnd(Stop::Why why, std::string_view bytes)
{
    Stop stop;
    stop.why = why;
    stop.where = Position{most, 0, most - 1};
    const auto* first = reinterpret_cast<const unsigned char*>(bytes.data());
    stop.text.append(first, first + bytes.size());
    stop.text.truncated = bytes.size() > Excerpt::capacity;
    return stop;
}

TEST(Diagnostic, ShowsEveryDigitOfTheLargestNumbers)
{
    Stop zeros = stopAtTheEnd(Stop::Why::outOfRange, "-" + std::string(Excerpt::capacity, '0'));
    zeros.overflow.sign = '-';
    zeros.overflow.zeros = most;
    zeros.overflow.digits = DecimalText::of("21474836480");
    zeros.overflow.more = true;
    Stop unknownError;
    unknownError.why = Stop::Why::readError;
    unknownError.error = INT_MAX;
    struct Row {
        const char* name;
        Outcome outcome;
        std::string line;
    };
    const std::string place = "alliances: alliances.txt:" + mostText + ":" + mostText + ": ";
    const Row rows[] = {
        {"not an integer", outcomeOf(stopAtTheEnd(Stop::Why::notInteger, "x")),
         place + "expected an integer, found 'x'\n"},
        {"out of range after zeros", outcomeOf(zeros),
         place + "integer out of range: -[" + mostText + " zeros]21474836480...\n"},
        {"unpaired", outcomeOf(stopAtTheEnd(Stop::Why::end, ""), "-2147483648"),
         place + "unpaired integer at end of file: -2147483648\n"},
        {"unknown error number", outcomeOf(unknownError),
         "alliances: cannot read alliances.txt: Unknown error 2147483647\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(diagnostic(row.outcome).view(), row.line);
        EXPECT_EQ(exitStatus(row.outcome), 1);
    }
}

}  // namespace
