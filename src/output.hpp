// SPDX-License-Identifier: MIT
// Writing whole lines to a file descriptor.
#pragma once

#include "reader.hpp"

#include <string_view>

inline constexpr std::string_view bannerLine = "Corveth Alliance Problem - Start\n";

// Writes all of `line` with one write() (more only if the system takes part
// of it), retrying after a signal and waiting while a non-blocking `fd` is
// full. Returns 0, or the errno of the write that failed.
int writeLine(int fd, std::string_view line);

// Writes the pair line "{ a , b },  \n". Returns as writeLine does.
int writePairLine(int fd, const DecimalText& a, const DecimalText& b);
