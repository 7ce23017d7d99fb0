// SPDX-License-Identifier: MIT
// Pair lines for integers of every length and in every spelling the input
// allows, read and written back, against the standard library's own
// formatting of their values; and the write call against the C library's.

#include "cases.hpp"
#include "on_path.hpp"
#include "support.hpp"
#include "write_call.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::int64_t> everyLength()
{
    std::vector<std::int64_t> values = {0, std::numeric_limits<std::int32_t>::max(),
                                        std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::min() + 1};
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        for (const std::int64_t v : {power - 1, power, power + 1, 2 * power, 9 * power + 1}) {
            if (v <= std::numeric_limits<std::int32_t>::max()) {
                values.push_back(v);
                values.push_back(-v);
            }
        }
    }
    return values;
}

// The ways to write `value`: as it is, with a plus sign, with a few leading
// zeros, with more leading zeros than the reader's window holds, and, for
// zero, with a minus sign.
std::vector<std::string> spellings(std::int64_t value)
{
    const std::string sign = value < 0 ? "-" : "";
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::vector<std::string> all = {sign + digits, sign + "0" + digits, sign + "000" + digits,
                                    sign + std::string(20, '0') + digits};
    if (value >= 0) {
        all.push_back("+" + digits);
        all.push_back("+00" + digits);
    }
    if (value == 0) {
        all.insert(all.end(), {"-0", "-000", "-" + std::string(20, '0')});
    }
    return all;
}

TEST(PairLine, EverySpellingOfEveryLengthIsWrittenCanonically)
{
    std::vector<std::pair<std::string, std::int64_t>> integers;
    for (const std::int64_t v : everyLength()) {
        for (const std::string& s : spellings(v)) {
            integers.emplace_back(s, v);
        }
    }
    // Each integer once as a pair's first and once as its second.
    std::string input;
    std::string expected;
    for (std::size_t i = 0; i < integers.size(); ++i) {
        const auto& [a, va] = integers[i];
        const auto& [b, vb] = integers[integers.size() - 1 - i];
        input.append(a).append(" ").append(b).append("\n");
        expected += pairLine(std::to_string(va), std::to_string(vb));
    }
    for (const std::size_t blockSize : {7, 65536}) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        const Result run = listInProcess(input, blockSize);
        EXPECT_EQ(run.err, "");
        const LineDifference difference = firstDifference(run.out, expected);
        EXPECT_EQ(difference.line, 0U) << difference.describe();
    }
}

}  // namespace

namespace {

// The result of a write as writeCall gives it: the bytes taken, or the
// negated errno.
long libraryWrite(int fd, std::string_view bytes)
{
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    return n < 0 ? -errno : n;
}

// writeCall, which makes the system call itself where it can, against the
// C library's write(), its definition: on descriptors that take the bytes,
// take part of them, take nothing or fail, each made twice alike.
TEST(WriteCall, GivesWhatTheLibraryWriteGives)
{
    struct Row {
        const char* name;
        std::function<int()> open;  // a fresh descriptor, or -1 if it cannot be made
    };
    const auto devNull = [] {
        return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    };
    const auto devFull = [] {
        return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    };
    const auto readOnly = [] {
        return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    };
    const auto closed = [] {
        return 1000;
    };
    // A non-blocking pipe with room for less than the line: a partial
    // write; then none: EAGAIN. Its read end is left open, leaked for the
    // test's short life.
    const auto nearlyFull = [](std::size_t room) {
        return [room] {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
                return -1;
            }
            const int size = ::fcntl(fds[1], F_GETPIPE_SZ);
            const std::string filler(static_cast<std::size_t>(size) - room, '#');
            if (::write(fds[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
                return -1;
            }
            return fds[1];
        };
    };
    const std::vector<Row> rows = {
        {"/dev/null", devNull},
        {"/dev/full", devFull},
        {"a read-only descriptor", readOnly},
        {"a closed descriptor", closed},
        {"a pipe with room for 2 bytes", nearlyFull(2)},
        {"a full pipe", nearlyFull(0)},
    };
    const std::string_view line = p12;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int ours = row.open();
        const int theirs = row.open();
        ASSERT_TRUE(ours >= 0 && theirs >= 0);
        EXPECT_EQ(writeCall(ours, line.data(), line.size()), libraryWrite(theirs, line));
        for (const int fd : {ours, theirs}) {
            ::close(fd);
        }
    }
}

// The functions that the program takes from shared libraries, as readelf
// lists them, without their versions.
std::vector<std::string> importedFunctions()
{
    const std::string readelf = onPath("readelf");
    if (readelf.empty()) {
        ADD_FAILURE() << "readelf is not installed (Debian: binutils)";
        return {};
    }
    const TempDir dir;
    const Result listed = runProgram(dir.path(), {.wrapper = {readelf, "--dyn-syms", "-W"}});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> names;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
        // The name follows the section, UND for an import; not always as
        // the eighth field, as ppc64el's symbols have one more before it.
        const auto und = std::find(field.begin(), field.end(), "UND");
        if (und != field.end() && und + 1 != field.end()) {
            names.push_back(und[1].substr(0, und[1].find('@')));
        }
    }
    EXPECT_FALSE(names.empty()) << "readelf listed no imports: " << listed.out;
    return names;
}

