// SPDX-License-Identifier: MIT
// `make bench`: the report. Times the program against the two write floors
// and the plain stream loop, and what one write a line costs against a
// writer that buffers, and shows its memory and instruction counts. It
// prints tables and judges nothing.
//
// usage: alliances_bench DATA_DIR  (inputs are generated there once)
// BENCH_PROGRAM names another build of the program to measure.
// BENCH_BASELINE names a build to compare it with, round for round, such as
// the one from before a change: the 1M random rows then have a column for
// it, and the instruction counts too.
// BENCH_ROUNDS sets the number of timed A B rounds (default 11; the start-up
// row, whose runs are short, takes twenty times as many).

#include "inputs.hpp"
#include "instructions.hpp"
#include "runs.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef ALLIANCES_PROGRAM
#error "ALLIANCES_PROGRAM and the references' *_PROGRAM must name the programs"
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

// The input's directory, with the finished listing for the floors; the
// first time in a run, each program measured on it is checked to write it.
fs::path listed(const fs::path& data, const Input& input)
{
    static std::set<std::string> checked;
    fs::path dir = prepare(data, input);
    if (checked.insert(input.name).second) {
        checkListing(dir, STREAM_PROGRAM, {program(), FLOOR_PROGRAM, CALL_FLOOR_PROGRAM, BLOCKS_PROGRAM});
    }
    return dir;
}

// "median (min-max)"
std::string spread(const Comparison& c)
{
    std::array<char, 64> text{};
    static_cast<void>(std::snprintf(text.data(), text.size(), "%.3f (%.3f-%.3f)", c.ratio, c.low, c.high));
    return text.data();
}

// What each section of the report works with: the inputs' directory, a
// directory for the outputs, and the number of rounds.
struct Setting {
    fs::path data;
    fs::path scratch;
    int rounds;
};

// The program against the floors and the stream loop, into each sink.
void againstFloors(const Setting& at)
{
    std::printf("%-24s %-10s %-22s %-22s %-22s %10s %10s %10s %s\n", "input", "stdout", "vs floor", "vs call floor",
                "vs stream", "program s", "floor s", "call s", baseline() != nullptr ? "vs baseline" : "");
    for (const Input* input : {&random1m, &mixed1m}) {
        const fs::path dir = listed(at.data, *input);
        for (const Sink sink : {Sink::devNull, Sink::file, Sink::pipe}) {
            const Way ours{program(), sink};
            const Comparison floor = compare(ours, {FLOOR_PROGRAM, sink}, dir, at.scratch, at.rounds);
            const Comparison call = compare(ours, {CALL_FLOOR_PROGRAM, sink}, dir, at.scratch, at.rounds);
            const Comparison stream = compare(ours, {STREAM_PROGRAM, sink}, dir, at.scratch, at.rounds);
            std::string against;
            if (baseline() != nullptr && input == &random1m) {
                against = spread(compare(ours, {baseline(), sink}, dir, at.scratch, at.rounds));
            }
            std::printf("%-24s %-10s %-22s %-22s %-22s %10.3f %10.3f %10.3f %s\n", input->label, label(sink),
                        spread(floor).c_str(), spread(call).c_str(), spread(stream).c_str(), floor.aSeconds,
                        floor.bSeconds, call.bSeconds, against.c_str());
        }
    }
}

// What writing each line on its own costs, against 64 KiB writes of the
// same listing; and the program through cat, which buffers, into a file.
void againstBlocks(const Setting& at)
{
    const fs::path dir = listed(at.data, random1m);
    const auto lines = static_cast<double>(random1m.pairs + 1);
    std::printf("\none write a line against the block writer's 64 KiB writes, %s\n", random1m.label);
    std::printf("  %-18s %-10s %-22s %10s %10s %14s\n", "lines written by", "stdout", "vs block writer", "own s",
                "blocks s", "extra us/line");
    for (const auto& [name, binary] :
         {std::pair{"program", program()}, std::pair{"write-call floor", CALL_FLOOR_PROGRAM}}) {
        for (const Sink sink : {Sink::file, Sink::pipe}) {
            const Comparison c = compare({binary, sink}, {BLOCKS_PROGRAM, sink}, dir, at.scratch, at.rounds);
            std::printf("  %-18s %-10s %-22s %10.3f %10.3f %14.3f\n", name, label(sink), spread(c).c_str(), c.aSeconds,
                        c.bSeconds, (c.aSeconds - c.bSeconds) / lines * 1e6);
        }
    }
    const Comparison cat = compare({program(), Sink::catToFile}, {program(), Sink::file}, dir, at.scratch, at.rounds);
    std::printf("  program | cat > file against program > file: %s (%.3f s against %.3f s)\n", spread(cat).c_str(),
                cat.aSeconds, cat.bSeconds);
}

