// SPDX-License-Identifier: MIT
// Running the program, or its listing in-process, on given bytes.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A fresh directory, removed with everything in it when it goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct Result {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or 128 + the signal that ended it
    // Each write() to a captured standard output or error held exactly one
    // whole line: both are captured through packet-mode pipes, where every
    // read returns one write.
    bool linePerWrite = true;
};

struct RunOptions {
    std::vector<std::string> args{};     // after the program's name
    std::vector<std::string> wrapper{};  // a command that runs the program, such as strace and its options
    int stdinFd = -1;                    // standard input, instead of /dev/null
    int stdoutFd = -1;                   // standard output goes here instead of being captured
    int stderrFd = -1;                   // likewise standard error
    bool ignoreSigpipe = false;
    long fileSizeLimit = -1;  // RLIMIT_FSIZE for the program, with SIGXFSZ ignored
    int memoryResource = -1;  // RLIMIT_AS or RLIMIT_DATA, set to memoryLimit
    rlim_t memoryLimit = 0;
};

// The program started in `dir`, not yet waited for.
struct Child {
    pid_t pid = -1;
    int out = -1;  // the read ends of the captured outputs, or -1
    int err = -1;
};

Child startProgram(const std::filesystem::path& dir, const RunOptions& options = {});

// Reads the captured outputs to their end, then waits for the program.
Result finish(Child& child);

// Runs the built program in `dir` to its end.
Result runProgram(const std::filesystem::path& dir, const RunOptions& options = {});

// Kills `pid` unless it is destroyed within `seconds`: a program that waits
// when it should not then fails its test instead of stalling it.
class Watchdog {
public:
    Watchdog(pid_t pid, int seconds);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool cancelled_ = false;
    std::thread thread_;
};

// The blocking calls that the program makes.
enum class BlockingCall { read, write, poll };

// The number that /proc/.../syscall shows for a thread blocked in `call`,
// learned once by blocking a thread of this process in it, since it is not
// always the target's own: under qemu-user it is the host's number for what
// the emulated call becomes.
long syscallNumber(BlockingCall call);

// Waits until the thread or process whose /proc directory is `proc` (such as
// "/proc/PID" or "/proc/self/task/TID") is blocked in `call`. False after
// ten seconds.
bool blockedInSyscall(const std::filesystem::path& proc, BlockingCall call);

// Whether this process can be held to an address-space limit: under
// qemu-user, such limits are accepted but never applied.
bool addressSpaceLimitsApply();

// Reads from `fd` until `expected` bytes have come, or until ten seconds
// pass without any.
std::string readExactly(int fd, std::size_t expected);

// Everything left in the pipe `fd`, up to its end.
std::string readToEnd(int fd);

void writeFile(const std::filesystem::path& path, std::string_view bytes);

// The seed of the seeded random tests: ALLIANCES_TEST_SEED, or a fixed one.
std::uint64_t testSeed();

// The first line where two listings differ: its number, from 1, and both
// versions of it ("(none)" past a listing's end).
struct LineDifference {
    std::size_t line = 0;
    std::string got;
    std::string expected;

    std::string describe() const;
};

// The first difference between `got` and `expected`, or line 0 when they
// are the same. A failure then shows one line, not two whole listings.
LineDifference firstDifference(std::string_view got, std::string_view expected);

// Runs the listing of `input` inside this process, as the program does after
// its banner: the pair lines, the diagnostic and the exit status.
Result listInProcess(std::string_view input, std::size_t blockSize);
