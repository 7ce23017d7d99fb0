// SPDX-License-Identifier: MIT
// Running the programs, timing them in alternating rounds, and their peak
// memory. Every run is checked (bench/checks.hpp) once it has ended and its
// time has been taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A program that the bench runs.
struct Program {
    std::string role;   // as the report and the record call it: "program", "baseline", "write floor", ...
    std::string path;   // absolute, as each run starts in its input's directory
    std::string given;  // as BENCH_PROGRAM or BENCH_BASELINE gave it, or its path in the repository
};

struct Sample {
    double seconds = 0;
    long maxRssKiB = 0;
    int status = -1;
};

// Stops the bench unless `program` is a file that can be executed.
void checkStartable(const Program& program);

// How a message names a run of `program` in `dir`: its role and path, the
// directory and `detail` (where its standard output went, say).
std::string described(const Program& program, const std::filesystem::path& dir, const std::string& detail);

// Runs `argv` in `dir` with standard output to `out` (and standard error to
// `err`, if given), and measures it.
Sample run(const std::vector<std::string>& argv, const std::filesystem::path& dir, int out, int err = -1);

// The standard output of `argv` run in `dir`, its standard error dropped;
// nothing unless it exits 0.
std::optional<std::string> outputOf(const std::vector<std::string>& argv, const std::filesystem::path& dir);

// `path` opened for writing, created or emptied; throws if it cannot be.
int openOutput(const std::filesystem::path& path);

enum class Sink : std::uint8_t {
    devNull,
    file,
    pipe,       // read by this runner as fast as it can
    catToFile,  // a pipe read by cat, which writes the file
};

const char* label(Sink sink);

// A program and where its standard output goes.
struct Way {
    Program program;
    Sink sink;
};

// The spread of the per-round wall-time ratios A / B, the median times, and
// every run.
struct Comparison {
    double low;
    double ratio;  // the median
    double high;
    double aSeconds;
    double bSeconds;
    std::vector<Sample> aRuns;  // the warm-up first, then one a round
    std::vector<Sample> bRuns;
};

// A B A B ... in `rounds` rounds, on the input in `dir`, after one warm-up
// run of each, so that drift on a shared machine falls on both alike.
// Output files go in `scratch`. A listing written into a file is compared
// after each run; one into a pipe, as the runner reads it in the warm-up,
// whose time counts for nothing.
Comparison compare(const Way& a, const Way& b, const std::filesystem::path& dir, const std::filesystem::path& scratch,
                   int rounds);

// The program's own peak resident memory on the input in `dir`, in KiB.
long peakKiB(const Program& program, const std::filesystem::path& dir);
