// SPDX-License-Identifier: MIT
// The benchmark's inputs: seeded, generated once, each in a directory of
// its own beside the finished listing that the floors copy.
#pragma once

#include "runs.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

enum class Kind : std::uint8_t {
    random,  // one random int32_t pair a line
    mixed,   // small integers, mixed white space, a few signs and leading zeros
    zeros,   // random pairs, every integer with one to three leading zeros
};

struct Input {
    const char* name;
    const char* label;
    std::uint64_t pairs;
    Kind kind;
};

inline const Input random1m{"random-1m", "1M random pairs", 1'000'000, Kind::random};
inline const Input mixed1m{"mixed-1m", "1M small, mixed space", 1'000'000, Kind::mixed};
inline const Input tiny{"tiny-10", "10 pairs", 10, Kind::random};
inline const Input random10m{"random-10m", "10M random pairs", 10'000'000, Kind::random};
inline const Input random100k{"random-100k", "100k random pairs", 100'000, Kind::random};
inline const Input mixed100k{"mixed-100k", "100k small, mixed space", 100'000, Kind::mixed};
inline const Input zeros100k{"zeros-100k", "100k random, leading 0s", 100'000, Kind::zeros};

// The input's directory under `data`, its alliances.txt made the first time.
std::filesystem::path prepare(const std::filesystem::path& data, const Input& input);

// Makes the directory's listing.txt the first time, with `reference` (the
// stream loop), and checks that each of `programs` (the program, the floors)
// writes the same and exits 0; stops the bench if one does not.
void checkListing(const std::filesystem::path& dir, const Program& reference, const std::vector<Program>& programs);
