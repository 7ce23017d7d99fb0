// SPDX-License-Identifier: MIT
// Runs a command under a resource limit that it alone is held to: the
// suite puts this between a wrapper such as strace, which could not start
// under the program's least limits, and the program.
//   alliances_limited RESOURCE LIMIT COMMAND [ARG...]
// RESOURCE is the number of an RLIMIT_ constant, LIMIT the bytes for both
// the soft and the hard limit.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 4) {
        static_cast<void>(std::fputs("usage: alliances_limited RESOURCE LIMIT COMMAND [ARG...]\n", stderr));
        return 125;
    }
    const auto resource = static_cast<int>(std::strtol(argv[1], nullptr, 10));
    const rlim_t bytes = std::strtoull(argv[2], nullptr, 10);
    const rlimit limit{bytes, bytes};
    if (::setrlimit(resource, &limit) != 0) {
        std::perror("alliances_limited: setrlimit");
        return 125;
    }
    ::execv(argv[3], argv + 3);
    std::perror("alliances_limited: execv");
    return 127;
}
