// SPDX-License-Identifier: MIT
// BENCH_RECORD: the report as printed, every run's figures, and what the
// bench ran and on what, kept in a directory. A record names a file by its
// path in the repository, never by one of the machine it ran on.
#pragma once

#include "inputs.hpp"
#include "runs.hpp"

#include <filesystem>
#include <string>
#include <vector>

// Starts a record in `dir`, created if missing: README.md says how the bench
// was run (the command, the commit, `programs`, the compilers and the
// machine), and the report and raw.csv are kept from here on.
void startRecord(const std::filesystem::path& dir, const std::vector<Program>& programs);

// Ends the record, if one is kept, saying whether the bench ran to its end.
void endRecord(bool complete);

// printf to standard output and, when a record is kept, to its report.txt.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `value` to `decimals` places, as the report and raw.csv give a figure.
std::string fixed(double value, int decimals);

// raw.csv's rows: the runs of a comparison under `section`, in the order
// they ran; an instruction count; a peak of resident memory.
void recordTimes(const char* section, const Input& input, const Way& a, const Way& b, const Comparison& c);
void recordCount(const char* section, const Input& input, const Program& program, double instructions);
void recordPeak(const Input& input, const Program& program, long kib);

// `path` by its path in the repository, or by its file name alone where it
// lies outside.
std::string repositoryName(const std::filesystem::path& path);
