// SPDX-License-Identifier: MIT
#include "instructions.hpp"

#include "checks.hpp"
#include "on_path.hpp"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

double instructions(const Program& program, const fs::path& dir, const fs::path& scratch)
{
    // Looked up once in the process; later calls reuse the answer, an empty one included.
    static const std::string valgrind = onPath("valgrind");
    if (valgrind.empty()) {
        return -1;
    }
    const fs::path log = scratch / "callgrind.log";
    const int out = openOutput("/dev/null");
    const int err = openOutput(log);
    // Valgrind reports on standard error, so that goes to the log, while the program's listing and
    // callgrind's profile are discarded.
    const int status =
        run({valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null", program.path}, dir, out, err).status;
    ::close(out);
    ::close(err);
    check(described(program, dir, "standard output: /dev/null, under callgrind"), status);
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const auto at = line.find("Collected : ");
        if (at != std::string::npos) {
            // "Collected : " is 12 characters long, so "Collected : 4567" gives 4567.
            return std::stod(line.substr(at + 12));
        }
    }
    // Thrown rather than returned as -1, which callers take to mean that valgrind is not
    // installed.
    throw std::runtime_error("no instruction count in " + log.string());
}
