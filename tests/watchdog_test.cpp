// SPDX-License-Identifier: MIT
// The suite's own machinery: its watchdog under clocks that libfaketime
// fakes, and its settings, refused when they are bad.

#include "on_path.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#if !defined(ALLIANCES_WATCHDOG_PROBE) || !defined(ALLIANCES_TESTS)
#error "ALLIANCES_WATCHDOG_PROBE and ALLIANCES_TESTS must name the probe and this suite"
#endif

namespace {

// The last line of `text`, with its line feed.
std::string lastLine(const std::string& text)
{
    const std::size_t end = text.ends_with('\n') ? text.size() - 1 : text.size();
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return start == std::string::npos || start >= end ? text : text.substr(start + 1);
}

// What a run of the probe must leave once it has ended: no process of its
// own (a subreaper, this process is where any would go), none working in
// the TMPDIR that it was given (where there is no subreaper, as under
// qemu-user, an orphan goes to init), and nothing in that TMPDIR.
void expectNothingLeftBehind(const TempDir& probeTmp)
{
    const std::vector<pid_t> left = runningChildren();
    EXPECT_TRUE(left.empty()) << left.size() << " processes left running, the first PID " << left.front();
    const std::string under = probeTmp.path().string() + "/";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::error_code unreadable;
        const std::string cwd = std::filesystem::read_symlink(entry.path() / "cwd", unreadable).string();
        EXPECT_FALSE(!unreadable && cwd.starts_with(under))
            << "process " << entry.path().filename().string() << " left running in " << cwd;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(probeTmp.path())) {
        files.push_back(entry.path().lexically_relative(probeTmp.path()).string());
    }
    EXPECT_TRUE(files.empty()) << files.size() << " files left in its TMPDIR, the first " << files.front();
}

struct FakedClock {
    const char* name;
    std::vector<std::string> faketime;  // faketime's arguments before the command
};

// gtest names a row by this rather than by its bytes.
void PrintTo(const FakedClock& clock, std::ostream* os)
{
    *os << clock.name;
}

class UnderFaketime : public testing::TestWithParam<FakedClock> {};

// The probe starts the program so that it never ends, under a watchdog of
// 1 s, with a clock that faketime fakes for it, its child and, under
// qemu-user, their emulator: a clock a year on, as reprotest gives a build;
// one stopped; one ten times as fast. The watchdog must still end the run
// after 1 s of real time, and this run's own bound, 10 s, is on it in turn.
TEST_P(UnderFaketime, WatchdogEndsAHungRunInRealTime)
{
    const std::string faketime = onPath("faketime");
    if (faketime.empty()) {
        // CI installs it: there, a missing faketime is a fault of the setup.
        if (std::getenv("CI") != nullptr) {
            FAIL() << "faketime is not installed (Debian: faketime)";
        }
        GTEST_SKIP() << "faketime is not installed (Debian: faketime); no clock can be faked";
    }
    std::vector<std::string> command{faketime};
    command.insert(command.end(), GetParam().faketime.begin(), GetParam().faketime.end());
    command.emplace_back(ALLIANCES_WATCHDOG_PROBE);
    // The sanitizers' runtime must be the first library loaded, which a
    // preload is not: told to go on, as the other variables stay.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string sanitizers =
        "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";

    const TempDir dir;
    const TempDir probeTmp;
    const RealClock::time_point start = RealClock::now();
    const Result run = runProgram(
        dir.path(), {.command = command,
                     .environment = {"ALLIANCES_WATCHDOG_SECONDS=1", sanitizers, "TMPDIR=" + probeTmp.path().string()},
                     .watchdogSeconds = 10});
    const RealClock::duration took = RealClock::now() - start;
    expectNothingLeftBehind(probeTmp);
    // Under qemu-user, the loader may first say that it ignores the host's
    // preload: the watchdog's line is the last.
    EXPECT_EQ(lastLine(run.err), "watchdog fired: (no test): still waiting for `alliances` on a FIFO that no one opens "
                                 "for writing to end after 1 s, so killed it; the test is ended\n")
        << "all of standard error: " << run.err;
    EXPECT_EQ(run.status, 1);
    // Not at once, as a clock sped up or a sleep cut short would make it:
    // at least half its bound, by this process's count.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 500);
}

