// The program run on a table of inputs, then on unusual standard outputs and
// a FIFO.

#include "support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

const std::string banner = "Corveth Alliance Problem - Start\n";

enum class Input { file, none, directory };

struct Case {
    const char* name;
    Input input;
    std::string bytes;      // the contents of alliances.txt
    std::string pairLines;  // standard output after the banner
    int status;
    std::string message;    // standard error, less "alliances: " and the line feed
};

std::string expectedErr(const Case& c)
{
    return c.message.empty() ? "" : "alliances: " + c.message + "\n";
}

const std::string p12 = "{ 1 , 2 },  \n";
const std::string p34 = "{ 3 , 4 },  \n";

const std::vector<Case> cases = {
    {"Empty", Input::file, "", "", 0, ""},
    {"OnlyWhiteSpace", Input::file, " \t\n\v\f\r\n", "", 0, ""},
    {"NoFile", Input::none, "", "", 1, "cannot open alliances.txt: No such file or directory"},
    {"Directory", Input::directory, "", "", 1, "cannot read alliances.txt: Is a directory"},
    {"PairPerLine", Input::file, "1 2\n3 4\n", p12 + p34, 0, ""},
    {"PairsOnOneLine", Input::file, "1 2 3 4\n", p12 + p34, 0, ""},
    {"PairAcrossLines", Input::file, "1\n2\n", p12, 0, ""},
    {"NoFinalLineFeed", Input::file, "1 2", p12, 0, ""},
    {"AllSixSpaces", Input::file, "\n\n\t1\r\n\t\t2\r\n 3 \v 4\f", p12 + p34, 0, ""},
    {"Signs", Input::file, "-3 +4", "{ -3 , 4 },  \n", 0, ""},
    {"LeadingZeros", Input::file, "007 08", "{ 7 , 8 },  \n", 0, ""},
    {"MinusZero", Input::file, "-0 0", "{ 0 , 0 },  \n", 0, ""},
    {"Limits", Input::file, "2147483647 -2147483648\n", "{ 2147483647 , -2147483648 },  \n", 0, ""},
    {"ManyLeadingZeros", Input::file, std::string(300, '0') + "5 -" + std::string(300, '0') + "6\n",
     "{ 5 , -6 },  \n", 0, ""},
    {"Unpaired", Input::file, "5 6 7", "{ 5 , 6 },  \n", 1, "alliances.txt:1:5: unpaired integer at end of file: 7"},
    {"UnpairedOnLaterLine", Input::file, "1 2\n  -017\n", p12, 1,
     "alliances.txt:2:3: unpaired integer at end of file: -17"},
    {"LetterBetweenPairs", Input::file, "1 2 x 3 4", p12, 1, "alliances.txt:1:5: expected an integer, found 'x'"},
    {"CommaInsidePair", Input::file, "1,2", "", 1, "alliances.txt:1:2: expected an integer, found ',2'"},
    {"CommaAfterPair", Input::file, "1 2, 3 4", p12, 1, "alliances.txt:1:4: expected an integer, found ','"},
    {"LetterAfterPair", Input::file, "1 2x", p12, 1, "alliances.txt:1:4: expected an integer, found 'x'"},
    {"DecimalFirst", Input::file, "3.5 1", "", 1, "alliances.txt:1:2: expected an integer, found '.5'"},
    {"DecimalSecond", Input::file, "1 3.5", "{ 1 , 3 },  \n", 1, "alliances.txt:1:4: expected an integer, found '.5'"},
    {"HexPrefix", Input::file, "0x10 5", "", 1, "alliances.txt:1:2: expected an integer, found 'x10'"},
    {"LoneSignAtEnd", Input::file, "1 2 -", p12, 1, "alliances.txt:1:5: expected an integer, found '-'"},
    {"SignThenSpace", Input::file, "+ 1", "", 1, "alliances.txt:1:1: expected an integer, found '+'"},
    {"TwoSigns", Input::file, "1 2 +-5", p12, 1, "alliances.txt:1:5: expected an integer, found '+-5'"},
    {"ByteOrderMark", Input::file, "\xEF\xBB\xBF" "1 2\n", "", 1,
     "alliances.txt:1:1: expected an integer, found a UTF-8 byte-order mark"},
    {"ByteOrderMarkLater", Input::file, "1 2\n3 \xEF\xBB\xBFx\n", p12, 1,
     "alliances.txt:2:3: expected an integer, found a UTF-8 byte-order mark"},
    {"PartOfByteOrderMark", Input::file, "\xEF\xBB", "", 1, "alliances.txt:1:1: expected an integer, found '\\xEF\\xBB'"},
    {"ControlBytesEscaped", Input::file, "1 2 \x1B[2J\x7F\x80\xFF", p12, 1,
     "alliances.txt:1:5: expected an integer, found '\\x1B[2J\\x7F\\x80\\xFF'"},
    {"NulByte", Input::file, "1 2\0 3 4"s, p12, 1, "alliances.txt:1:4: expected an integer, found '\\x00'"},
    {"TwentyBytesShownWhole", Input::file, "1 abcdefghijklmnopqrst", "", 1,
     "alliances.txt:1:3: expected an integer, found 'abcdefghijklmnopqrst'"},
    {"LongTokenCut", Input::file, "1 abcdefghijklmnopqrstu", "", 1,
     "alliances.txt:1:3: expected an integer, found 'abcdefghijklmnopqrst...'"},
    {"AboveRange", Input::file, "2147483648 1", "", 1, "alliances.txt:1:1: integer out of range: 2147483648"},
    {"BelowRange", Input::file, "1 -2147483649", "", 1, "alliances.txt:1:3: integer out of range: -2147483649"},
    {"SignedAboveRange", Input::file, "1 2 +2147483648 0", p12, 1, "alliances.txt:1:5: integer out of range: +2147483648"},
    {"LongOutOfRangeCut", Input::file, "-" + std::string(25, '9'), "", 1,
     "alliances.txt:1:1: integer out of range: -9999999999999999999..."},
    {"HugeAfterZeros", Input::file, std::string(30, '0') + "99999999999", "", 1,
     "alliances.txt:1:1: integer out of range: 00000000000000000000..."},
    {"ColumnsCountBytesAfterCrLf", Input::file, "1 2\r\n\t3 4\r\n  5 x", p12 + p34, 1,
     "alliances.txt:3:5: expected an integer, found 'x'"},
    {"VerticalTabAndFormFeedKeepTheLine", Input::file, "1\v2\f3 x", p12, 1,
     "alliances.txt:1:7: expected an integer, found 'x'"},
};

