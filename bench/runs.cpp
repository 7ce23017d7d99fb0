// SPDX-License-Identifier: MIT
#include "runs.hpp"

#include "checks.hpp"
#include "on_path.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Seconds are taken from a steady clock, so a change of the system time during a run cannot
// stretch or shrink a result.
double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Starts `argv` in `dir`, standard input from `in` (/dev/null if -1),
// standard output to `out` and standard error to `err` (this runner's if -1).
pid_t spawn(const std::vector<std::string>& argv, const fs::path& dir, int in, int out, int err)
{
    // The actions are carried out in the child in the order added, before the program starts, so
    // this process keeps its own directory and descriptors. Descriptors made by dup2 are open
    // across exec even where the originals are close-on-exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (in >= 0) {
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0) {
        posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    }
    // The pointers borrow the strings of `argv`, which outlives the call. `argv` needs at least
    // one element, and its first must be a path, since posix_spawn does not search PATH.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror on the result.
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    return pid;
}

// A wait status as a shell's $? gives it: the exit status, or 128 and the
// signal.
int shellStatus(int wstatus)
{
    // Takes the status of a process that has ended, not one that is stopped. An exit with 3 gives
    // 3; a death by SIGSEGV, signal 11, gives 139.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Waits for `pid` to end, and returns its status.
int reap(pid_t pid, rusage& usage)
{
    int wstatus = 0;
    // wait4 gives the usage of this one child, where getrusage's figure for children would be the
    // largest of all those reaped so far. A wait interrupted by a signal is taken up again.
    while (::wait4(pid, &wstatus, 0, &usage) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("wait4 failed");
        }
    }
    return shellStatus(wstatus);
}

// Element 0 is the read end and element 1 the write end. Both are close-on-exec: a child that
// inherited a stray write end would keep the reader from ever seeing the end of the data.
std::array<int, 2> makePipe()
{
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    return fds;
}

// The program through a pipe into cat, which writes the file: timed until
// both have ended.
Sample timeThroughCat(const Way& way, const fs::path& dir, const fs::path& file)
{
    static const std::string cat = onPath("cat");
    if (cat.empty()) {
        throw std::runtime_error("cat is not on PATH");
    }
    const int out = openOutput(file);
    const std::array<int, 2> fds = makePipe();
    // The file and the pipe are ready before the clock starts, so the time covers starting both
    // processes, but not that preparation.
    const auto start = Clock::now();
    const pid_t reader = spawn({cat}, dir, fds[0], out, -1);
    const pid_t writer = spawn({way.program.path}, dir, -1, fds[1], -1);
    // This process must let go of the write end before it waits, or cat would never reach the end
    // of its input and the second reap would hang.
    for (const int fd : {fds[0], fds[1], out}) {
        ::close(fd);
    }
    rusage usage{};
    const int status = reap(writer, usage);
    rusage catUsage{};
    const int catStatus = reap(reader, catUsage);
    // The clock is read after both reaps but before the output is compared. The peak and the
    // status are the program's; cat's status is checked apart and its usage dropped.
    const Sample s{since(start), usage.ru_maxrss, status};
    const std::string what = described(way.program, dir, "standard output: | cat > file");
    check(cat + ", which read " + what, catStatus);
    check(what, s.status, differs(file, dir / "listing.txt"));
    return s;
}

// One timed run of the way's program on the input in `dir`, checked. A
// warm-up run, whose time counts for nothing, compares a listing read from
// a pipe as it comes.
Sample timeInto(const Way& way, const fs::path& dir, const fs::path& scratch, bool warmUp)
{
    const fs::path file = scratch / "out.txt";
    const fs::path listing = dir / "listing.txt";
    const std::string what = described(way.program, dir, std::string("standard output: ") + label(way.sink));
    switch (way.sink) {
    case Sink::devNull:
    case Sink::file: {
        const int out = way.sink == Sink::file ? openOutput(file) : openOutput("/dev/null");
        const Sample s = run({way.program.path}, dir, out);
        ::close(out);
        // With /dev/null there is no listing to compare, so the exit status alone is checked.
        check(what, s.status, way.sink == Sink::file ? differs(file, listing) : "");
        return s;
    }
    case Sink::pipe: {
        const std::array<int, 2> fds = makePipe();
        std::optional<ListingCheck> compared;
        if (warmUp) {
            compared.emplace(listing);
        }
        // The reader has to be running before the program: run() returns only once the program has
        // ended, and a program that fills the pipe with nobody reading would block for good.
        std::thread drain([reader = fds[0], check = compared ? &*compared : nullptr] {
            std::array<char, 65536> buffer{};
            for (ssize_t n = 0; (n = ::read(reader, buffer.data(), buffer.size())) > 0;) {
                if (check != nullptr) {
                    check->feed(buffer.data(), static_cast<std::size_t>(n));
                }
            }
        });
        const Sample s = run({way.program.path}, dir, fds[1]);
        ::close(fds[1]);
        // The thread ends when the last write end is closed, which is why this process closes its
        // own first. Joining comes before the read end is closed and before the difference is
        // asked for, as the thread uses both the descriptor and the check.
        drain.join();
        ::close(fds[0]);
        check(what, s.status, compared ? compared->difference() : "");
        return s;
    }
    case Sink::catToFile:
        return timeThroughCat(way, dir, file);
    }
    throw std::logic_error("unknown sink");
}

// Sorts its own copy, so the caller's order is kept. {3, 1, 2} gives 2 and {4, 1, 3, 2} gives 2.5;
// `values` must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