INSTANTIATE_TEST_SUITE_P(Watchdog, UnderFaketime,
                         testing::Values(FakedClock{"YearAhead", {"+398days"}},
                                         FakedClock{"Stopped", {"-f", "2030-01-01 00:00:00"}},
                                         FakedClock{"TenTimesFaster", {"-f", "+0 x10"}}),
                         [](const testing::TestParamInfo<FakedClock>& info) { return info.param.name; });

// A test that fails while the program it started still runs: the probe
// returns at once, its child not waited for, as a failed assertion leaves a
// test. The program and the directories must end with it all the same.
TEST(Watchdog, FailedTestLeavesNothingBehind)
{
    const TempDir dir;
    const TempDir probeTmp;
    const Result run = runProgram(dir.path(), {.command = {ALLIANCES_WATCHDOG_PROBE, "fail"},
                                               .environment = {"TMPDIR=" + probeTmp.path().string()}});
    EXPECT_EQ(run.status, 3) << run.err;
    expectNothingLeftBehind(probeTmp);
}

// A watchdog that fires ends every descendant of its test: given "nested",
// the probe runs itself under a watchdog of 1 s, which fires while the
// program that the inner probe started, which is neither the outer's child
// nor in its child's process group, still waits.
TEST(Watchdog, FiredLeavesNothingBehind)
{
    const TempDir dir;
    const TempDir probeTmp;
    const Result run = runProgram(dir.path(), {.command = {ALLIANCES_WATCHDOG_PROBE, "nested"},
                                               .environment = {"TMPDIR=" + probeTmp.path().string()},
                                               .watchdogSeconds = 30});
    expectNothingLeftBehind(probeTmp);
    EXPECT_EQ(lastLine(run.err), "watchdog fired: (no test): still waiting for `" ALLIANCES_WATCHDOG_PROBE
                                 "` to end after 1 s, so killed it; the test is ended\n")
        << "all of standard error: " << run.err;
    EXPECT_EQ(run.status, 1);
}

// A bad value of a setting ends the test that reads it, naming it, rather
// than giving way in silence to the default; the greatest and least values
// are taken. The suite itself is run on a test that reads both settings,
// each run a whole test, so bounded as one: 60 s, under qemu-user too.
TEST(Settings, BadValuesAreRefused)
{
    struct Row {
        const char* variable;
        const char* value;
        const char* refusal;  // the end of the message, or nullptr where the value is taken
    };
    const char* const seconds = "is refused: give a whole number from 1 to 86400, or unset it; the test is ended\n";
    const char* const seed =
        "is refused: give a whole number from 0 to 18446744073709551615, or unset it; the test is ended\n";
    const Row rows[] = {
        {"ALLIANCES_WATCHDOG_SECONDS", "0", seconds},
        {"ALLIANCES_WATCHDOG_SECONDS", "-5", seconds},
        {"ALLIANCES_WATCHDOG_SECONDS", "abc", seconds},
        {"ALLIANCES_WATCHDOG_SECONDS", "5s", seconds},
        {"ALLIANCES_WATCHDOG_SECONDS", " 5", seconds},
        {"ALLIANCES_WATCHDOG_SECONDS", "", seconds},
        {"ALLIANCES_WATCHDOG_SECONDS", "86401", seconds},
        {"ALLIANCES_WATCHDOG_SECONDS", "4294967301", seconds},  // 5 once cut to 32 bits
        {"ALLIANCES_WATCHDOG_SECONDS", "86400", nullptr},
        {"ALLIANCES_TEST_SEED", "abc", seed},
        {"ALLIANCES_TEST_SEED", "-1", seed},
        {"ALLIANCES_TEST_SEED", "+1", seed},
        {"ALLIANCES_TEST_SEED", "12x", seed},
        {"ALLIANCES_TEST_SEED", "0x10", seed},
        {"ALLIANCES_TEST_SEED", "18446744073709551616", seed},
        {"ALLIANCES_TEST_SEED", "18446744073709551615", nullptr},
        {"ALLIANCES_TEST_SEED", "0", nullptr},
    };
    const std::string test = "Differential.ReaderMatchesExtractionAtSmallBlockSizes";
    for (const Row& row : rows) {
        const std::string setting = std::string(row.variable) + "=" + row.value;
        SCOPED_TRACE(setting);
        const TempDir dir;
        const Result run = runProgram(
            dir.path(),
            {.command = {ALLIANCES_TESTS, "--gtest_filter=" + test}, .environment = {setting}, .watchdogSeconds = 60});
        if (row.refusal == nullptr) {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, test + ": " + row.variable + "='" + row.value + "' " + row.refusal);
        }
    }
}

}  // namespace
