// SPDX-License-Identifier: MIT
// Starts the program so that it never ends, under the suite's own watchdog:
// its alliances.txt is a FIFO that no one opens for writing, so it waits in
// open(). tests/watchdog_test.cpp runs this under clocks that faketime
// fakes, where the watchdog must still kill the program, and end this
// process with its message and status 1, within its bound of real time;
// given "fail", as a test that fails while the program still runs,
// returning at once; and, given "nested", as a test whose watchdog fires on
// a run of this probe itself, while its program waits. Each way, the
// program and the directories must not outlive this process.

#include "support.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    answerForDescendants();
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode == "nested") {
        // Its own watchdog, 60 s, outlasts this one's.
        const TempDir dir;
        static_cast<void>(
            runProgram(dir.path(),
                       {.command = {argv[0]}, .environment = {"ALLIANCES_WATCHDOG_SECONDS=60"}, .watchdogSeconds = 1}));
        return 0;
    }
    const bool fails = mode == "fail";
    const TempDir dir;
    if (::mkfifo((dir.path() / "alliances.txt").c_str(), 0600) != 0) {
        std::perror("alliances_watchdog_probe: mkfifo");
        return 2;
    }
    Child child = startProgram(dir.path(), {.input = "a FIFO that no one opens for writing"});
    if (fails) {
        // As a failed assertion leaves a test: its child, waiting in open(),
        // not waited for.
        child.watchdog.reset();
        return blockedInSyscall("/proc/" + std::to_string(child.pid), BlockingCall::open) ? 3 : 2;
    }
    const Result run = finish(child);
    // Not reached unless the program ended: then 0, which no test expects.
    static_cast<void>(std::fprintf(stderr, "alliances_watchdog_probe: the program ended with status %d\n", run.status));
    return 0;
}
