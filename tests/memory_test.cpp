// SPDX-License-Identifier: MIT
// Memory: under a tight address-space, data or stack limit the program
// either does not start at all or runs as it does without one, to the same
// listing, diagnostic and exit status, whichever way the run ends; and no
// run of it allocates from the heap. Its blocks are static, not on the
// stack, and its diagnostics are built in place: a buffer moved onto the
// stack, or an error path that allocated, fails here.

#include "cases.hpp"
#include "on_path.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#if !defined(ALLIANCES_ALLOCATION_SPY) || !defined(ALLIANCES_TESTS)
#error "ALLIANCES_ALLOCATION_SPY and ALLIANCES_TESTS must name the library that refuses allocations and this suite"
#endif

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Limit {
    const char* name;
    int resource;
};

// gtest names a row by this rather than by its bytes.
void PrintTo(const Limit& limit, std::ostream* os)
{
    *os << limit.name;
}

// A way for a run to end: what stands at alliances.txt, how the program is
// started, and what it must write and return, as without a limit.
struct Ending {
    const char* name;
    enum class At : std::uint8_t { file, nothing, directory } at = At::file;
    std::string bytes{};
    std::vector<std::string> args{};
    bool fullOutput = false;  // standard output is /dev/full
    int readError = 0;        // an error for strace to inject into the reads of alliances.txt
    std::string out{};
    std::string err{};
    int status = 0;
};

std::vector<Ending> endings()
{
    const std::string place = "alliances: alliances.txt:";
    return {
        {.name = "a clean listing", .bytes = "1 2\n3 4\n", .out = banner + p12p34},
        {.name = "not an integer",
         .bytes = "1 2\n3 4 x\n",
         .out = banner + p12p34,
         .err = place + "2:5: expected an integer, found 'x'\n",
         .status = 1},
        {.name = "a byte-order mark",
         .bytes = "\xEF\xBB\xBF"
                  "1 2\n",
         .out = banner,
         .err = place + "1:1: expected an integer, found a UTF-8 byte-order mark\n",
         .status = 1},
        {.name = "out of range",
         .bytes = "1 2 2147483648",
         .out = banner + p12,
         .err = place + "1:5: integer out of range: 2147483648\n",
         .status = 1},
        {.name = "out of range after zeros",
         .bytes = "1 2 -" + std::string(30, '0') + "2147483649 5",
         .out = banner + p12,
         .err = place + "1:5: integer out of range: -[30 zeros]2147483649\n",
         .status = 1},
        {.name = "unpaired",
         .bytes = "1 2 3\n",
         .out = banner + p12,
         .err = place + "1:5: unpaired integer at end of file: 3\n",
         .status = 1},
        {.name = "a failed open",
         .at = Ending::At::nothing,
         .out = banner,
         .err = "alliances: cannot open alliances.txt: No such file or directory\n",
         .status = 1},
        {.name = "a failed read",
         .at = Ending::At::directory,
         .out = banner,
         .err = "alliances: cannot read alliances.txt: Is a directory\n",
         .status = 1},
        // The C library has no text for it: the program makes its own.
        {.name = "a read failed with an unknown error number",
         .bytes = "1 2\n",
         .readError = 600,
         .out = banner,
         .err = "alliances: cannot read alliances.txt: Unknown error 600\n",
         .status = 1},
        {.name = "a failed write",
         .bytes = "1 2\n",
         .fullOutput = true,
         .err = "alliances: cannot write standard output: No space left on device\n",
         .status = 1},
        {.name = "a usage error",
         .bytes = "1 2\n",
         .args = {"x"},
         .err = "alliances: " + usageMessage("x") + "\n",
         .status = 2},
    };
}

// strace, where the machine has it, or empty; CI installs it, so there a
// missing strace is a fault of the setup.
std::string straceForTests()
{
    std::string strace = onPath("strace");
    if (strace.empty() && std::getenv("CI") != nullptr) {
        ADD_FAILURE() << "strace is not installed (Debian: strace)";
    }
    return strace;
}

// Runs the program on `ending` with `options`, under `strace` if that is
// given, injecting the ending's read error; `preload` is a library for the
// program alone to preload, or empty.
Result runEnding(const Ending& ending, RunOptions options, const std::string& strace = {},
                 const std::string& preload = {})
{
    const TempDir dir;
    const auto input = dir.path() / "alliances.txt";
    if (ending.at == Ending::At::file) {
        writeFile(input, ending.bytes);
    } else if (ending.at == Ending::At::directory) {
        std::filesystem::create_directory(input);
    }
    options.args = ending.args;
    if (!preload.empty()) {
        // The loader splits LD_PRELOAD at spaces and colons, which the
        // build's path may hold.
        const auto link = dir.path() / "preload.so";
        std::filesystem::create_symlink(preload, link);
        options.environment.push_back("LD_PRELOAD=" + (strace.empty() ? link.string() : ""));
        if (!strace.empty()) {
            options.wrapper = {"-E", "LD_PRELOAD=" + link.string()};
        }
    }
    if (!strace.empty()) {
        // Quiet about itself, and tracing the reads of alliances.txt alone.
        const std::vector<std::string> traced = {strace, "--quiet=attach,personality,exit,path-resolution",
                                                 "-o",   "/dev/null",
                                                 "-e",   "trace=read",
                                                 "-P",   "alliances.txt"};
        options.wrapper.insert(options.wrapper.begin(), traced.begin(), traced.end());
        if (ending.readError != 0) {
            options.wrapper.insert(options.wrapper.end(),
                                   {"-e", "inject=read:error=" + std::to_string(ending.readError)});
        }
        options.wrapper.emplace_back("--");
    }
    const int full = ending.fullOutput ? ::open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
    options.stdoutFd = full;
    Result result = runProgram(dir.path(), options);
    if (full >= 0) {
        ::close(full);
    }
    return result;
}

