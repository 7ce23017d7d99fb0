// SPDX-License-Identifier: MIT
// Running the programs, timing them in alternating rounds, and their peak
// memory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct Sample {
    double seconds = 0;
    long maxRssKiB = 0;
    int status = -1;
};

// Runs `argv` in `dir` with standard output to `out` (and standard error to
// `err`, if given), and measures it.
Sample run(const std::vector<std::string>& argv, const std::filesystem::path& dir, int out, int err = -1);

// `path` opened for writing, created or emptied; throws if it cannot be.
int openOutput(const std::filesystem::path& path);

enum class Sink {
    devNull,
    file,
    pipe,       // read by this runner as fast as it can
    catToFile,  // a pipe read by cat, which writes the file
};

const char* label(Sink sink);

// A program and where its standard output goes.
struct Way {
    std::string program;
    Sink sink;
};

// The spread of the per-round wall-time ratios A / B, and the median times.
struct Comparison {
    double low;
    double ratio;  // the median
    double high;
    double aSeconds;
    double bSeconds;
};

// A B A B ... in `rounds` rounds, on the input in `dir`, after one warm-up
// run of each, so that drift on a shared machine falls on both alike.
// Output files go in `scratch`.
Comparison compare(const Way& a, const Way& b, const std::filesystem::path& dir, const std::filesystem::path& scratch,
                   int rounds);

// The program's own peak resident memory on the input in `dir`, in KiB.
long peakKiB(const std::string& program, const std::filesystem::path& dir);