void makeInput(const TempDir& dir, const Case& c)
{
    const auto path = dir.path() / "alliances.txt";
    if (c.input == Input::file) {
        writeFile(path, c.bytes);
    } else if (c.input == Input::directory) {
        std::filesystem::create_directory(path);
    }
}

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class Table : public testing::TestWithParam<Case> {};

TEST_P(Table, ProgramOutputStatusAndDiagnostic)
{
    const Case& c = GetParam();
    const TempDir dir;
    makeInput(dir, c);
    const Result run = runProgram(dir.path());
    EXPECT_EQ(run.out, banner + c.pairLines);
    EXPECT_EQ(run.err, expectedErr(c));
    EXPECT_EQ(run.status, c.status);
}

// The same rows through the listing alone, with blocks small enough that
// every token and run of white space crosses a block boundary somewhere.
class FileTable : public testing::TestWithParam<Case> {};

TEST_P(FileTable, SameAtEveryBlockSize)
{
    const Case& c = GetParam();
    for (const std::size_t blockSize : {1, 2, 3, 4, 5, 7, 16, 65536}) {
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
                 [](const Case& c) { return c.input == Input::file; });
    return files;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Table, testing::ValuesIn(cases), caseName);
INSTANTIATE_TEST_SUITE_P(Listing, FileTable, testing::ValuesIn(fileCases()), caseName);

// Standard output that cannot be written.

TEST(Output, FullDeviceStopsAtTheBanner)
{
    const TempDir dir;
    writeFile(dir.path() / "alliances.txt", "1 2\n");
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const Result run = runProgram(dir.path(), {.stdoutFd = full});
    ::close(full);
    EXPECT_EQ(run.err, "alliances: cannot write standard output: No space left on device\n");
    EXPECT_EQ(run.status, 1);
}

// The file-size limit cuts the first pair line short: the rest of it must
// still be attempted, and its failure stops the program at once.
TEST(Output, PartialWriteIsFinishedThenFailureReported)
{
    const TempDir dir;
    writeFile(dir.path() / "alliances.txt", "1 2\n3 4\n");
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

// Reads from `fd` until `expected` bytes have come, or fails after a long
// wait: the line must arrive without any more input.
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

TEST(Output, EachPairLineArrivesAsSoonAsItsInputDoes)
{
    const TempDir dir;
    const auto fifo = dir.path() / "alliances.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int outPipe[2];
    ASSERT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);

    // The program runs in a thread of its own so that this one can feed it.
    Result run;
    std::thread program([&] { run = runProgram(dir.path(), {.stdoutFd = outPipe[1]}); });

    // The banner comes before the file is even opened.
    EXPECT_EQ(readExactly(outPipe[0], banner.size()), banner);
    const int feed = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const std::vector<std::pair<std::string, std::string>> feeds = {
        {"1 2\n", p12}, {"-3\n+4\n", "{ -3 , 4 },  \n"}, {"5 6 ", "{ 5 , 6 },  \n"}};
    for (const auto& [input, pairLine] : feeds) {
        ASSERT_EQ(::write(feed, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        EXPECT_EQ(readExactly(outPipe[0], pairLine.size()), pairLine);
    }
    ::close(feed);
    program.join();
    ::close(outPipe[1]);
    ::close(outPipe[0]);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

}  // namespace
