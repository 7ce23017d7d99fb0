// SPDX-License-Identifier: MIT
#include "support.hpp"

#include "listing.hpp"
#include "memory_file.hpp"
#include "outcome.hpp"
#include "output.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/time_types.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#if !defined(ALLIANCES_PROGRAM) || !defined(ALLIANCES_LIMITED) || !defined(ALLIANCES_SUITE_TAG)
#error "ALLIANCES_PROGRAM, ALLIANCES_LIMITED and ALLIANCES_SUITE_TAG must name the programs and this build"
#endif

namespace {

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// A watchdog's bound, in seconds: `seconds`, or the suite's where that is 0.
int boundOf(int seconds);

// Every packet a single line, its line feed last.
bool isOneLine(std::string_view packet)
{
    return !packet.empty() && packet.find('\n') == packet.size() - 1;
}

// The temporary directories in use, for a watchdog that ends the process
// to remove: no destructor runs then.
std::mutex tempDirsMutex;
std::set<std::filesystem::path> tempDirs;

void removeTempDir(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string currentTest()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "(no test)";
}

// The directory that answerForDescendants() made this process's TMPDIR.
std::filesystem::path scratch;

// The processes that have not ended, each with its parent, read from
// /proc: each a line "PID (COMM) STATE PPID ...", where COMM may hold
// anything, ")" too.
std::multimap<pid_t, pid_t> runningByParent()
{
    std::multimap<pid_t, pid_t> byParent;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const std::size_t comm = stat.rfind(')');
        if (comm == std::string::npos) {
            continue;  // ended meanwhile
        }
        std::istringstream fields(stat.substr(comm + 1));
        char state = 0;
        long ppid = 0;
        if (fields >> state >> ppid && state != 'Z' && state != 'X') {
            byParent.emplace(static_cast<pid_t>(ppid), static_cast<pid_t>(std::stol(name)));
        }
    }
    return byParent;
}

// The children of `parent` in `byParent`, appended to `children`.
void appendChildren(const std::multimap<pid_t, pid_t>& byParent, pid_t parent, std::vector<pid_t>& children)
{
    const auto [first, last] = byParent.equal_range(parent);
    for (auto child = first; child != last; ++child) {
        children.push_back(child->second);
    }
}

// This process's descendants that have not ended: its children, theirs,
// and so on, each after its parent.
std::vector<pid_t> runningDescendants()
{
    const std::multimap<pid_t, pid_t> byParent = runningByParent();
    std::vector<pid_t> found;
    appendChildren(byParent, ::getpid(), found);
    for (std::size_t next = 0; next < found.size(); ++next) {
        appendChildren(byParent, found[next], found);
    }
    return found;
}

// Kills the descendants, as endDescendants() does, but leaves them to be
// reaped: it runs on a watchdog's thread too, while the test's own thread
// may be waiting for its child. All of them are found before any is
// killed, as the orphans of one killed first would otherwise leave the
// tree where no subreaper takes them in (under qemu-user).
void killDescendants()
{
    for (std::vector<pid_t> left = runningDescendants(); !left.empty(); left = runningDescendants()) {
        for (const pid_t pid : left) {
            ::kill(pid, SIGKILL);
        }
        // A child, once it has ended, leaves its own children to this
        // process, a subreaper; the others' are killed all the same.
        for (const pid_t pid : left) {
            siginfo_t info{};
            while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
            }
        }
    }
}

void removeScratch()
{
    if (!scratch.empty()) {
        removeTempDir(scratch);
    }
}

// Ends this test's process at once, saying `why` on standard error, after
// what gtest has written of the test: a fired watchdog or a refused setting
// leaves nothing to go on with. No destructor runs, so what they would do is
// done here: the processes that the test started are ended, and the
// temporary directories removed.
[[noreturn]] void endTest(const std::string& why)
{
    killDescendants();
    {
        const std::lock_guard lock(tempDirsMutex);
        for (const std::filesystem::path& dir : tempDirs) {
            removeTempDir(dir);
        }
    }
    removeScratch();
    static_cast<void>(std::fflush(stdout));
    static_cast<void>(writeLine(STDERR_FILENO, why + "; the test is ended\n"));
    std::_Exit(1);
}

// The whole number, from `low` to `high`, that the environment variable
// `name` gives, or `unset` where it is not set. Any other value ends the
// test, naming the variable: a bound or a seed replaced in silence would
// let a run pass on what it was not given.
std::uint64_t setting(const char* name, std::uint64_t unset, std::uint64_t low, std::uint64_t high)
{
    const char* given = std::getenv(name);
    if (given == nullptr) {
        return unset;
    }
    const std::string_view text(given);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
        endTest(currentTest() + ": " + name + "='" + std::string(text) + "' is refused: give a whole number from " +
                std::to_string(low) + " to " + std::to_string(high) + ", or unset it");
    }
    return value;
}

}  // namespace

