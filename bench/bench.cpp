// SPDX-License-Identifier: MIT
// `make bench`: times the program against the write floor and the plain
// stream loop, and measures its memory and instruction count. It prints one
// table and judges nothing.
//
// usage: alliances_bench DATA_DIR  (inputs are generated there once)
// BENCH_PROGRAM names another build of the program to measure.
// BENCH_BASELINE names a build to compare it with, round for round, such as
// the one from before a change: the 1M random rows then have a column for
// it, and the instruction counts too.
// BENCH_ROUNDS sets the number of timed A B rounds (default 11; the start-up
// row, whose runs are short, takes twenty times as many).

#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef ALLIANCES_PROGRAM
#error "ALLIANCES_PROGRAM, FLOOR_PROGRAM and STREAM_PROGRAM must name the programs"
#endif

namespace fs = std::filesystem;

namespace {

// The program under test: the one built here, or BENCH_PROGRAM (such as the
// copy that a Debian package installs).
const char* program()
{
    const char* given = std::getenv("BENCH_PROGRAM");
    return given != nullptr ? given : ALLIANCES_PROGRAM;
}

// BENCH_BASELINE, or nullptr.
const char* baseline()
{
    return std::getenv("BENCH_BASELINE");
}

// Inputs

using Rng = std::mt19937_64;

enum class Kind {
    random,  // one random int32_t pair a line
    mixed,   // small integers, mixed white space, a few signs and leading zeros
    zeros,   // random pairs, every integer with one to three leading zeros
};

struct Input {
    const char* name;
    const char* label;
    std::uint64_t pairs;
    Kind kind;
};

const Input random1m{"random-1m", "1M random pairs", 1'000'000, Kind::random};
const Input mixed1m{"mixed-1m", "1M small, mixed space", 1'000'000, Kind::mixed};
const Input tiny{"tiny-10", "10 pairs", 10, Kind::random};
const Input random10m{"random-10m", "10M random pairs", 10'000'000, Kind::random};
const Input random100k{"random-100k", "100k random pairs", 100'000, Kind::random};
const Input mixed100k{"mixed-100k", "100k small, mixed space", 100'000, Kind::mixed};
const Input zeros100k{"zeros-100k", "100k random, leading 0s", 100'000, Kind::zeros};

void generate(const fs::path& file, const Input& input)
{
    Rng rng(input.pairs * 2 + static_cast<std::uint64_t>(input.kind == Kind::mixed) +
            (input.kind == Kind::zeros ? 2 : 0));
    std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<std::int32_t> small(-99, 999);
    std::uniform_int_distribution<int> pick(0, 15);
    std::uniform_int_distribution<int> zeros(1, 3);
    static const char* const gaps[] = {" ", "  ", "\t", " \t "};
    static const char* const ends[] = {"\n", "\r\n", " \n", "\n\n"};
    std::ofstream out(file, std::ios::binary);
    const auto padded = [&](std::int32_t v) {
        std::string text(v < 0 ? 1 : 0, '-');
        text.append(static_cast<std::size_t>(zeros(rng)), '0');
        return text + std::to_string(v < 0 ? -static_cast<std::int64_t>(v) : v);
    };
    for (std::uint64_t i = 0; i < input.pairs; ++i) {
        switch (input.kind) {
        case Kind::random:
            out << any(rng) << ' ' << any(rng) << '\n';
            break;
        case Kind::zeros: {
            const std::string a = padded(any(rng));
            out << a << ' ' << padded(any(rng)) << '\n';
            break;
        }
        case Kind::mixed: {
            const int p = pick(rng);
            const std::int32_t a = small(rng);
            out << (p == 0 && a >= 0 ? "+" : "") << (p == 1 && a >= 0 ? "00" : "") << a;
            out << (p == 2 ? "\n" : gaps[p % 4]) << small(rng) << ends[pick(rng) % 4];
            break;
        }
        }
    }
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// Running a program

struct Sample {
    double seconds = 0;
    long maxRssKiB = 0;
    int status = -1;
};

// Runs `argv` in `dir` with standard output to `out`, and measures it.
Sample run(const std::vector<std::string>& argv, const fs::path& dir, int out, int err = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0) {
        posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    int wstatus = 0;
    rusage usage{};
    while (::wait4(pid, &wstatus, 0, &usage) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("wait4 failed");
        }
    }
    const auto stop = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss,
            WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus)};
}

enum class Sink { devNull, file, pipe };

const char* label(Sink sink)
{
    switch (sink) {
    case Sink::devNull:
        return "/dev/null";
    case Sink::file:
        return "file";
    case Sink::pipe:
        return "pipe";
    }
    return "?";
}

// One timed run of `program` on the input in `dir`, writing into `sink`.
double timeInto(const std::string& program, const fs::path& dir, Sink sink, const fs::path& scratch)
{
    if (sink == Sink::devNull) {
        const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const Sample s = run({program}, dir, out);
        ::close(out);
        return s.seconds;
    }
    if (sink == Sink::file) {
        const fs::path path = scratch / "out.txt";
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const Sample s = run({program}, dir, out);
        ::close(out);
        return s.seconds;
    }
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    std::thread drain([reader = fds[0]] {
        std::array<char, 65536> buffer{};
        while (::read(reader, buffer.data(), buffer.size()) > 0) {
        }
    });
    const Sample s = run({program}, dir, fds[1]);
    ::close(fds[1]);
    drain.join();
    ::close(fds[0]);
    return s.seconds;
}

// The program's own peak resident memory, in KiB: VmHWM read at its exit
// (a ptrace exit-stop). getrusage cannot give it, since exec keeps the larger
// of the old and new peaks, and the old one is this runner's. Falls back to
// getrusage where ptrace is refused.
long peakKiB(const std::string& program, const fs::path& dir)
{
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(out, STDOUT_FILENO) < 0 || ::chdir(dir.c_str()) != 0 ||
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(126);
        }
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);  // stopped at exec, or exited 126 when ptrace is refused
    long vmHwm = -1;
    if (WIFSTOPPED(wstatus)) {
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
        ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        while (::waitpid(pid, &wstatus, 0) == pid && WIFSTOPPED(wstatus)) {
            if ((wstatus >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
                std::ifstream status("/proc/" + std::to_string(pid) + "/status");
                for (std::string line; std::getline(status, line);) {
                    if (line.rfind("VmHWM:", 0) == 0) {
                        vmHwm = std::stol(line.substr(6));
                    }
                }
            }
            ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        }
        return vmHwm;
    }
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const long rss = run({program}, dir, devNull).maxRssKiB;
    ::close(devNull);
    return rss;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The spread of the per-round ratios A / B, and the median wall times.
struct Comparison {
    double low;
    double ratio;  // the median
    double high;
    double aSeconds;
    double bSeconds;
};

// A B A B ... after one warm-up run of each, so that drift on a shared
// machine falls on both alike.
Comparison compare(const std::string& a, const std::string& b, const fs::path& dir, Sink sink, const fs::path& scratch,
                   int rounds)
{
    timeInto(a, dir, sink, scratch);
    timeInto(b, dir, sink, scratch);
    std::vector<double> ratios;
    std::vector<double> as;
    std::vector<double> bs;
    for (int i = 0; i < rounds; ++i) {
        as.push_back(timeInto(a, dir, sink, scratch));
        bs.push_back(timeInto(b, dir, sink, scratch));
        ratios.push_back(as.back() / bs.back());
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    return {*low, median(ratios), *high, median(as), median(bs)};
}

// "median (min-max)"
std::string spread(const Comparison& c)
{
    std::array<char, 64> text{};
    static_cast<void>(std::snprintf(text.data(), text.size(), "%.3f (%.3f-%.3f)", c.ratio, c.low, c.high));
    return text.data();
}

std::string onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Instructions counted by callgrind for one run, or -1 without valgrind.
double instructions(const std::string& program, const fs::path& dir, const fs::path& scratch)
{
    const std::string valgrind = onPath("valgrind");
    if (valgrind.empty()) {
        return -1;
    }
    const fs::path log = scratch / "callgrind.log";
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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

// Compared in chunks, so that this runner stays small.
bool sameContents(const fs::path& x, const fs::path& y)
{
    std::ifstream a(x, std::ios::binary);
    std::ifstream b(y, std::ios::binary);
    std::array<char, 65536> chunkA{};
    std::array<char, 65536> chunkB{};
    for (;;) {
        a.read(chunkA.data(), chunkA.size());
        b.read(chunkB.data(), chunkB.size());
        if (a.gcount() != b.gcount() || !std::equal(chunkA.begin(), chunkA.begin() + a.gcount(), chunkB.begin())) {
            return false;
        }
        if (a.gcount() == 0) {
            return true;
        }
    }
}

// The input's directory, made once: alliances.txt, and listing.txt for the
// floor, written by the stream loop and checked against the program.
fs::path prepare(const fs::path& data, const Input& input, bool withListing)
{
    fs::path dir = data / input.name;
    const fs::path file = dir / "alliances.txt";
    if (!fs::exists(file)) {
        static_cast<void>(std::fprintf(stderr, "generating %s\n", file.c_str()));
        fs::create_directories(dir);
        generate(file, input);
    }
    const fs::path listing = dir / "listing.txt";
    if (withListing && !fs::exists(listing)) {
        const fs::path ours = dir / "ours.txt";
        int status = -1;
        for (const auto& [binary, path] : {std::pair{STREAM_PROGRAM, listing}, std::pair{program(), ours}}) {
            const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            status = run({binary}, dir, out).status;
            ::close(out);
        }
        if (status != 0 || !sameContents(listing, ours)) {
            fs::remove(listing);
            throw std::runtime_error(std::string("the program's listing of ") + input.name +
                                     " is not clean or differs from the stream loop's");
        }
        fs::remove(ours);
    }
    return dir;
}

void benchmark(const fs::path& data, int rounds)
{
    const fs::path scratch = data / "scratch";
    fs::create_directories(scratch);

    std::printf("alliances benchmark: %u cores, %d rounds; per-round wall-time ratios, median (min-max)\n\n",
                std::thread::hardware_concurrency(), rounds);
    std::printf("%-24s %-10s %-22s %-22s %10s %10s %s\n", "input", "stdout", "vs floor", "vs stream", "program s",
                "floor s", baseline() != nullptr ? "vs baseline" : "");
    for (const Input* input : {&random1m, &mixed1m}) {
        const fs::path dir = prepare(data, *input, true);
        for (const Sink sink : {Sink::devNull, Sink::file, Sink::pipe}) {
            const Comparison floor = compare(program(), FLOOR_PROGRAM, dir, sink, scratch, rounds);
            const Comparison stream = compare(program(), STREAM_PROGRAM, dir, sink, scratch, rounds);
            std::string against;
            if (baseline() != nullptr && input == &random1m) {
                against = spread(compare(program(), baseline(), dir, sink, scratch, rounds));
            }
            std::printf("%-24s %-10s %-22s %-22s %10.3f %10.3f %s\n", input->label, label(sink), spread(floor).c_str(),
                        spread(stream).c_str(), floor.aSeconds, floor.bSeconds, against.c_str());
        }
    }

    // Start-up: a few pairs, against a C program that writes the same lines.
    const fs::path tinyDir = prepare(data, tiny, true);
    const int startupRounds = rounds * 20;
    const Comparison startup = compare(program(), STARTUP_PROGRAM, tinyDir, Sink::devNull, scratch, startupRounds);
    std::printf(
        "\nstart-up, %s to /dev/null, %d rounds: %s times the C program's wall time (%.0f us against %.0f us)\n",
        tiny.label, startupRounds, spread(startup).c_str(), startup.aSeconds * 1e6, startup.bSeconds * 1e6);
    std::vector<std::pair<const char*, const char*>> starters = {{"program", program()},
                                                                 {"C program", STARTUP_PROGRAM}};
    if (baseline() != nullptr) {
        starters.emplace_back("baseline", baseline());
    }
    for (const auto& [name, binary] : starters) {
        const double n = instructions(binary, tinyDir, scratch);
        if (n < 0) {
            std::printf("  valgrind is not installed\n");
            break;
        }
        std::printf("  %-22s %14.0f user-space instructions\n", name, n);
    }

    std::printf("\npeak resident memory of the program (stdout to /dev/null)\n");
    std::array<long, 2> rss{};
    std::size_t i = 0;
    for (const Input* input : {&tiny, &random10m}) {
        rss.at(i) = peakKiB(program(), prepare(data, *input, false));
        std::printf("  %-22s %8ld KiB\n", input->label, rss.at(i));
        ++i;
    }
    std::printf("  %-22s %8ld KiB\n", "difference", rss[1] - rss[0]);

    std::printf("\nuser-space instructions a pair (callgrind, start-up included)\n");
    std::printf("  %-24s %12s %12s %12s %12s\n", "input", "program", "write floor", "stream loop",
                baseline() != nullptr ? "baseline" : "");
    std::vector<const char*> counted = {program(), FLOOR_PROGRAM, STREAM_PROGRAM};
    if (baseline() != nullptr) {
        counted.push_back(baseline());
    }
    for (const Input* input : {&random100k, &mixed100k, &zeros100k}) {
        const fs::path dir = prepare(data, *input, true);
        std::printf("  %-24s", input->label);
        for (const char* binary : counted) {
            const double n = instructions(binary, dir, scratch);
            if (n < 0) {
                std::printf(" valgrind is not installed");
                break;
            }
            std::printf(" %12.1f", n / static_cast<double>(input->pairs));
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        static_cast<void>(std::fputs("usage: alliances_bench DATA_DIR\n", stderr));
        return 2;
    }
    // Rounds: a positive integer, or the default; anything else is a mistake
    // to report rather than a number to guess.
    const char* roundsText = std::getenv("BENCH_ROUNDS");
    long rounds = 11;
    if (roundsText != nullptr) {
        char* end = nullptr;
        errno = 0;
        rounds = std::strtol(roundsText, &end, 10);
        if (end == roundsText || *end != '\0' || errno != 0 || rounds < 1 || rounds > 1000) {
            static_cast<void>(std::fprintf(
                stderr, "alliances_bench: BENCH_ROUNDS must be an integer from 1 to 1000, not '%s'\n", roundsText));
            return 2;
        }
    }
    try {
        benchmark(argv[1], static_cast<int>(rounds));
    } catch (const std::exception& e) {
        static_cast<void>(std::fprintf(stderr, "alliances_bench: %s\n", e.what()));
        return 1;
    }
    return 0;
}
