// SPDX-License-Identifier: MIT
// The program against real sources of the faults it must survive: a terminal
// as its input or output, a FIFO whose writer stays, non-blocking outputs and
// signals that interrupt its system calls.

#include "cases.hpp"
#include "listing.hpp"
#include "memory_file.hpp"
#include "outcome.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

// A pseudo-terminal pair, its slave kept open here so that its settings and
// input queue outlive the program's use of it.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string slavePath;

    explicit Pty(int slaveFlags = 0)
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            return;
        }
        slavePath = ::ptsname(master);
        slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | slaveFlags);
    }
    ~Pty()
    {
        closeMaster();
        if (slave >= 0) {
            ::close(slave);
        }
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master >= 0 && slave >= 0; }
    void closeMaster()
    {
        if (master >= 0) {
            ::close(master);
            master = -1;
        }
    }
    // Raw: bytes pass as they are, and a read returns whatever has come.
    // Canonical: a read returns a line, and Ctrl-D at a line's start is an
    // end of file that more input may follow.
    bool configure(bool raw) const
    {
        termios t{};
        if (::tcgetattr(slave, &t) != 0) {
            return false;
        }
        if (raw) {
            ::cfmakeraw(&t);
        } else {
            t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        }
        return ::tcsetattr(slave, TCSANOW, &t) == 0;
    }
    void send(const std::string& bytes) const
    {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Bytes written to the master that no reader of the slave has taken.
    int unread() const
    {
        int n = -1;
        return ::ioctl(slave, FIONREAD, &n) == 0 ? n : -1;
    }
};

std::string procOf(pid_t pid)
{
    return "/proc/" + std::to_string(pid);
}

// A terminal hung up while the program waits to read: the read fails with
// EIO after the data. Whether the failure comes between tokens, inside the
// first or the second integer of a pair, or inside a token that is not an
// integer, it is a read error, and the token under way is neither listed
// nor called unpaired or not an integer.
TEST(TerminalInput, ReadErrorAfterDataIsReported)
{
    for (const std::string input : {"1 2 3 ", "1 2 3", "1 2 3 4", "1 2 ab", "1 2 -"}) {
        SCOPED_TRACE("input '" + input + "'");
        const TempDir dir;
        Pty pty;
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(pty.configure(true));
        std::filesystem::create_symlink(pty.slavePath, dir.path() / "alliances.txt");
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        Child child = startProgram(dir.path(), {.stdoutFd = out[1]});
        ::close(out[1]);

        EXPECT_EQ(readExactly(out[0], banner.size()), banner);
        pty.send(input);
        EXPECT_EQ(readExactly(out[0], p12.size()), p12);
        // Hang up only once the program has taken all the data and waits in
        // read(): a read that began after the hang-up would see an end of
        // file instead.
        for (int i = 0; i < 10000 && pty.unread() != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(pty.unread(), 0);
        ASSERT_TRUE(blockedInSyscall(procOf(child.pid), BlockingCall::read));
        pty.closeMaster();

        const Result run = finish(child);
        EXPECT_EQ(readToEnd(out[0]), "");
        ::close(out[0]);
        EXPECT_EQ(run.err, "alliances: cannot read alliances.txt: Input/output error\n");
        EXPECT_EQ(run.status, 1);
    }
}

// Ctrl-D on a terminal ends the file, but more may be typed after it: once
// the file has ended, it is not read again.
TEST(TerminalInput, EndOfFileIsFinal)
{
    struct Typed {
        std::string input;
        std::string pairLines;
        std::string err;
        int status;
    };
    // Ctrl-D after text sends the text; a second one, at the line's start,
    // is the end of file.
    const std::vector<Typed> rows = {
        {"1 2\x04\x04"
         "3 4\n\x04",
         p12, "", 0},
        {"1 2 -\x04\x04"
         "5\n\x04",
         p12, "alliances: alliances.txt:1:5: expected an integer, found '-'\n", 1},
    };
    for (const Typed& row : rows) {
        SCOPED_TRACE("input '" + row.input + "'");
        const TempDir dir;
        Pty pty;
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(pty.configure(false));
        std::filesystem::create_symlink(pty.slavePath, dir.path() / "alliances.txt");
        pty.send(row.input);
        const Result run = runProgram(dir.path());
        EXPECT_EQ(run.out, banner + row.pairLines);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.status, row.status);
    }
}

