// SPDX-License-Identifier: MIT
// The program run on a table of inputs, then on unusual standard outputs and
// a FIFO.

#include "cases.hpp"
#include "memory_file.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// gtest names a row by this rather than by its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

namespace {

std::string expectedErr(const Case& c)
{
    return c.message.empty() ? "" : "alliances: " + c.message + "\n";
}

void makeInput(const TempDir& dir, const Case& c)
{
    const auto path = dir.path() / "alliances.txt";
    switch (c.input) {
    case Input::file:
        writeFile(path, c.bytes);
        break;
    case Input::none:
        break;
    case Input::directory:
        std::filesystem::create_directory(path);
        break;
    case Input::symlinkLoop:
        std::filesystem::create_symlink("alliances.txt", path);
        break;
    case Input::socket: {
        // The socket stays bound after it is closed; open() then fails on it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.native().size(), sizeof address.sun_path);
        path.native().copy(address.sun_path, path.native().size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        break;
    }
    }
}

class Table : public testing::TestWithParam<Case> {};

TEST_P(Table, ProgramOutputStatusAndDiagnostic)
{
    const Case& c = GetParam();
    const TempDir dir;
    makeInput(dir, c);
    const Result run = runProgram(dir.path(), {.args = c.args});
    // A usage error comes before the banner.
    EXPECT_EQ(run.out, (c.status == 2 ? "" : banner) + c.pairLines);
    EXPECT_EQ(run.err, expectedErr(c));
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(run.linePerWrite) << "a line was written in pieces, or two in one write";
}

// The same rows through the listing alone, with blocks small enough that
// every token and run of white space crosses a block boundary somewhere.
class FileTable : public testing::TestWithParam<Case> {};

TEST_P(FileTable, SameAtEveryBlockSize)
{
    const Case& c = GetParam();
    for (const std::size_t blockSize : {1, 2, 3, 4, 5, 7, 8, 16, 65536}) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        const Result run = listInProcess(c.bytes, blockSize);
        EXPECT_EQ(run.out, c.pairLines);
        EXPECT_EQ(run.err, expectedErr(c));
        EXPECT_EQ(run.status, c.status);
    }
}

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

std::vector<Case> fileCases()
{
    std::vector<Case> files;
    std::copy_if(cases.begin(), cases.end(), std::back_inserter(files),
                 [](const Case& c) { return c.input == Input::file && c.args.empty(); });
    return files;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Table, testing::ValuesIn(cases), caseName);
INSTANTIATE_TEST_SUITE_P(Listing, FileTable, testing::ValuesIn(fileCases()), caseName);

// With an argument, alliances.txt is not even opened: a FIFO there, which
// no one writes, would keep an open() waiting.
TEST(Arguments, InputIsNotOpened)
{
    const TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "alliances.txt").c_str(), 0600), 0);
    const Result run = runProgram(dir.path(), {.args = {"alliances.txt"}});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "alliances: " + usageMessage("alliances.txt") + "\n");
    EXPECT_EQ(run.status, 2);
}

