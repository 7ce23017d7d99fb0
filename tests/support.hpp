// SPDX-License-Identifier: MIT
// Running the program, or its listing in-process, on given bytes.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ratio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Makes this process answer for what it starts. Called first thing in
// main(), before any thread starts: this process becomes a child subreaper,
// so that the orphans of whatever it starts (the program that a killed
// wrapper had started, say) become its own children; and TMPDIR becomes a
// fresh directory of its own, where every TempDir of it and of the suite's
// programs that it starts is made. When the process exits, and when a
// watchdog or a refused setting ends it, every process that it or they
// started is killed and that directory removed, whatever state the test was
// in.
void answerForDescendants();

// Kills every process that this one started, or that those started, and
// waits until each has ended: its children, then the orphans that they
// leave to it, until none is left running.
void endDescendants();

// This process's children that have not ended, as /proc shows them.
std::vector<pid_t> runningChildren();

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
    std::vector<std::string> args{};         // after the program's name
    std::vector<std::string> wrapper{};      // a command that runs the program, such as strace and its options
    std::vector<std::string> command{};      // run instead of the program, for the suite's own tests; no wrapper
    std::vector<std::string> environment{};  // NAME=VALUE, each replacing NAME's entry if any
    int stdinFd = -1;                        // standard input, instead of /dev/null
    int stdoutFd = -1;                       // standard output goes here instead of being captured
    int stderrFd = -1;                       // likewise standard error
    std::vector<int> closed{};               // standard descriptors that the program starts without, and no preload
    bool ignoreSigpipe = false;
    long fileSizeLimit = -1;  // RLIMIT_FSIZE for the program, with SIGXFSZ ignored
    // RLIMIT_AS, RLIMIT_DATA or RLIMIT_STACK, set to memoryLimit for the
    // program alone, after any wrapper; and no preload, and no address-space
    // randomisation.
    int memoryResource = -1;
    rlim_t memoryLimit = 0;
    std::string input{};      // what the program reads, for its watchdog to name, such as the seed that makes it
    int watchdogSeconds = 0;  // the run's own bound, where not the suite's
};

// Real time, for the suite's deadlines, in the slices of 50 ms that the
// watchdogs' thread sleeps through: each a relative sleep made by the system
// call itself and timed by the kernel, whatever clock this process is shown.
// A preloaded libfaketime, as in reprotest's builds, fakes clock_gettime()
// and so steady_clock (a year on, stopped or sped up), and scales the C
// library's sleeps by its rate; under qemu-user, one preloaded in the
// emulator fakes even the clock that a system call of the program reads.
// A deadline has passed once now() is past it, when the whole of its time
// has; a loaded machine adds a little.
struct RealClock {
    using duration = std::chrono::duration<std::int64_t, std::ratio<1, 20>>;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<RealClock>;
    static constexpr bool is_steady = true;

    static time_point now();
};

// Unless it is destroyed within its bound, ends this test's process, once
// it has killed `child` and its process group if one is given and removed
// the test's temporary directories, and says on standard error that it fired: in which test, and what was waited for
// (`what`, as in "waiting for the listing to end"). A hang then fails its
// test within seconds; ctest runs each test in a process of its own.
//
// The bound is on one run of the program, or one listing or reading in this
// process, not on a whole test, whose runs may be many: a run takes well
// under a second, under the sanitizers and qemu-user too, where a test may
// take many seconds. It is `seconds` of real time (RealClock), or the
// suite's bound where that is 0: 5 seconds, so that a suite whose every test
// hangs still fails in about 5 seconds a test over the number of tests run
// at a time; ALLIANCES_WATCHDOG_SECONDS=N, from 1 to 86400, sets another,
// such as for a debugger, and any other value of it ends the test, saying so.
//
// Watchdogs are many (one for each of thousands of listings), so they are
// cheap: one thread of this process watches them all.
class Watchdog {
public:
    explicit Watchdog(std::string what, pid_t child = -1, int seconds = 0);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Says that it fired, kills the child, and ends the process.
    [[noreturn]] void fire() const;

    int seconds() const { return seconds_; }

private:
    std::string test_;
    std::string what_;
    pid_t child_;
    int seconds_;
    std::multimap<RealClock::time_point, const Watchdog*>::iterator armed_;
};

// The program started in `dir`, in a process group of its own, not yet
// waited for; a watchdog bounds it until finish() has waited for it.
struct Child {
    pid_t pid = -1;
    int out = -1;  // the read ends of the captured outputs, or -1
    int err = -1;
    std::unique_ptr<Watchdog> watchdog{};
};

Child startProgram(const std::filesystem::path& dir, const RunOptions& options = {});

// Reads the captured outputs to their end, then waits for the program.
Result finish(Child& child);

// Opens the FIFO `fifo` for writing once `reader` has opened it for
// reading, as a blocking descriptor; a plain open() would wait for ever for
// a program that ends, or never gets that far, without opening it. Fails
// the test, saying what it waited for, and returns -1 when the program ends
// first, or has not opened it within the watchdog's bound.
int openFifoForWriting(const std::filesystem::path& fifo, const Child& reader);

// Runs the built program in `dir` to its end.
Result runProgram(const std::filesystem::path& dir, const RunOptions& options = {});

// The blocking calls that the program makes.
enum class BlockingCall : std::uint8_t { open, read, write, poll };

// The number that /proc/.../syscall shows for a thread blocked in `call`,
// learned once by blocking a thread of this process in it, since it is not
// always the target's own: under qemu-user it is the host's number for what
// the emulated call becomes.
long syscallNumber(BlockingCall call);

// Waits until the thread or process whose /proc directory is `proc` (such as
// "/proc/PID" or "/proc/self/task/TID") is blocked in `call`. False after
// ten seconds of real time.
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
// A value that is not a whole number from 0 to 2^64 - 1 ends the test,
// saying so.
std::uint64_t testSeed();

// A test's loop over many cases, such as its seeds: each case that fails
// is counted, and when any has, the test's report ends with how many of how
// many failed and the first one's name, which says how to try it again.
// The suite shows the first few failures of a test in full and only counts
// the rest, so that one fault says itself once, not once a case.
class CaseTally {
public:
    explicit CaseTally(std::string cases) : cases_(std::move(cases)) {}
    ~CaseTally();
    CaseTally(const CaseTally&) = delete;
    CaseTally& operator=(const CaseTally&) = delete;

    // Runs `check` for the case `name`.
    template <typename Check>
    void check(const std::string& name, Check check)
    {
        const int before = failuresSoFar();
        check();
        ++tried_;
        if (failuresSoFar() > before && failed_++ == 0) {
            first_ = name;
        }
    }

    // The failures that the current test has had so far.
    static int failuresSoFar();

private:
    std::string cases_;
    int tried_ = 0;
    int failed_ = 0;
    std::string first_;
};

// A line for the current test's report, shown after its failures if it
// fails (CaseTally's, say); taken, and so cleared, by the suite's main.
void noteForReport(const std::string& note);
std::string takeReportNote();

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