// A few pairs, against a C program that writes the same lines.
void startup(const Setting& at)
{
    const fs::path dir = listed(at.data, tiny);
    const int rounds = at.rounds * 20;
    const Comparison c = compare({program(), Sink::devNull}, {STARTUP_PROGRAM, Sink::devNull}, dir, at.scratch, rounds);
    std::printf(
        "\nstart-up, %s to /dev/null, %d rounds: %s times the C program's wall time (%.0f us against %.0f us)\n",
        tiny.label, rounds, spread(c).c_str(), c.aSeconds * 1e6, c.bSeconds * 1e6);
    std::vector<std::pair<const char*, const char*>> starters = {{"program", program()},
                                                                 {"C program", STARTUP_PROGRAM}};
    if (baseline() != nullptr) {
        starters.emplace_back("baseline", baseline());
    }
    for (const auto& [name, binary] : starters) {
        const double n = instructions(binary, dir, at.scratch);
        if (n < 0) {
            std::printf("  valgrind is not installed\n");
            break;
        }
        std::printf("  %-22s %14.0f user-space instructions\n", name, n);
    }
}

void memory(const Setting& at)
{
    std::printf("\npeak resident memory of the program (stdout to /dev/null)\n");
    std::array<long, 2> rss{};
    std::size_t i = 0;
    for (const Input* input : {&tiny, &random10m}) {
        rss.at(i) = peakKiB(program(), prepare(at.data, *input));
        std::printf("  %-22s %8ld KiB\n", input->label, rss.at(i));
        ++i;
    }
    std::printf("  %-22s %8ld KiB\n", "difference", rss[1] - rss[0]);
}

void instructionsAPair(const Setting& at)
{
    std::printf("\nuser-space instructions a pair (callgrind, start-up included)\n");
    std::printf("  %-24s %12s %12s %12s %12s %12s\n", "input", "program", "write floor", "call floor", "stream loop",
                baseline() != nullptr ? "baseline" : "");
    std::vector<const char*> counted = {program(), FLOOR_PROGRAM, CALL_FLOOR_PROGRAM, STREAM_PROGRAM};
    if (baseline() != nullptr) {
        counted.push_back(baseline());
    }
    for (const Input* input : {&random100k, &mixed100k, &zeros100k}) {
        const fs::path dir = listed(at.data, *input);
        std::printf("  %-24s", input->label);
        for (const char* binary : counted) {
            const double n = instructions(binary, dir, at.scratch);
            if (n < 0) {
                std::printf(" valgrind is not installed");
                break;
            }
            std::printf(" %12.1f", n / static_cast<double>(input->pairs));
        }
        std::printf("\n");
    }
}

void benchmark(const fs::path& data, int rounds)
{
    const Setting at{data, data / "scratch", rounds};
    fs::create_directories(at.scratch);
    std::printf("alliances benchmark: %u cores, %d rounds; per-round wall-time ratios, median (min-max)\n\n",
                std::thread::hardware_concurrency(), rounds);
    againstFloors(at);
    againstBlocks(at);
    startup(at);
    memory(at);
    instructionsAPair(at);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        static_cast<void>(std::fputs("usage: alliances_bench DATA_DIR\n", stderr));
        return 2;
    }
    // Rounds: an integer from 1 to 1000, or the default; anything else is a
    // mistake to report rather than a number to guess.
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
    // A row at a time, so that a long run shows its progress through a pipe too.
    static_cast<void>(std::setvbuf(stdout, nullptr, _IOLBF, 0));
    try {
        benchmark(argv[1], static_cast<int>(rounds));
    } catch (const std::exception& e) {
        static_cast<void>(std::fprintf(stderr, "alliances_bench: %s\n", e.what()));
        return 1;
    }
    return 0;
}