// Another file, or standard input, is listed through a link named
// alliances.txt: from a pipe, and from a file given with <.
TEST(StandardInput, ListedThroughALink)
{
    const TempDir dir;
    std::filesystem::create_symlink("/dev/stdin", dir.path() / "alliances.txt");
    for (const bool fromPipe : {true, false}) {
        SCOPED_TRACE(fromPipe ? "a pipe" : "a file");
        int in = -1;
        if (fromPipe) {
            int fds[2];
            ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
            ASSERT_EQ(::write(fds[1], "1 2\n3 4\n", 8), 8);
            ::close(fds[1]);
            in = fds[0];
        } else {
            const TempDir other;
            writeFile(other.path() / "pairs.txt", "1 2\n3 4\n");
            in = ::open((other.path() / "pairs.txt").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(in, 0);
        }
        const Result run = runProgram(dir.path(), {.stdinFd = in});
        ::close(in);
        EXPECT_EQ(run.out, banner + p12p34);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

// The example of the manual page that holds `needle`, as a shell command:
// its prompt dropped and groff's escapes read back.
std::string manualExample(const std::string& needle)
{
    std::ifstream page(std::filesystem::path(ALLIANCES_SOURCE_DIR) / "docs" / "alliances.1");
    std::string example;
    bool inExample = false;
    for (std::string line; std::getline(page, line);) {
        if (line == ".EX") {
            inExample = true;
            example.clear();
        } else if (line == ".EE") {
            inExample = false;
            if (example.find(needle) != std::string::npos) {
                break;
            }
        } else if (inExample) {
            example += line + "\n";
        }
    }
    if (example.find(needle) == std::string::npos) {
        ADD_FAILURE() << "docs/alliances.1 has no example with " << needle;
        return "";
    }
    if (example.starts_with("$ ")) {
        example.erase(0, 2);
    }
    for (const auto& [escape, byte] : {std::pair{"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\e", "\\"}}) {
        for (std::size_t at = 0; (at = example.find(escape, at)) != std::string::npos; at += std::strlen(byte)) {
            example.replace(at, std::strlen(escape), byte);
        }
    }
    return example;
}

// The manual page's way to list standard input, run as it stands there, in
// a directory that holds an alliances.txt of its own: it lists standard
// input, exits with the program's status, and leaves nothing behind, so
// that a later plain run lists the directory's own file again.
TEST(StandardInput, ListedByTheManualPagesRecipe)
{
    const std::string recipe = manualExample("/dev/stdin");
    ASSERT_FALSE(recipe.empty());
    struct Row {
        std::string input;
        std::string out;
        std::string err;
        int status;
    };
    const std::vector<Row> rows = {
        {"1 2\n3 4\n", banner + p12p34, "", 0},
        {"1 2 x", banner + p12, "alliances: alliances.txt:1:5: expected an integer, found 'x'\n", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("input '" + row.input + "'");
        const TempDir dir;
        const TempDir tmp;  // where the recipe's own directory goes
        writeFile(dir.path() / "alliances.txt", "9 9\n");
        writeFile(dir.path() / "input", row.input);
        const std::string script = "PATH='" + std::filesystem::path(ALLIANCES_PROGRAM).parent_path().string() +
                                   "':$PATH TMPDIR='" + tmp.path().string() +
                                   "'; export PATH TMPDIR; generate() { cat input; }\n" + recipe;
        const Result run = runProgram(dir.path(), {.wrapper = {"/bin/sh", "-c", script}});
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.status, row.status);
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the recipe left its directory behind";
        EXPECT_EQ(runProgram(dir.path()).out, banner + pairLine("9", "9"));
    }
}

// Started with standard descriptors closed, as `alliances <&- >&- 2>&-`
// leaves them, the program may get one of their numbers for alliances.txt.
// Whatever can still be seen must be what an ordinary run shows, and the
// file must not be written through the number it got.
TEST(ClosedDescriptors, ListingDiagnosticAndStatusWhereTheyCanBeSeen)
{
    struct Row {
        const char* name;
        std::vector<int> closed;
        std::string input;
        std::string out;  // empty where standard output is closed
        std::string err;  // likewise standard error
        int status;
    };
    const std::string unwritable = "alliances: cannot write standard output: Bad file descriptor\n";
    const std::string notInteger = "alliances: alliances.txt:1:5: expected an integer, found 'x'\n";
    const std::vector<Row> rows = {
        {"standard input", {STDIN_FILENO}, "1 2\n3 4\n", banner + p12p34, "", 0},
        {"standard input, a diagnostic", {STDIN_FILENO}, "1 2 x", banner + p12, notInteger, 1},
        {"standard output", {STDOUT_FILENO}, "1 2\n", "", unwritable, 1},
        {"standard output, nothing to list", {STDOUT_FILENO}, "", "", unwritable, 1},
        {"standard error", {STDERR_FILENO}, "1 2\n", banner + p12, "", 0},
        {"standard error, a diagnostic", {STDERR_FILENO}, "1 2 x", banner + p12, "", 1},
        {"all three", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, "1 2 x", "", "", 1},
        {"all three, nothing to list", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, "", "", "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const auto path = dir.path() / "alliances.txt";
        writeFile(path, row.input);
        const Result run = runProgram(dir.path(), {.closed = row.closed});
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.status, row.status);
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(file, 0);
        EXPECT_EQ(readAll(file), row.input) << "alliances.txt was written";
        ::close(file);
    }
}

// Both outputs as datagram sockets, where every write() is a record of its
// own, an empty one too, and so is seen: a line a record on standard
// output, and on standard error nothing from a clean run, one record from
// a failed one.
TEST(Output, EveryWriteIsAWholeLineAndACleanRunWritesNoStandardError)
{
    struct Row {
        const char* name;
        std::string input;
        std::vector<std::string> args;
        std::vector<std::string> out;
        std::vector<std::string> err;
    };
    const std::vector<Row> rows = {
        {"a clean listing", "1 2\n3 4\n", {}, {banner, p12, p34}, {}},
        {"an empty file", "", {}, {banner}, {}},
        {"a failed listing",
         "1 2 x",
         {},
         {banner, p12},
         {"alliances: alliances.txt:1:5: expected an integer, found 'x'\n"}},
        {"a usage error", "1 2\n", {"-"}, {}, {"alliances: " + usageMessage("-") + "\n"}},
    };
    // The records left in `fd` once the writer is gone.
    const auto records = [](int fd) {
        std::vector<std::string> got;
        std::string buffer(4096, '\0');
        for (ssize_t n = 0; (n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT)) >= 0;) {
            got.emplace_back(buffer.data(), static_cast<std::size_t>(n));
        }
        EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
        return got;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        writeFile(dir.path() / "alliances.txt", row.input);
        int out[2];
        int err[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, out), 0);
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, err), 0);
        const Result run = runProgram(dir.path(), {.args = row.args, .stdoutFd = out[1], .stderrFd = err[1]});
        EXPECT_EQ(run.status, row.err.empty() ? 0 : row.args.empty() ? 1 : 2);
        EXPECT_EQ(records(out[0]), row.out);
        EXPECT_EQ(records(err[0]), row.err);
        for (const int fd : {out[0], out[1], err[0], err[1]}) {
            ::close(fd);
        }
    }
}