void answerForDescendants()
{
    // qemu-user refuses it (EINVAL): there, the descendants are found by
    // their parents alone, which serves unless one of them dies first.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 && errno != EINVAL) {
        fail("prctl(PR_SET_CHILD_SUBREAPER)");
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("alliances-suite-" ALLIANCES_SUITE_TAG "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp");
    }
    scratch = pattern;
    if (::setenv("TMPDIR", pattern.c_str(), 1) != 0) {
        fail("setenv");
    }
    static_cast<void>(std::atexit([] {
        endDescendants();
        removeScratch();
    }));
}

std::vector<pid_t> runningChildren()
{
    std::vector<pid_t> children;
    appendChildren(runningByParent(), ::getpid(), children);
    return children;
}

void endDescendants()
{
    killDescendants();
    // Reaped too: none is a child that a test still waits for.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

CaseTally::~CaseTally()
{
    if (failed_ > 0) {
        noteForReport(std::to_string(failed_) + " of " + std::to_string(tried_) + " " + cases_ +
                      " failed; the first: " + first_);
    }
}

int CaseTally::failuresSoFar()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) {
        return 0;
    }
    const testing::TestResult& result = *test->result();
    int failures = 0;
    for (int i = 0; i < result.total_part_count(); ++i) {
        failures += static_cast<int>(result.GetTestPartResult(i).failed());
    }
    return failures;
}

namespace {

std::mutex noteMutex;
std::string reportNote;

}  // namespace

void noteForReport(const std::string& note)
{
    const std::lock_guard lock(noteMutex);
    reportNote += (reportNote.empty() ? "" : "; ") + note;
}

std::string takeReportNote()
{
    const std::lock_guard lock(noteMutex);
    return std::exchange(reportNote, {});
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "alliances-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp");
    }
    path_ = pattern;
    const std::lock_guard lock(tempDirsMutex);
    tempDirs.insert(path_);
}

TempDir::~TempDir()
{
    removeTempDir(path_);
    const std::lock_guard lock(tempDirsMutex);
    tempDirs.erase(path_);
}

void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail("open");
    }
    const int error = writeLine(fd, bytes);
    ::close(fd);
    if (error != 0) {
        errno = error;
        fail("write");
    }
}

LineDifference firstDifference(std::string_view got, std::string_view expected)
{
    const auto lineAt = [](std::string_view text, std::size_t at) {
        if (at >= text.size()) {
            return std::string("(none)");
        }
        const std::size_t end = text.find('\n', at);
        return std::string(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end + 1 - at));
    };
    std::size_t at = 0;
    for (std::size_t line = 1;; ++line) {
        const std::string g = lineAt(got, at);
        const std::string e = lineAt(expected, at);
        if (g != e) {
            return {line, g, e};
        }
        if (at >= got.size()) {
            return {};
        }
        at += g.size();
    }
}

std::string LineDifference::describe() const
{
    // The line feed shown, since a line may differ by its want of one.
    const auto shown = [](std::string text) {
        if (text.ends_with('\n')) {
            text.replace(text.size() - 1, 1, "\\n");
        }
        return text;
    };
    return "line " + std::to_string(line) + " differs: got '" + shown(got) + "', expected '" + shown(expected) + "'";
}

std::uint64_t testSeed()
{
    return setting("ALLIANCES_TEST_SEED", 20261220, 0, std::numeric_limits<std::uint64_t>::max());
}

