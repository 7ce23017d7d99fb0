// SPDX-License-Identifier: MIT
// `make bench`: the report. Times the program against the two write floors
// and the plain stream loop, and what one write a line costs against a
// writer that buffers, and shows its memory and instruction counts. It
// prints tables and judges no figure, but it measures only sound runs: the
// bench stops, with exit status 1 and a message that names the command, its
// status and the first difference, unless
// - every run of every program (the program, the baseline, the floors, the
//   block writer, the stream loop, the start-up C program, and cat), timed,
//   counted under callgrind or traced for its memory, exits 0;
// - before an input is timed, the program, the floors, the block writer and
//   the baseline (and, on the 10 pairs, the start-up C program) each write
//   the stream loop's listing of it byte for byte;
// - after each run into a file, the file holds that listing; and in the
//   warm-up run into a pipe, whose time counts for nothing, what the runner
//   reads from the pipe is that listing. The comparisons come after a run
//   has been timed: the timed runs themselves are the same as ever.
//
// usage: alliances_bench DATA_DIR  (inputs are generated there once)
// A path in a variable is taken from the directory that make ran in (the
// runner's).
// BENCH_PROGRAM names another build of the program to measure.
// BENCH_BASELINE names a build to compare it with, round for round, such as
// the one from before a change: the 1M random rows then have a column for
// it, and the instruction counts too.
// BENCH_ROUNDS sets the number of timed A B rounds (default 11; the start-up
// row, whose runs are short, takes twenty times as many).
// BENCH_RECORD=DIR keeps a record of the run in DIR, created if missing:
// report.txt, the report as printed; raw.csv, a row a run (its columns are
// described in the record's README.md); and README.md, which gives the
// command, the commit (and what git status shows), the programs, the
// compilers, the CPU, the kernel, its mitigations, the cores, the load
// average at the start, and whether the bench ran to its end. The record
// names files by their path in the repository, and no path of the machine
// goes in. The bench's own build of the program is named as that, built
// from the working tree whose commit the record gives. Another program or
// the baseline, where it lies in a git checkout (this one or another), is
// named by its path there, the commit that checkout is at, whether its
// working tree is clean, and whether the file is older than the commit,
// which then is not the one it was built from; else by its file name alone.
// The command is make bench with the variables given on make's command
// line, after JOBS and the BENCH_ ones that it read from the environment
// (make's options are not kept).
// BENCH_BASELINE_NAME says what the baseline is, such as "main at 7b907d0",
// where that cannot be told so: the record names it by this instead.

#include "inputs.hpp"
#include "instructions.hpp"
#include "record.hpp"
#include "runs.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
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

// A program that this bench built.
Program built(const char* role, const char* path)
{
    return {role, path, repositoryName(path)};
}

// BENCH_PROGRAM or BENCH_BASELINE, if set.
std::optional<Program> given(const char* role, const char* variable)
{
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return Program{role, fs::absolute(value).string(), value};
}

// The program under test: the one built here, or BENCH_PROGRAM (such as the
// copy that a Debian package installs).
const Program& program()
{
    static const Program chosen = given("program", "BENCH_PROGRAM").value_or(built("program", ALLIANCES_PROGRAM));
    return chosen;
}

// BENCH_BASELINE, or nullptr.
const Program* baseline()
{
    static const std::optional<Program> chosen = given("baseline", "BENCH_BASELINE");
    return chosen ? &*chosen : nullptr;
}

const Program writeFloor = built("write floor", FLOOR_PROGRAM);
const Program callFloor = built("write-call floor", CALL_FLOOR_PROGRAM);
const Program blockWriter = built("block writer", BLOCKS_PROGRAM);
const Program streamLoop = built("stream loop", STREAM_PROGRAM);
const Program startupProgram = built("start-up C program", STARTUP_PROGRAM);

// Every program that the bench runs.
std::vector<Program> programs()
{
    std::vector<Program> all = {program()};
    if (baseline() != nullptr) {
        all.push_back(*baseline());
    }
    all.insert(all.end(), {writeFloor, callFloor, blockWriter, streamLoop, startupProgram});
    return all;
}

// The input's directory, with the finished listing for the floors; the
// first time in a run, each program measured on it (and those `also` named)
// is checked to write it.
fs::path listed(const fs::path& data, const Input& input, const std::vector<Program>& also = {})
{
    static std::set<std::string> checked;
    fs::path dir = prepare(data, input);
    if (checked.insert(input.name).second) {
        std::vector<Program> checking = {program(), writeFloor, callFloor, blockWriter};
        if (baseline() != nullptr) {
            checking.push_back(*baseline());
        }
        checking.insert(checking.end(), also.begin(), also.end());
        checkListing(dir, streamLoop, checking);
    }
    return dir;
}

// A time in seconds or a ratio, as the report gives them.
std::string figure(double value)
{
    return fixed(value, 3);
}