// Standard output that cannot be written.

// The banner is the first write: on a full device it fails, and is reported,
// whether or not anything would follow it, and before the file is opened.
TEST(Output, FullDeviceStopsAtTheBanner)
{
    for (const char* input : std::initializer_list<const char*>{"1 2\n", "", nullptr}) {
        SCOPED_TRACE(input == nullptr ? "no file" : std::string("'") + input + "'");
        const TempDir dir;
        if (input != nullptr) {
            writeFile(dir.path() / "alliances.txt", input);
        }
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        const Result run = runProgram(dir.path(), {.stdoutFd = full});
        ::close(full);
        EXPECT_EQ(run.err, "alliances: cannot write standard output: No space left on device\n");
        EXPECT_EQ(run.status, 1);
    }
}

// The file-size limit cuts the first pair line short: the rest of it must
// still be attempted, and its failure reported, whether or not another line
// would follow.
TEST(Output, PartialWriteIsFinishedThenFailureReported)
{
    for (const char* input : {"1 2\n", "1 2\n3 4\n"}) {
        SCOPED_TRACE(input);
        const TempDir dir;
        writeFile(dir.path() / "alliances.txt", input);
        const auto outPath = dir.path() / "out";
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(out, 0);
        const long limit = static_cast<long>(banner.size()) + 5;
        const Result run = runProgram(dir.path(), {.stdoutFd = out, .fileSizeLimit = limit});
        ::close(out);
        EXPECT_EQ(run.err, "alliances: cannot write standard output: File too large\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(std::filesystem::file_size(outPath), static_cast<std::uintmax_t>(limit));
    }
}

TEST(Output, ClosedPipeEndsTheProgramBySigpipe)
{
    const TempDir dir;
    writeFile(dir.path() / "alliances.txt", "1 2\n");
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        ::close(pipeFds[0]);
        const Result run = runProgram(dir.path(), {.stdoutFd = pipeFds[1], .ignoreSigpipe = ignored});
        ::close(pipeFds[1]);
        if (ignored) {
            EXPECT_EQ(run.err, "alliances: cannot write standard output: Broken pipe\n");
            EXPECT_EQ(run.status, 1);
        } else {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.status, 128 + SIGPIPE);
        }
    }
}

TEST(Output, EachPairLineArrivesAsSoonAsItsInputDoes)
{
    const TempDir dir;
    const auto fifo = dir.path() / "alliances.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int outPipe[2];
    ASSERT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    Child child = startProgram(dir.path(), {.stdoutFd = outPipe[1]});
    // The program's copy alone: a program that ends early ends the reads.
    ::close(outPipe[1]);

    // The banner comes before the file is even opened.
    EXPECT_EQ(readExactly(outPipe[0], banner.size()), banner);
    const int feed = openFifoForWriting(fifo, child);
    if (feed >= 0) {
        const std::vector<std::pair<std::string, std::string>> feeds = {
            {"1 2\n", p12}, {"-3\n+4\n", pairLine("-3", "4")}, {"5 6 ", pairLine("5", "6")}};
        for (const auto& [input, line] : feeds) {
            ASSERT_EQ(::write(feed, input.data(), input.size()), static_cast<ssize_t>(input.size()));
            EXPECT_EQ(readExactly(outPipe[0], line.size()), line);
        }
        ::close(feed);
    }
    const Result run = finish(child);
    ::close(outPipe[0]);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

}  // namespace
