// SPDX-License-Identifier: MIT
// Instruction counts, which stay the same from run to run where wall times
// move.
#pragma once

#include "runs.hpp"

#include <filesystem>

// The user-space instructions that callgrind counts for one run of
// `program` on the input in `dir` (its log goes in `scratch`), or -1 where
// valgrind is not on PATH. Valgrind exits with the program's status, which
// is checked.
double instructions(const Program& program, const std::filesystem::path& dir, const std::filesystem::path& scratch);
