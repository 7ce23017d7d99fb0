// SPDX-License-Identifier: MIT
#include "instructions.hpp"

#include "on_path.hpp"
#include "runs.hpp"

#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

double instructions(const std::string& program, const fs::path& dir, const fs::path& scratch)
{
    static const std::string valgrind = onPath("valgrind");
    if (valgrind.empty()) {
        return -1;
    }
    const fs::path log = scratch / "callgrind.log";
    const int out = openOutput("/dev/null");
    const int err = openOutput(log);
    run({valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null", program}, dir, out, err);
    ::close(out);
    ::close(err);
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const auto at = line.find("Collected : ");
        if (at != std::string::npos) {
            return std::stod(line.substr(at + 12));
        }
    }
    return -1;
}
