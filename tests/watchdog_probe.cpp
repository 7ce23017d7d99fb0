// SPDX-License-Identifier: MIT
// Starts the program so that it never ends, under the suite's own watchdog:
// its alliances.txt is a FIFO that no one opens for writing, so it waits in
// open(). tests/watchdog_test.cpp runs this under clocks that faketime
// fakes, where the watchdog must still kill the program, and end this
// process with its message and status 1, within its bound of real time.

#include "support.hpp"

#include <sys/stat.h>

#include <cstdio>

int main()
{
    const TempDir dir;
    if (::mkfifo((dir.path() / "alliances.txt").c_str(), 0600) != 0) {
        std::perror("alliances_watchdog_probe: mkfifo");
        return 2;
    }
    Child child = startProgram(dir.path(), {.input = "a FIFO that no one opens for writing"});
    const Result run = finish(child);
    // Not reached unless the program ended: then 0, which no test expects.
    static_cast<void>(std::fprintf(stderr, "alliances_watchdog_probe: the program ended with status %d\n", run.status));
    return 0;
}
