// SPDX-License-Identifier: MIT
// Faults that no device produces on demand, made by strace's system-call
// fault injection: the real call in the real program fails, or takes
// nothing, at the chosen point.

#include "cases.hpp"
#include "on_path.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

class Injected : public testing::Test {
protected:
    void SetUp() override
    {
        strace_ = onPath("strace");
        if (strace_.empty()) {
            // CI installs it: there, a missing strace is a fault of the setup.
            if (std::getenv("CI") != nullptr) {
                FAIL() << "strace is not installed (Debian: strace)";
            }
            GTEST_SKIP() << "strace is not installed (Debian: strace); these faults cannot be injected";
        }
    }

    // Runs the program on `input` under strace with `injections`, tracing only
    // the calls that `trace` names (and, with `inputOnly`, only those on
    // alliances.txt), so that an injection's `when` counts those alone.
    Result run(const std::string& input, const std::string& trace, const std::vector<std::string>& injections,
               bool inputOnly)
    {
        const auto file = dir_.path() / "alliances.txt";
        writeFile(file, input);
        // Quiet about itself, so that the program's standard error is its own.
        std::vector<std::string> wrapper = {
            strace_, "--quiet=attach,personality,exit,path-resolution", "-o", tracePath(), "-e", "trace=" + trace};
        for (const std::string& injection : injections) {
            wrapper.insert(wrapper.end(), {"-e", "inject=" + injection});
        }
#if defined(__SANITIZE_ADDRESS__)
        // LeakSanitizer cannot work under a tracer; the rest of the checks can.
        const char* asan = std::getenv("ASAN_OPTIONS");
        wrapper.insert(wrapper.end(),
                       {"-E", std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0"});
#endif
        if (inputOnly) {
            // The name as the program opens it, which strace matches in the
            // open() itself too, and resolves to match the reads and close().
            wrapper.insert(wrapper.end(), {"-P", "alliances.txt"});
        }
        wrapper.emplace_back("--");
        return runProgram(dir_.path(), {.wrapper = wrapper});
    }

    // The traced calls named `call` that the program made.
    int calls(const std::string& call) const
    {
        std::ifstream in(tracePath());
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            n += static_cast<int>(line.starts_with(call + "("));
        }
        return n;
    }

private:
    std::string tracePath() const;

    std::string strace_;
    TempDir dir_;
    TempDir traceDir_;
};

std::string Injected::tracePath() const
{
    return (traceDir_.path() / "trace").string();
}

// The file has been read whole when it is closed: a close that fails, even
// one interrupted by a signal, loses nothing and changes nothing.
TEST_F(Injected, FailedCloseChangesNothing)
{
    for (const char* error : {"EINTR", "EIO"}) {
        SCOPED_TRACE(error);
        const Result r = run("1 2\n3 4\n", "close", {std::string("close:error=") + error}, true);
        EXPECT_EQ(r.out, banner + p12p34);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(calls("close"), 1);
    }
}

// An open() that a signal interrupts is made again, as every other
// interrupted call is, rather than reported.
TEST_F(Injected, InterruptedOpenIsMadeAgain)
{
    const Result r = run("1 2\n3 4\n", "openat", {"openat:error=EINTR:when=1"}, true);
    EXPECT_EQ(r.out, banner + p12p34);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(calls("openat"), 2);
}

// Error numbers that the C library has no description for, up to the
// largest that the kernel can return.
TEST_F(Injected, UnknownErrorNumberIsNamed)
{
    for (const int error : {600, 4095}) {
        SCOPED_TRACE(error);
        const Result r = run("1 2\n", "read", {"read:error=" + std::to_string(error)}, true);
        EXPECT_EQ(r.out, banner);
        EXPECT_EQ(r.err, "alliances: cannot read alliances.txt: Unknown error " + std::to_string(error) + "\n");
        EXPECT_EQ(r.status, 1);
    }
}

// A write() that takes nothing of a line would take nothing again: it is a
// full device, reported once, whether it is the banner's or a pair line's.
TEST_F(Injected, WriteThatTakesNothingIsAFullDevice)
{
    for (const int when : {1, 2}) {
        SCOPED_TRACE("write " + std::to_string(when));
        const Result r = run("1 2\n3 4\n", "write", {"write:retval=0:when=" + std::to_string(when)}, false);
        EXPECT_EQ(r.out, when == 1 ? "" : banner);
        EXPECT_EQ(r.err, "alliances: cannot write standard output: No space left on device\n");
        EXPECT_EQ(r.status, 1);
    }
}

// A write that finds standard output full waits for room in poll(). A
// poll() that fails other than by a signal would fail again: it is the
// write's failure, reported once, and nothing more is written. (The C
// library makes poll() as ppoll where the machine has no poll call, and
// so does qemu-user.)
TEST_F(Injected, FailedWaitForRoomIsAWriteFailure)
{
    const Result r =
        run("1 2\n3 4\n", "write,poll,ppoll", {"write:error=EAGAIN:when=1", "poll,ppoll:error=ENOMEM:when=1"}, false);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "alliances: cannot write standard output: Cannot allocate memory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(calls("write"), 2) << "the banner's, then the diagnostic's";
    EXPECT_EQ(calls("poll") + calls("ppoll"), 1);
}

// A read that fails ends the reading: the file is not read again, though a
// regular file would go on giving data, wherever in a token or between
// tokens the first block ended.
TEST_F(Injected, NoReadAfterAFailedRead)
{
    constexpr std::size_t block = 65536;
    struct Row {
        const char* name;
        std::string firstBlockEnd;  // the last bytes of the first block
        std::string after;
    };
    const std::vector<Row> rows = {
        {"between tokens", " ", "1 2\n"},
        {"after a sign", " -", "5 6\n"},
        {"inside digits", " 12", "3 4 5\n"},
        {"inside leading zeros", " 00", "7 8 9\n"},
        {"inside a token that is not an integer", " ab", "cd 1 2\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string input = std::string(block - row.firstBlockEnd.size(), ' ') + row.firstBlockEnd + row.after;
        const Result r = run(input, "read", {"read:error=EIO:when=2"}, true);
        EXPECT_EQ(r.out, banner);
        EXPECT_EQ(r.err, "alliances: cannot read alliances.txt: Input/output error\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(calls("read"), 2) << "reads of alliances.txt";
    }
}

}  // namespace