// "median (min-max)"
std::string spread(const Comparison& c)
{
    return figure(c.ratio) + " (" + figure(c.low) + "-" + figure(c.high) + ")";
}

// The width of a spread of ratios below 10000: a ratio's column is as wide
// as that, and Table keeps a still wider one from shifting the rest.
constexpr std::size_t spreadWidth = sizeof("9999.999 (9999.999-9999.999)") - 1;

// A column of a table: its header, the least width of its cells (the
// header's, if that is wider), and whether they line up on the left, as
// text does, or on the right, as figures do.
struct Column {
    std::string header;
    std::size_t width = 0;
    bool left = false;
};

// A table of the report, printed a row at a time as each is measured, so
// that a long run shows its progress. Every cell stands in its column; one
// wider than its column pushes the cells after it to the right only until
// the room left in their columns takes the overflow up, so that one long
// figure does not shift the rest of the table.
class Table {
public:
    Table(std::string indent, std::vector<Column> columns) : indent_(std::move(indent)), columns_(std::move(columns))
    {
        std::vector<std::string> headers;
        for (Column& column : columns_) {
            column.width = std::max(column.width, column.header.size());
            headers.push_back(column.header);
        }
        if (std::any_of(headers.begin(), headers.end(), [](const std::string& h) { return !h.empty(); })) {
            row(headers);
        }
    }

    void row(const std::vector<std::string>& cells) const
    {
        std::string line = indent_;
        std::size_t place = line.size();  // where the column starts
        for (std::size_t i = 0; i < cells.size() && i < columns_.size(); ++i) {
            const Column& column = columns_[i];
            const std::string& cell = cells[i];
            const std::size_t aligned =
                column.left ? place : place + column.width - std::min(column.width, cell.size());
            const std::size_t after = line.size() + (i == 0 ? 0 : 1);  // one blank after the cell before
            if (!cell.empty()) {
                line.append(std::max(aligned, after) - line.size(), ' ');
                line += cell;
            }
            place += column.width + 1;
        }
        say("%s\n", line.c_str());
    }

private:
    std::string indent_;
    std::vector<Column> columns_;
};

// What each section of the report works with: the inputs' directory, a
// directory for the outputs, and the number of rounds.
struct Setting {
    fs::path data;
    fs::path scratch;
    int rounds;
};

// compare() on the input, its runs kept in the record under `section`.
Comparison timed(const Setting& at, const char* section, const Input& input, const Way& a, const Way& b, int rounds)
{
    Comparison c = compare(a, b, listed(at.data, input), at.scratch, rounds);
    recordTimes(section, input, a, b, c);
    return c;
}

// instructions(), the count kept in the record under `section`.
double counted(const Setting& at, const char* section, const Input& input, const Program& counting)
{
    const double n = instructions(counting, listed(at.data, input), at.scratch);
    if (n >= 0) {
        recordCount(section, input, counting, n);
    }
    return n;
}

// The program against the floors and the stream loop, into each sink. The
// program's time differs from one pairing's rounds to another's, so each
// program time is that of the rounds of one ratio, which its header names,
// beside the floor's in the same rounds.
void againstFloors(const Setting& at)
{
    say("the program against the floors and the stream loop; each time is the median of its rounds against the "
        "floor that its header names\n");
    std::vector<Column> columns = {{"input", 24, true},
                                   {"stdout", 10, true},
                                   {"vs floor", spreadWidth, true},
                                   {"vs call floor", spreadWidth, true},
                                   {"vs stream", spreadWidth, true}};
    if (baseline() != nullptr) {
        columns.push_back({"vs baseline", spreadWidth, true});
    }
    for (const char* header : {"program s (floor)", "floor s", "program s (call)", "call s"}) {
        columns.push_back({header, 10});
    }
    const Table table("", columns);
    for (const Input* input : {&random1m, &mixed1m}) {
        for (const Sink sink : {Sink::devNull, Sink::file, Sink::pipe}) {
            const Way ours{program(), sink};
            const Comparison floor = timed(at, "floors", *input, ours, {writeFloor, sink}, at.rounds);
            const Comparison call = timed(at, "floors", *input, ours, {callFloor, sink}, at.rounds);
            const Comparison stream = timed(at, "floors", *input, ours, {streamLoop, sink}, at.rounds);
            std::vector<std::string> cells = {input->label, label(sink), spread(floor), spread(call), spread(stream)};
            if (baseline() != nullptr) {
                cells.push_back(input == &random1m
                                    ? spread(timed(at, "floors", *input, ours, {*baseline(), sink}, at.rounds))
                                    : "");
            }
            for (const double seconds : {floor.aSeconds, floor.bSeconds, call.aSeconds, call.bSeconds}) {
                cells.push_back(figure(seconds));
            }
            table.row(cells);
        }
    }
}