// A failing token is read no further than its diagnostic needs: the 20
// bytes it shows and the one byte that decides the "...", or, for an
// integer whose zeros fill that excerpt, its digits up to the one that puts
// it out of range and the byte after it, which decides the "..." there. A
// FIFO whose writer stays open would keep a program that read on waiting
// for ever.
TEST(Fifo, FailingTokenIsDecidedWithoutWaitingForMore)
{
    struct Row {
        std::string input;
        std::string message;
    };
    const std::string nines20(20, '9');
    const std::vector<Row> rows = {
        {"1 2 abcdefghijklmnopqrstuvwxyz", "alliances.txt:1:5: expected an integer, found 'abcdefghijklmnopqrst...'"},
        {"1 2 abcdefghijklmnopqrstu", "alliances.txt:1:5: expected an integer, found 'abcdefghijklmnopqrst...'"},
        {"1 2 " + std::string(30, '9'), "alliances.txt:1:5: integer out of range: " + nines20 + "..."},
        {"1 2 " + std::string(21, '9'), "alliances.txt:1:5: integer out of range: " + nines20 + "..."},
        {"1 2 -" + std::string(20, '9'), "alliances.txt:1:5: integer out of range: -" + nines20.substr(1) + "..."},
        // After zeros that fill the excerpt, the byte after the digit that
        // decides is the last read, for the "...": the tenth digit decides
        // where ten are past the limit, else the eleventh.
        {"1 2 " + std::string(40, '0') + "21474836489",
         "alliances.txt:1:5: integer out of range: [40 zeros]2147483648..."},
        {"1 2 " + std::string(40, '0') + "2147483648 ",
         "alliances.txt:1:5: integer out of range: [40 zeros]2147483648"},
        {"1 2 -" + std::string(40, '0') + "214748364800",
         "alliances.txt:1:5: integer out of range: -[40 zeros]21474836480..."},
        {"1 2 -" + std::string(40, '0') + "21474836480x",
         "alliances.txt:1:5: integer out of range: -[40 zeros]21474836480"},
        // A byte-order mark is named, not shown: nothing after it is needed.
        {"1 2 \xEF\xBB\xBF", "alliances.txt:1:5: expected an integer, found a UTF-8 byte-order mark"},
        {"1 2 \xEF\xBB\xBF"
         "abc",
         "alliances.txt:1:5: expected an integer, found a UTF-8 byte-order mark"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("input '" + row.input + "'");
        const TempDir dir;
        const auto fifo = dir.path() / "alliances.txt";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        Child child = startProgram(dir.path());
        const int feed = openFifoForWriting(fifo, child);
        if (feed >= 0) {
            ASSERT_EQ(::write(feed, row.input.data(), row.input.size()), static_cast<ssize_t>(row.input.size()));
        }
        const Result run = finish(child);  // the writer is still open
        if (feed >= 0) {
            ::close(feed);
        }
        EXPECT_EQ(run.out, banner + p12);
        EXPECT_EQ(run.err, "alliances: " + row.message + "\n");
        EXPECT_EQ(run.status, 1);
    }
}

std::string pairsInput(int pairs)
{
    std::string input;
    for (int i = 0; i < pairs; ++i) {
        input += std::to_string(i * 7919 - 1000000) + " " + std::to_string(-i) + "\n";
    }
    return input;
}

std::string pairLines(int pairs)
{
    std::string lines;
    for (int i = 0; i < pairs; ++i) {
        lines += pairLine(std::to_string(i * 7919 - 1000000), std::to_string(-i));
    }
    return lines;
}

// A terminal left non-blocking, as standard output and standard error at
// once, read slowly: once its buffer is full, writes come back partial, then
// fail with EAGAIN. The program finishes each line and waits for room, so
// the terminal shows exactly what a blocking run writes.
TEST(NonBlockingOutput, SlowTerminalGetsEveryByte)
{
    const TempDir dir;
    constexpr int pairs = 3000;  // several times what the terminal buffers
    writeFile(dir.path() / "alliances.txt", pairsInput(pairs) + "x");
    Pty pty(O_NONBLOCK);
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(pty.configure(true));
    Child child = startProgram(dir.path(), {.stdoutFd = pty.slave, .stderrFd = pty.slave});
    const std::string expected = banner + pairLines(pairs) + "alliances: alliances.txt:" + std::to_string(pairs + 1) +
                                 ":1: expected an integer, found 'x'\n";
    std::string shown;
    while (shown.size() < expected.size()) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const std::string got = readExactly(pty.master, std::min<std::size_t>(512, expected.size() - shown.size()));
        if (got.empty()) {
            break;
        }
        shown += got;
    }
    const Result run = finish(child);
    EXPECT_EQ(shown.size(), expected.size());
    EXPECT_TRUE(shown == expected) << "the terminal's output differs from the listing";
    EXPECT_EQ(run.status, 1);
}