// The machines where the program makes the write system call itself:
// 64-bit x86-64 and arm64, unless the build chose the C library's write()
// (ALLIANCES_LIBC_WRITE, which the sanitizers' build sets too). Stated here,
// not taken from src/write_call.hpp, so that a change there that leaves a
// machine out fails this test.
#if (defined(__x86_64__) || defined(__aarch64__)) && defined(__LP64__) && !defined(ALLIANCES_LIBC_WRITE)
constexpr bool writesInline = true;
#else
constexpr bool writesInline = false;
#endif

// There the program takes no write() from the C library, and a preloaded
// library that wraps write() sees none of its lines. Elsewhere the wrapper
// sees every line, on both outputs.
TEST(WriteCall, MadeInlineOnlyWhereTheMachineAllowsIt)
{
    const std::vector<std::string> imports = importedFunctions();
    const bool importsWrite = std::find(imports.begin(), imports.end(), "write") != imports.end();
    const TempDir dir;
    writeFile(dir.path() / "alliances.txt", "1 2\n3 4 x");
    const auto log = dir.path() / "writes";
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* options = std::getenv("ASAN_OPTIONS"); options != nullptr) {
        asan += std::string(":") + options;
    }
    // The loader splits LD_PRELOAD at spaces and colons, which the build's
    // path may hold (the package is built in a path with a space too).
    const auto spy = dir.path() / "spy.so";
    std::filesystem::create_symlink(ALLIANCES_WRITE_SPY, spy);
    ASSERT_EQ(spy.string().find_first_of(" :"), std::string::npos) << "no library could be preloaded from " << spy;
    const Result run = runProgram(
        dir.path(), {.environment = {"LD_PRELOAD=" + spy.string(), "ALLIANCES_WRITE_LOG=" + log.string(), asan}});
    // Standard error is not compared: under qemu-user, the emulator's own
    // loader may say that it cannot preload the target's library.
    EXPECT_EQ(run.out, banner + p12 + p34);
    EXPECT_EQ(run.status, 1);
    std::ifstream in(log);
    const std::string seen{std::istreambuf_iterator<char>(in), {}};
    const std::string diagnostic = "alliances: alliances.txt:2:5: expected an integer, found 'x'\n";
    if (writesInline) {
        EXPECT_FALSE(importsWrite) << "the program takes write() from the C library";
        EXPECT_EQ(seen, "loaded\n");
    } else {
        EXPECT_TRUE(importsWrite) << "the program writes through the C library, but does not import write()";
        const auto call = [](int fd, std::size_t size) {
            return "write " + std::to_string(fd) + " " + std::to_string(size) + "\n";
        };
        EXPECT_EQ(seen, "loaded\n" + call(1, banner.size()) + call(1, p12.size()) + call(1, p34.size()) +
                            call(2, diagnostic.size()));
    }
}

}  // namespace