// What writing each line on its own costs, against 64 KiB writes of the
// same listing; and the program through cat, which buffers, into a file.
void againstBlocks(const Setting& at)
{
    const auto lines = static_cast<double>(random1m.pairs + 1);
    say("\none write a line against the block writer's 64 KiB writes, %s\n", random1m.label);
    const Table table("  ", {{"lines written by", 18, true},
                             {"stdout", 10, true},
                             {"vs block writer", spreadWidth, true},
                             {"own s", 10},
                             {"blocks s", 10},
                             {"extra us/line", 14}});
    for (const auto& [name, writer] : {std::pair{"program", program()}, std::pair{"write-call floor", callFloor}}) {
        for (const Sink sink : {Sink::file, Sink::pipe}) {
            const Comparison c = timed(at, "blocks", random1m, {writer, sink}, {blockWriter, sink}, at.rounds);
            table.row({name, label(sink), spread(c), figure(c.aSeconds), figure(c.bSeconds),
                       figure((c.aSeconds - c.bSeconds) / lines * 1e6)});
        }
    }
    const Comparison cat =
        timed(at, "blocks", random1m, {program(), Sink::catToFile}, {program(), Sink::file}, at.rounds);
    say("  program | cat > file against program > file: %s (%.3f s against %.3f s)\n", spread(cat).c_str(),
        cat.aSeconds, cat.bSeconds);
}

// A few pairs, against a C program that writes the same lines.
void startup(const Setting& at)
{
    listed(at.data, tiny, {startupProgram});
    const int rounds = at.rounds * 20;
    const Comparison c =
        timed(at, "start-up", tiny, {program(), Sink::devNull}, {startupProgram, Sink::devNull}, rounds);
    say("\nstart-up, %s to /dev/null, %d rounds: %s times the C program's wall time (%.0f us against %.0f us)\n",
        tiny.label, rounds, spread(c).c_str(), c.aSeconds * 1e6, c.bSeconds * 1e6);
    std::vector<std::pair<const char*, Program>> starters = {{"program", program()}, {"C program", startupProgram}};
    if (baseline() != nullptr) {
        starters.emplace_back("baseline", *baseline());
    }
    const Table table("  ", {{"", 22, true}, {"", 14}, {"", 0, true}});
    for (const auto& [name, starter] : starters) {
        const double n = counted(at, "start-up", tiny, starter);
        if (n < 0) {
            say("  valgrind is not installed\n");
            break;
        }
        table.row({name, fixed(n, 0), "user-space instructions"});
    }
}

void memory(const Setting& at)
{
    say("\npeak resident memory of the program (stdout to /dev/null)\n");
    const Table table("  ", {{"", 22, true}, {"", 8}, {"", 0, true}});
    std::array<long, 2> rss{};
    std::size_t i = 0;
    for (const Input* input : {&tiny, &random10m}) {
        rss.at(i) = peakKiB(program(), prepare(at.data, *input));
        recordPeak(*input, program(), rss.at(i));
        table.row({input->label, std::to_string(rss.at(i)), "KiB"});
        ++i;
    }
    table.row({"difference", std::to_string(rss[1] - rss[0]), "KiB"});
}

void instructionsAPair(const Setting& at)
{
    say("\nuser-space instructions a pair (callgrind, start-up included)\n");
    std::vector<Column> columns = {{"input", 24, true}};
    std::vector<Program> counting = {program(), writeFloor, callFloor, streamLoop};
    for (const char* header : {"program", "write floor", "call floor", "stream loop"}) {
        columns.push_back({header, 12});
    }
    if (baseline() != nullptr) {
        columns.push_back({"baseline", 12});
        counting.push_back(*baseline());
    }
    const Table table("  ", columns);
    for (const Input* input : {&random100k, &mixed100k, &zeros100k}) {
        std::vector<std::string> cells = {input->label};
        for (const Program& each : counting) {
            const double n = counted(at, "instructions", *input, each);
            if (n < 0) {
                cells.emplace_back("valgrind is not installed");
                break;
            }
            cells.push_back(fixed(n / static_cast<double>(input->pairs), 1));
        }
        table.row(cells);
    }
}

void benchmark(const fs::path& data, int rounds)
{
    for (const Program& each : programs()) {
        checkStartable(each);
    }
    const Setting at{data, data / "scratch", rounds};
    fs::create_directories(at.scratch);
    say("alliances benchmark: %u cores, %d rounds; per-round wall-time ratios, median (min-max)\n\n",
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
    const char* record = std::getenv("BENCH_RECORD");
    try {
        if (record != nullptr && *record != '\0') {
            startRecord(record, programs());
        }
        benchmark(argv[1], static_cast<int>(rounds));
        endRecord(true);
    } catch (const std::exception& e) {
        static_cast<void>(std::fprintf(stderr, "alliances_bench: %s\n", e.what()));
        try {
            endRecord(false);
        } catch (const std::exception& again) {
            static_cast<void>(std::fprintf(stderr, "alliances_bench: %s\n", again.what()));
        }
        return 1;
    }
    return 0;
}
