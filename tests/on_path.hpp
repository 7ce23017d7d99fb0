// SPDX-License-Identifier: MIT
// Finding a program on PATH, for the tests and the benchmark that use
// tools such as strace and valgrind when they are there.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

// The first executable `name` in PATH's directories (the system's default
// ones when PATH is unset), or an empty string.
inline std::string onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}