Child startProgram(const std::filesystem::path& dir, const RunOptions& options)
{
    // A command replaces the program, so a wrapper of it would be dropped,
    // and with it a memory limit that the wrapper's program alone is held to.
    if (!options.command.empty() && !options.wrapper.empty()) {
        throw std::invalid_argument("startProgram: a command and a wrapper given together");
    }
    // Packet mode: each read returns exactly one write of the program's.
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if ((options.stdoutFd < 0 && ::pipe2(out, O_CLOEXEC | O_DIRECT) != 0) ||
        (options.stderrFd < 0 && ::pipe2(err, O_CLOEXEC | O_DIRECT) != 0)) {
        fail("pipe2");
    }
    // Built before fork: only async-signal-safe calls may follow it. The
    // bound too, as a bad setting of it ends the test, which would leave a
    // child running. The program run as itself is called plain alliances;
    // any other command is run by its path, its first word.
    const bool plain = options.command.empty() && options.wrapper.empty();
    std::vector<std::string> words = options.command;
    // Under a wrapper, the program alone is held to a memory limit, which
    // the wrapper could not start under.
    const bool limitsChild = options.memoryResource >= 0 && options.wrapper.empty();
    if (words.empty()) {
        words = options.wrapper;
        if (options.memoryResource >= 0 && !options.wrapper.empty()) {
            words.insert(words.end(), {ALLIANCES_LIMITED, std::to_string(options.memoryResource),
                                       std::to_string(options.memoryLimit)});
        }
        words.emplace_back(plain ? "alliances" : ALLIANCES_PROGRAM);
        words.insert(words.end(), options.args.begin(), options.args.end());
    }
    const int seconds = boundOf(options.watchdogSeconds);
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    std::string command;
    for (const std::string& word : words) {
        command += (command.empty() ? "" : " ") + word;
    }
    // The environment, less any preloaded library where descriptors are
    // closed or memory is limited: one may open a file before the program's
    // main, and so take a closed descriptor's number (libfaketime does, under
    // reprotest), and Debian 13's libfaketime and later ones wait for ever
    // in their own start-up once an allocation of theirs fails. Each entry
    // of options.environment replaces the one of its name.
    std::vector<std::string> added = options.environment;
    const auto replaced = [&added](std::string_view entry) {
        return std::any_of(added.begin(), added.end(),
                           [entry](const std::string& a) { return entry.starts_with(a.substr(0, a.find('=') + 1)); });
    };
    const bool preloads = options.closed.empty() && options.memoryResource < 0;
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if ((preloads || !std::string_view(*e).starts_with("LD_PRELOAD=")) && !replaced(*e)) {
            environment.push_back(*e);
        }
    }
    for (std::string& entry : added) {
        environment.push_back(entry.data());
    }
    environment.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        // A group of its own, so that a watchdog kills whatever it started
        // too, such as the program under strace.
        const int in = options.stdinFd >= 0 ? options.stdinFd : ::open("/dev/null", O_RDONLY);
        if (::setpgid(0, 0) != 0 || in < 0 || ::dup2(in, STDIN_FILENO) < 0 ||
            ::dup2(options.stdoutFd >= 0 ? options.stdoutFd : out[1], STDOUT_FILENO) < 0 ||
            ::dup2(options.stderrFd >= 0 ? options.stderrFd : err[1], STDERR_FILENO) < 0 || ::chdir(dir.c_str()) != 0) {
            ::_exit(125);
        }
        for (const int fd : options.closed) {
            ::close(fd);
        }
        static_cast<void>(::signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL));
        if (options.fileSizeLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(125);
            }
        }
        // Under a memory limit, the same layout on every run: where the
        // stack starts, which ASLR moves by up to two pages, decides whether
        // a run near the least stack limit starts at all.
        if (options.memoryResource >= 0 && ::personality(ADDR_NO_RANDOMIZE) < 0) {
            ::_exit(125);
        }
        if (limitsChild) {
            const rlimit limit{options.memoryLimit, options.memoryLimit};
            if (::setrlimit(options.memoryResource, &limit) != 0) {
                ::_exit(125);
            }
        }
        ::execve(plain ? ALLIANCES_PROGRAM : argv[0], argv.data(), environment.data());
        ::_exit(127);
    }
    // Set here too, so that the group is there before the watchdog could
    // need it; after the program's exec this fails, harmlessly.
    ::setpgid(pid, pid);
    const std::string input = options.input.empty() ? "" : " on " + options.input;
    Child child{pid, out[0], err[0], std::make_unique<Watchdog>("`" + command + "`" + input + " to end", pid, seconds)};
    for (const int end : {out[1], err[1]}) {
        if (end >= 0) {
            ::close(end);
        }
    }
    return child;
}