void checkStartable(const Program& program)
{
    struct stat st = {};
    int error = 0;
    // access() is reached only if stat() succeeded, so errno belongs to whichever of the two
    // failed.
    if (::stat(program.path.c_str(), &st) != 0 || ::access(program.path.c_str(), X_OK) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        error = EACCES;  // what posix_spawn() would say
    }
    if (error != 0) {
        throw std::runtime_error("cannot start " + program.given + ": " + std::strerror(error));
    }
}

std::string described(const Program& program, const fs::path& dir, const std::string& detail)
{
    return program.role + " " + program.given + " (in " + dir.string() + ", " + detail + ")";
}

int openOutput(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path.string());
    }
    return fd;
}

Sample run(const std::vector<std::string>& argv, const fs::path& dir, int out, int err)
{
    const auto start = Clock::now();
    const pid_t pid = spawn(argv, dir, -1, out, err);
    rusage usage{};
    const int status = reap(pid, usage);
    return {since(start), usage.ru_maxrss, status};
}

std::optional<std::string> outputOf(const std::vector<std::string>& argv, const fs::path& dir)
{
    const std::array<int, 2> fds = makePipe();
    const int err = openOutput("/dev/null");
    const pid_t pid = spawn(argv, dir, -1, fds[1], err);
    ::close(fds[1]);
    ::close(err);
    std::string text;
    std::array<char, 4096> buffer{};
    // The pipe is read to its end before the reap, since a child with more output than the pipe
    // holds cannot exit until it is read.
    for (ssize_t n = 0; (n = ::read(fds[0], buffer.data(), buffer.size())) > 0;) {
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    rusage usage{};
    // A success without output gives an empty string, which differs from the nullopt of a failure.
    if (reap(pid, usage) != 0) {
        return std::nullopt;
    }
    return text;
}

const char* label(Sink sink)
{
    switch (sink) {
    case Sink::devNull:
        return "/dev/null";
    case Sink::file:
        return "file";
    case Sink::pipe:
        return "pipe";
    case Sink::catToFile:
        return "| cat > file";
    }
    return "?";
}

Comparison compare(const Way& a, const Way& b, const fs::path& dir, const fs::path& scratch, int rounds)
{
    // The warm-up samples stay at the front of the run lists but enter neither the ratios nor the
    // medians.
    std::vector<Sample> aRuns{timeInto(a, dir, scratch, true)};
    std::vector<Sample> bRuns{timeInto(b, dir, scratch, true)};
    std::vector<double> ratios;
    std::vector<double> as;
    std::vector<double> bs;
    for (int i = 0; i < rounds; ++i) {
        aRuns.push_back(timeInto(a, dir, scratch, false));
        bRuns.push_back(timeInto(b, dir, scratch, false));
        as.push_back(aRuns.back().seconds);
        bs.push_back(bRuns.back().seconds);
        // Each ratio pairs neighbouring runs, and the median is taken over these. With A at 1, 2,
        // 9 and B at 2, 1, 3 the ratios are 0.5, 2, 3, so the result is 2, though the median times
        // are both 2. `rounds` must be at least 1.
        ratios.push_back(as.back() / bs.back());
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    return {*low, median(ratios), *high, median(as), median(bs), std::move(aRuns), std::move(bRuns)};
}

// VmHWM read at the program's exit (a ptrace exit-stop). getrusage cannot
// give it, since exec keeps the larger of the old and new peaks, and the old
// one is this runner's. Falls back to getrusage where ptrace is refused.
long peakKiB(const Program& program, const fs::path& dir)
{
    const std::string what = described(program, dir, "standard output: /dev/null, its peak memory read");
    const int out = openOutput("/dev/null");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child leaves through _exit on failure, so it does not flush output buffered by this
        // runner a second time.
        if (::dup2(out, STDOUT_FILENO) < 0 || ::chdir(dir.c_str()) != 0 ||
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(126);
        }
        ::execl(program.path.c_str(), program.path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);  // stopped at exec, or exited 126 when ptrace is refused
    if (WIFSTOPPED(wstatus)) {
        ::close(out);
        long vmHwm = -1;
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
        ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        while (::waitpid(pid, &wstatus, 0) == pid && WIFSTOPPED(wstatus)) {
            std::uintptr_t signal = 0;
            // An exit-stop carries the event above the signal: 5 | (6 << 8) is 0x605, while an
            // ordinary SIGTRAP stop gives 5. It is resumed with signal 0, as its SIGTRAP is not
            // one to deliver.
            if ((wstatus >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
                std::ifstream status("/proc/" + std::to_string(pid) + "/status");
                for (std::string line; std::getline(status, line);) {
                    if (line.rfind("VmHWM:", 0) == 0) {
                        // stol skips the blanks after the label and stops at the unit.
                        vmHwm = std::stol(line.substr(6));
                    }
                }
            } else {
                // Delivered as it would be untraced, so that a crash ends
                // the program rather than repeating.
                signal = static_cast<std::uintptr_t>(WSTOPSIG(wstatus));
            }
            ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(signal));  // NOLINT(performance-no-int-to-ptr)
        }
        check(what, shellStatus(wstatus));
        return vmHwm;
    }
    // Reached when the child ended without stopping. The program is run again untraced, on the
    // same open /dev/null.
    const Sample s = run({program.path}, dir, out);
    ::close(out);
    check(what, s.status);
    return s.maxRssKiB;
}
