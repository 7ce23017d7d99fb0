// SPDX-License-Identifier: MIT
// Each fast kernel, in its word-at-a-time form and, where the target has
// it, its SSE2 form, against the plain twin that defines it, on every input
// that can tell them apart. A failure names the form and the first input.

#include "kernels.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::string hex(const unsigned char* p, std::size_t n)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 0xF];
        out += ' ';
    }
    return out;
}

// Every window that matters: the first non-digit at each position, with
// every byte value there, after each number of leading zeros (so that the
// first byte that is not '0' also takes every position and value), at each
// alignment; and a window of digits alone.
TEST(Kernels, DigitAndZeroRunsMatchTheirTwinsOnEveryWindow)
{
    std::mt19937_64 rng(testSeed());
    std::uniform_int_distribution<int> digit('1', '9');
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::array<unsigned char, 2 * kernels::window> buffer{};
    for (unsigned stop = 0; stop <= kernels::window; ++stop) {
        for (unsigned zeros = 0; zeros <= stop; ++zeros) {
            for (int byte = 0; byte < 256; ++byte) {
                if (stop == kernels::window && byte > 0) {
                    break;  // no byte is in the window to vary
                }
                for (std::size_t align = 0; align < kernels::window; ++align) {
                    unsigned char* w = buffer.data() + align;
                    for (unsigned i = 0; i < kernels::window; ++i) {
                        w[i] = static_cast<unsigned char>(i < zeros ? '0' : i < stop ? digit(rng) : anyByte(rng));
                    }
                    if (stop < kernels::window) {
                        w[stop] = static_cast<unsigned char>(byte);
                    }
                    const unsigned digits = kernels::digitRunPlain(w);
                    const unsigned zeros = kernels::zeroRunPlain(w);
                    ASSERT_EQ(kernels::digitRunSwar(w), digits) << "SWAR, window " << hex(w, kernels::window);
                    ASSERT_EQ(kernels::zeroRunSwar(w), zeros) << "SWAR, window " << hex(w, kernels::window);
#if ALLIANCES_KERNELS_SSE2
                    ASSERT_EQ(kernels::digitRunSse2(w), digits) << "SSE2, window " << hex(w, kernels::window);
                    ASSERT_EQ(kernels::zeroRunSse2(w), zeros) << "SSE2, window " << hex(w, kernels::window);
#endif
                }
            }
        }
    }
}

// Against std::count: every length up to 600 bytes at every alignment,
// half the bytes line feeds, and runs of one byte long enough for
// the byte counters to wrap if they were not summed in time.
TEST(Kernels, CountLineFeedsMatchesStdCount)
{
    std::mt19937_64 rng(testSeed());
    std::uniform_int_distribution<int> coin(0, 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::vector<unsigned char> bytes(600 + kernels::window);
    for (unsigned char& b : bytes) {
        b = coin(rng) == 0 ? '\n' : static_cast<unsigned char>(anyByte(rng));
    }
    for (std::size_t align = 0; align < kernels::window; ++align) {
        for (std::size_t length = 0; length <= 600; ++length) {
            const unsigned char* from = bytes.data() + align;
            const auto expected = static_cast<std::uint64_t>(std::count(from, from + length, '\n'));
            ASSERT_EQ(kernels::countLineFeedsPlain(from, from + length), expected)
                << "plain, length " << length << ", alignment " << align;
            ASSERT_EQ(kernels::countLineFeedsSwar(from, from + length), expected)
                << "SWAR, length " << length << ", alignment " << align;
#if ALLIANCES_KERNELS_SSE2
            ASSERT_EQ(kernels::countLineFeedsSse2(from, from + length), expected)
                << "SSE2, length " << length << ", alignment " << align;
#endif
        }
    }
    // 255 rounds of 16 bytes are the most that a byte counter can take.
    // Runs of line feeds alone fill the counters of a form that counts line
    // feeds; runs without any fill those of one that counts the other bytes.
    constexpr std::size_t rounds = std::size_t{255} * 16;
    for (const unsigned char fill : {'\n', 'x'}) {
        for (const std::size_t length :
             {rounds - 1, rounds, rounds + 1, rounds + 16, 2 * rounds + 15, 5 * rounds + 7}) {
            const std::vector<unsigned char> run(length, fill);
            const std::uint64_t expected = fill == '\n' ? length : 0;
            EXPECT_EQ(kernels::countLineFeedsSwar(run.data(), run.data() + length), expected)
                << "SWAR, a run of " << length << " bytes " << static_cast<int>(fill);
#if ALLIANCES_KERNELS_SSE2
            EXPECT_EQ(kernels::countLineFeedsSse2(run.data(), run.data() + length), expected)
                << "SSE2, a run of " << length << " bytes " << static_cast<int>(fill);
#endif
        }
    }
}

// Ten digits, the first not 0: the limits with each digit replaced by every
// other, every last two digits after the limits' first eight, and seeded
// random ones, each for either sign.
TEST(Kernels, TenDigitsFitMatchesItsTwin)
{
    std::vector<std::string> inputs;
    for (const std::string limit : {"2147483647", "2147483648"}) {
        for (std::size_t i = 0; i < limit.size(); ++i) {
            for (char d = i == 0 ? '1' : '0'; d <= '9'; ++d) {
                std::string s = limit;
                s[i] = d;
                inputs.push_back(s);
            }
        }
    }
    for (int lastTwo = 0; lastTwo < 100; ++lastTwo) {
        inputs.push_back("21474836" + std::string(1, static_cast<char>('0' + lastTwo / 10)) +
                         static_cast<char>('0' + lastTwo % 10));
    }
    std::mt19937_64 rng(testSeed());
    std::uniform_int_distribution<std::uint64_t> tenDigits(1000000000, 9999999999);
    for (int i = 0; i < 100000; ++i) {
        inputs.push_back(std::to_string(tenDigits(rng)));
    }
    for (const std::string& s : inputs) {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        for (const bool negative : {false, true}) {
            ASSERT_EQ(kernels::tenDigitsFitSwar(p, negative), kernels::tenDigitsFitPlain(p, negative))
                << (negative ? "-" : "") << s;
        }
    }
}

}  // namespace