Result finish(Child& child)
{
    Result run;
    // Both outputs are drained together, so that neither pipe fills while
    // the other is read.
    struct Stream {
        int& fd;
        std::string& text;
    };
    Stream streams[] = {{child.out, run.out}, {child.err, run.err}};
    for (;;) {
        std::vector<pollfd> open;
        for (const Stream& s : streams) {
            if (s.fd >= 0) {
                open.push_back({s.fd, POLLIN, 0});
            }
        }
        if (open.empty()) {
            break;
        }
        if (::poll(open.data(), open.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        for (Stream& s : streams) {
            const auto ready = std::find_if(open.begin(), open.end(), [&](const pollfd& p) { return p.fd == s.fd; });
            if (ready == open.end() || ready->revents == 0) {
                continue;
            }
            // Larger than any packet: a short read would drop the rest of it.
            char packet[65536];
            const ssize_t n = ::read(s.fd, packet, sizeof packet);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                ::close(s.fd);
                s.fd = -1;
                continue;
            }
            const std::string_view got(packet, static_cast<std::size_t>(n));
            run.linePerWrite = run.linePerWrite && isOneLine(got);
            s.text += got;
        }
    }
    int wstatus = 0;
    while (::waitpid(child.pid, &wstatus, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    child.watchdog.reset();
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return run;
}

int openFifoForWriting(const std::filesystem::path& fifo, const Child& reader)
{
    const int seconds = reader.watchdog->seconds();
    const auto deadline = RealClock::now() + std::chrono::seconds(seconds);
    const std::string what = "the program to open " + fifo.filename().string() + " for reading";
    for (;;) {
        // Without a reader, a non-blocking open for writing fails at once.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                fail("fcntl");
            }
            return fd;
        }
        if (errno != ENXIO) {
            ADD_FAILURE() << "while waiting for " << what << ": cannot open it for writing: " << std::strerror(errno);
            return -1;
        }
        // Looked at, not waited for: finish() waits for it.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(reader.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == reader.pid) {
            ADD_FAILURE() << "waited for " << what << ", but it ended without opening it";
            return -1;
        }
        if (RealClock::now() > deadline) {
            ADD_FAILURE() << "waited " << seconds << " s for " << what;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Result runProgram(const std::filesystem::path& dir, const RunOptions& options)
{
    Child child = startProgram(dir, options);
    return finish(child);
}

namespace {

int boundOf(int seconds)
{
    static const int suite = static_cast<int>(setting("ALLIANCES_WATCHDOG_SECONDS", 5, 1, 86400));
    return seconds > 0 ? seconds : suite;
}

// One slice of RealClock: a relative sleep by the system call itself, which
// no preload sees, where nanosleep() may be libfaketime's and sleep for a
// time scaled by its clock's rate (or not at all, for a stopped clock). The
// kernel's own timespec: a 32-bit machine's 64-bit call has a name of its
// own, whatever time_t the build has.
void sleepSlice()
{
#ifdef SYS_clock_nanosleep_time64
    constexpr long call = SYS_clock_nanosleep_time64;
#else
    constexpr long call = SYS_clock_nanosleep;
#endif
    __kernel_timespec left{0, std::chrono::nanoseconds(RealClock::duration(1)).count()};
    while (::syscall(call, CLOCK_MONOTONIC, 0, &left, &left) != 0) {
        if (errno != EINTR) {
            fail("clock_nanosleep");
        }
    }
}

// The watchdogs armed, by deadline, and the one thread that watches them,
// whose slices of sleep are RealClock's time.
struct Watchdogs {
    std::mutex mutex;
    std::multimap<RealClock::time_point, const Watchdog*> armed;
    // A word, which every machine updates without a lock (armel has no
    // 64-bit atomics but libatomic's); 31 bits of slices last three years.
    std::atomic<long> slices{0};

    [[noreturn]] void watch()
    {
        for (;;) {
            sleepSlice();
            const RealClock::time_point now(RealClock::duration(++slices));
            const std::lock_guard lock(mutex);
            if (!armed.empty() && now > armed.begin()->first) {
                armed.begin()->second->fire();
            }
        }
    }
};

// Started with the first watchdog or reading of RealClock, and never
// destroyed: its thread runs until the process ends.
Watchdogs& watchdogs()
{
    static Watchdogs* const all = [] {
        auto* made = new Watchdogs;
        std::thread([made] { made->watch(); }).detach();
        return made;
    }();
    return *all;
}

}  // namespace

RealClock::time_point RealClock::now()
{
    return time_point(duration(watchdogs().slices.load()));
}

Watchdog::Watchdog(std::string what, pid_t child, int seconds)
    : test_(currentTest()), what_(std::move(what)), child_(child), seconds_(boundOf(seconds))
{
    Watchdogs& all = watchdogs();
    const RealClock::time_point deadline = RealClock::now() + std::chrono::seconds(seconds_);
    const std::lock_guard lock(all.mutex);
    armed_ = all.armed.emplace(deadline, this);
}

Watchdog::~Watchdog()
{
    Watchdogs& all = watchdogs();
    const std::lock_guard lock(all.mutex);
    all.armed.erase(armed_);
}

void Watchdog::fire() const
{
    // The whole tree first, then the child's group for what left it.
    killDescendants();
    if (child_ > 0) {
        ::kill(-child_, SIGKILL);
    }
    endTest("watchdog fired: " + test_ + ": still waiting for " + what_ + " after " + std::to_string(seconds_) + " s" +
            (child_ > 0 ? ", so killed it" : ""));
}

namespace {

// The number in /proc/.../syscall: "NUMBER ARGS...", or -1 while the thread
// is running or not in a system call.
long currentSyscall(const std::filesystem::path& proc)
{
    std::ifstream syscall(proc / "syscall");
    long number = -1;
    return syscall >> number ? number : -1;
}

long learnSyscallNumber(BlockingCall call)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    if (call == BlockingCall::write) {
        // Full, so that the next write blocks.
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const std::string chunk(4096, '#');
        while (::write(fds[1], chunk.data(), chunk.size()) > 0) {
        }
        ::fcntl(fds[1], F_SETFL, 0);
    }
    // A FIFO, whose open() for reading waits for a writer.
    std::optional<TempDir> dir;
    std::filesystem::path fifo;
    if (call == BlockingCall::open) {
        fifo = dir.emplace().path() / "fifo";
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            fail("mkfifo");
        }
    }
    std::atomic<pid_t> tid{0};
    // What the blocked call returned once unblocked, and its errno.
    long returned = 0;
    int error = 0;
    std::thread blocked([&] {
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        char byte = 0;
        pollfd p{fds[0], POLLIN, 0};
        switch (call) {
        case BlockingCall::open:
            returned = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
            error = errno;
            if (returned >= 0) {
                ::close(static_cast<int>(returned));
            }
            return;
        case BlockingCall::read:
            returned = ::read(fds[0], &byte, 1);
            break;
        case BlockingCall::write:
            returned = ::write(fds[1], &byte, 1);
            break;
        case BlockingCall::poll:
            returned = ::poll(&p, 1, -1);
            break;
        }
        error = errno;
    });
    while (tid == 0) {
        std::this_thread::yield();
    }
    // The same number, seen again and again while the thread sleeps: the
    // call it is blocked in, not one on its way there.
    const std::filesystem::path proc = "/proc/self/task/" + std::to_string(tid.load());
    long number = -1;
    for (int same = 0; same < 20;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const long now = currentSyscall(proc);
        same = now >= 0 && now == number ? same + 1 : 0;
        number = now;
    }
    // Unblocked: a writer, a byte to read, or room to write. Should that
    // fail, the thread would wait for ever, so it is not joined but the
    // tests stopped.
    std::vector<char> room(65536);
    if (call == BlockingCall::open) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) {
            std::abort();
        }
        ::close(writer);
    } else if ((call == BlockingCall::write ? ::read(fds[0], room.data(), room.size()) : ::write(fds[1], "x", 1)) <=
               0) {
        std::abort();
    }
    blocked.join();
    ::close(fds[0]);
    ::close(fds[1]);
    if (returned < 0) {
        errno = error;
        fail("the blocked call");
    }
    return number;
}

}  // namespace

