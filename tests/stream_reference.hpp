// SPDX-License-Identifier: MIT
// The standard library's own formatted extraction, `in >> a >> b`, as the
// reference that the reader is checked against.
#pragma once

#include "reader.hpp"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

// The pair lines that the plain loop `while (in >> a >> b) out << ...` writes.
std::string streamListing(std::istream& in);

// Where and why extraction from `bytes` stops.
struct StreamVerdict {
    enum class End { clean, unpaired, notInteger, outOfRange };
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    std::vector<std::uint64_t> pairStarts;  // where each pair's first integer starts
    End end = End::clean;
    std::uint64_t offset = 0;   // where the failed token, or the unpaired integer, starts
    std::int32_t unpaired = 0;  // the unpaired integer
};
StreamVerdict streamVerdict(const std::string& bytes);

// Where the byte at `offset` of `bytes` stands, counted byte by byte.
Position positionOf(const std::string& bytes, std::uint64_t offset);

// Runs the reader over `bytes` with `blockSize` and compares its pairs and
// its end with streamVerdict. Returns an empty string when they agree, or
// what differs.
std::string disagreement(const std::string& bytes, std::size_t blockSize);