class LeastLimit : public testing::TestWithParam<Limit> {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizers' shadow memory needs more than any such limit";
#endif
        if (!addressSpaceLimitsApply()) {
            GTEST_SKIP() << "memory limits are accepted here but never applied (as under qemu-user)";
        }
        strace_ = straceForTests();
    }

    // Runs the program on `ending` under `limit` bytes of the resource,
    // under strace if `traced`, which then injects the ending's read error.
    Result run(const Ending& ending, rlim_t limit, bool traced) const
    {
        return runEnding(ending, {.memoryResource = GetParam().resource, .memoryLimit = limit},
                         traced ? strace_ : std::string());
    }

    // The least limit, to a page, under which the program starts, as its
    // banner shows, on a clean listing, under strace if `traced`: a wrapper
    // changes what the program starts with, and so its least limit.
    rlim_t leastLimit(bool traced) const
    {
        const Ending clean = endings().front();
        const auto starts = [&](rlim_t limit) {
            return run(clean, limit, traced).out.starts_with(banner);
        };
        rlim_t low = 0;
        rlim_t high = rlim_t{1} << 30;
        EXPECT_TRUE(starts(high)) << "the program does not start even under " << high << " bytes";
        while (high - low > page) {
            const rlim_t middle = (low + high) / 2 / page * page;
            (starts(middle) ? high : low) = middle;
        }
        return high;
    }

    static constexpr rlim_t page = 4096;
    std::string strace_;
};

// At the least limit that the program starts under, and at limits a little
// above it, each way that a run can end gives exactly what it gives without
// a limit.
TEST_P(LeastLimit, EveryRunEndsAsWithoutOne)
{
    const rlim_t least = leastLimit(false);
    const rlim_t leastTraced = strace_.empty() ? 0 : leastLimit(true);
    CaseTally tally("endings");
    for (const Ending& ending : endings()) {
        const bool traced = ending.readError != 0;
        if (traced && strace_.empty()) {
            continue;  // the injected faults' own tests say that they skip
        }
        tally.check(ending.name, [&] {
            SCOPED_TRACE(ending.name);
            for (const rlim_t pages : {0, 1, 2, 4, 16, 64}) {
                const rlim_t limit = (traced ? leastTraced : least) + pages * page;
                SCOPED_TRACE("limit " + std::to_string(limit) + " bytes, the least it starts under and " +
                             std::to_string(pages) + " pages");
                const Result result = run(ending, limit, traced);
                EXPECT_EQ(result.out, ending.out);
                EXPECT_EQ(result.err, ending.err);
                EXPECT_EQ(result.status, ending.status);
            }
        });
    }
}

INSTANTIATE_TEST_SUITE_P(MemoryLimit, LeastLimit,
                         testing::Values(Limit{"AddressSpace", RLIMIT_AS}, Limit{"Data", RLIMIT_DATA},
                                         Limit{"Stack", RLIMIT_STACK}),
                         [](const testing::TestParamInfo<Limit>& info) { return info.param.name; });

}  // namespace

namespace {

// Standard error less what qemu-user's own loader may say of the library:
// it is given LD_PRELOAD too, and cannot preload a foreign one.
std::string withoutLoaderComplaints(const std::string& err)
{
    std::string kept;
    for (std::size_t at = 0; at < err.size();) {
        const std::size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
        const std::string line = err.substr(at, end - at);
        if (!line.starts_with("ERROR: ld.so: object ")) {
            kept += line;
        }
        at = end;
    }
    return kept;
}

// Each way that a run can end, with a library preloaded that ends the
// program at its first allocation, naming the call: a small one fits in
// what a least limit leaves, and so only this sees it.
TEST(Allocation, NoRunAllocates)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime replaces the heap's functions, and must be loaded first";
#endif
    // The spy itself, on a program that allocates: this suite.
    const TempDir dir;
    const auto spy = dir.path() / "spy.so";
    std::filesystem::create_symlink(ALLIANCES_ALLOCATION_SPY, spy);
    const Result allocating = runProgram(dir.path(), {.command = {ALLIANCES_TESTS, "--gtest_list_tests"},
                                                      .environment = {"LD_PRELOAD=" + spy.string()}});
    ASSERT_EQ(withoutLoaderComplaints(allocating.err), "alliances_allocation_spy: malloc\n");
    ASSERT_EQ(allocating.status, 99);

    const std::string strace = straceForTests();
    CaseTally tally("endings");
    for (const Ending& ending : endings()) {
        const bool traced = ending.readError != 0;
        if (traced && strace.empty()) {
            continue;  // the injected faults' own tests say that they skip
        }
        tally.check(ending.name, [&] {
            SCOPED_TRACE(ending.name);
            const Result result = runEnding(ending, {}, traced ? strace : std::string(), ALLIANCES_ALLOCATION_SPY);
            EXPECT_EQ(result.out, ending.out);
            EXPECT_EQ(withoutLoaderComplaints(result.err), ending.err);
            EXPECT_EQ(result.status, ending.status);
        });
    }
}

}  // namespace