long syscallNumber(BlockingCall call)
{
    static const long numbers[] = {learnSyscallNumber(BlockingCall::open), learnSyscallNumber(BlockingCall::read),
                                   learnSyscallNumber(BlockingCall::write), learnSyscallNumber(BlockingCall::poll)};
    return numbers[static_cast<int>(call)];
}

bool blockedInSyscall(const std::filesystem::path& proc, BlockingCall call)
{
    const long number = syscallNumber(call);
    const auto until = RealClock::now() + std::chrono::seconds(10);
    while (RealClock::now() <= until) {
        if (currentSyscall(proc) == number) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool addressSpaceLimitsApply()
{
    // A child under a limit of 64 MiB asks for four times that.
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        constexpr rlim_t limit = rlim_t{64} << 20;
        const rlimit r{limit, limit};
        if (::setrlimit(RLIMIT_AS, &r) != 0) {
            ::_exit(2);
        }
        void* p = ::mmap(nullptr, 4 * limit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ::_exit(p == MAP_FAILED ? 0 : 1);
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

std::string readExactly(int fd, std::size_t expected)
{
    std::string got;
    while (got.size() < expected) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) {
            break;
        }
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, expected - got.size()));
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

std::string readToEnd(int fd)
{
    std::string got;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        got.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    }
    return got;
}

Result listInProcess(std::string_view input, std::size_t blockSize)
{
    const int fileIn = memoryFile(input);
    const int out = memoryFile("");
    const Watchdog watchdog("the listing of " + std::to_string(input.size()) + " bytes at block size " +
                            std::to_string(blockSize) + " to end");
    const Outcome outcome = listPairs(fileIn, out, blockSize);
    Result run;
    run.out = readAll(out);
    run.err = diagnostic(outcome).view();
    run.status = exitStatus(outcome);
    ::close(fileIn);
    ::close(out);
    return run;
}