// Fills the pipe whose write end is `fd` (non-blocking) and returns what
// it wrote.
std::string fill(int fd)
{
    const std::string chunk(4096, '#');
    std::string written;
    for (;;) {
        const ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n <= 0) {
            return written;
        }
        written.append(chunk, 0, static_cast<std::size_t>(n));
    }
}

// Standard error full and non-blocking when the diagnostic is due: the
// program waits for room instead of dropping it.
TEST(NonBlockingOutput, FullStandardErrorGetsTheDiagnostic)
{
    const TempDir dir;
    writeFile(dir.path() / "alliances.txt", "1 2 x");
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string junk = fill(err[1]);
    ASSERT_FALSE(junk.empty());
    Child child = startProgram(dir.path(), {.stderrFd = err[1]});
    ::close(err[1]);
    EXPECT_TRUE(blockedInSyscall(procOf(child.pid), BlockingCall::poll));
    std::string got;
    std::thread drain([&] {
        // Blocking again for this side, so that the drain waits for the end.
        ::fcntl(err[0], F_SETFL, 0);
        got = readToEnd(err[0]);
    });
    const Result run = finish(child);
    drain.join();
    ::close(err[0]);
    EXPECT_EQ(run.out, banner + p12);
    // The junk before it, kept whole, is not worth showing.
    ASSERT_TRUE(got.starts_with(junk)) << "of the " << junk.size() << " bytes that filled the pipe, " << got.size()
                                       << " bytes came back";
    EXPECT_EQ(got.substr(junk.size()), "alliances: alliances.txt:1:5: expected an integer, found 'x'\n");
    EXPECT_EQ(run.status, 1);
}

// Signals that interrupt a blocking system call of the listing, delivered by
// a handler installed without SA_RESTART, so that the call fails with EINTR.
std::atomic<int> interruptions{0};

void countInterruption(int /*signal*/)
{
    interruptions.fetch_add(1);
}

class Interrupted : public testing::Test {
protected:
    void SetUp() override
    {
        struct sigaction action = {};
        action.sa_handler = countInterruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous_), 0);
    }
    void TearDown() override { ::sigaction(SIGUSR1, &previous_, nullptr); }

    // Runs the listing of `fileIn` to `out` in a thread of its own, and
    // `whileBlocked` once that thread waits in `call`, after interrupting it
    // there.
    template <typename Action>
    Outcome listInterrupted(int fileIn, int out, BlockingCall call, Action whileBlocked)
    {
        const Watchdog watchdog("the interrupted listing to end");
        std::atomic<pid_t> tid{0};
        Outcome outcome;
        std::thread listing([&] {
            tid = static_cast<pid_t>(::syscall(SYS_gettid));
            outcome = listPairs(fileIn, out);
        });
        while (tid == 0) {
            std::this_thread::yield();
        }
        const std::string proc = "/proc/self/task/" + std::to_string(tid.load());
        const bool blocked = blockedInSyscall(proc, call);
        if (blocked) {
            // The handler must have run before `whileBlocked` makes the
            // call return by itself.
            const int before = interruptions;
            ::pthread_kill(listing.native_handle(), SIGUSR1);
            while (interruptions == before) {
                std::this_thread::yield();
            }
        }
        whileBlocked();
        listing.join();
        EXPECT_TRUE(blocked);
        return outcome;
    }

private:
    struct sigaction previous_ = {};
};

TEST_F(Interrupted, ReadIsRetried)
{
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    const int out = memoryFile("");
    const Outcome outcome = listInterrupted(in[0], out, BlockingCall::read, [&] {
        ASSERT_EQ(::write(in[1], "1 2\n", 4), 4);
        ::close(in[1]);
    });
    EXPECT_EQ(diagnostic(outcome).view(), "");
    EXPECT_EQ(readAll(out), p12);
    ::close(in[0]);
    ::close(out);
}

// Standard output a full pipe: blocking, the write waits; non-blocking, the
// wait for room does. Either, interrupted, goes on.
TEST_F(Interrupted, WriteAndWaitForRoomAreRetried)
{
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        const int in = memoryFile("1 2\n");
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
        const std::string junk = fill(out[1]);
        ASSERT_EQ(::fcntl(out[1], F_SETFL, nonBlocking ? O_NONBLOCK : 0), 0);
        std::string got;
        const Outcome outcome = listInterrupted(in, out[1], nonBlocking ? BlockingCall::poll : BlockingCall::write,
                                                [&] { got = readExactly(out[0], junk.size() + p12.size()); });
        EXPECT_EQ(diagnostic(outcome).view(), "");
        EXPECT_TRUE(got == junk + p12) << "the pipe got " << got.size() << " bytes";
        ::close(in);
        ::close(out[0]);
        ::close(out[1]);
    }
}

}  // namespace
