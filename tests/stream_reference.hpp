// SPDX-License-Identifier: MIT
// The references that the reader is checked against: the standard
// library's own formatted extraction, `in >> a >> b`, and a byte-by-byte
// walk for positions.
#pragma once

#include "outcome.hpp"
#include "reader.hpp"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The pair lines that the plain loop `while (in >> a >> b) out << ...` writes.
std::string streamListing(std::istream& in);

// Where and why extraction from `bytes` stops.
struct StreamVerdict {
    enum class End : std::uint8_t { clean, unpaired, notInteger, outOfRange };
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    std::vector<std::uint64_t> pairStarts;  // where each pair's first integer starts
    End end = End::clean;
    std::uint64_t offset = 0;   // where the failed token, or the unpaired integer, starts
    std::int32_t unpaired = 0;  // the unpaired integer
};
StreamVerdict streamVerdict(const std::string& bytes);

// Each way that extraction can end, with the name that failure messages
// give it, the outcome that the program must report for it, and the start
// of that outcome's diagnostic after its place: the one table of them.
struct EndOfListing {
    StreamVerdict::End end;
    const char* name;
    Outcome::Kind kind;
    const char* phrase;
};
inline constexpr EndOfListing endsOfListing[] = {
    {StreamVerdict::End::clean, "clean", Outcome::Kind::clean, ""},
    {StreamVerdict::End::unpaired, "unpaired", Outcome::Kind::unpaired, "unpaired integer at end of file: "},
    {StreamVerdict::End::notInteger, "notInteger", Outcome::Kind::notInteger, "expected an integer, found "},
    {StreamVerdict::End::outOfRange, "outOfRange", Outcome::Kind::outOfRange, "integer out of range: "},
};
const EndOfListing& endOfListing(StreamVerdict::End end);

// The position just past `bytes`, which start at `at`, counted one byte at a
// time: the definition that the reader's positions are checked against.
Position walk(Position at, std::string_view bytes);

// Runs the reader over `bytes` with `blockSize` and compares its pairs and
// its end with streamVerdict. Returns an empty string when they agree, or
// what differs.
std::string disagreement(const std::string& bytes, std::size_t blockSize);
