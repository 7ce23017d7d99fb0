// SPDX-License-Identifier: MIT
// alliances: lists the alliance pairs of ./alliances.txt on standard output.

#include "listing.hpp"
#include "outcome.hpp"
#include "output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Reports a failed run once on standard error and turns it into the exit
// status. A clean run's line is empty, and writeLine() then writes nothing.
int finish(const Outcome& outcome)
{
    const Message line = diagnostic(outcome);
    // Nowhere is left to report a failure to write standard error.
    static_cast<void>(writeLine(STDERR_FILENO, line.view()));
    return exitStatus(outcome);
}

// Opens the input for reading: a descriptor, or -1 with errno set. An open
// that a signal interrupts (one of a FIFO waiting for its writer, say) is
// made again, as every other call is.
int openInput()
{
    int fd = -1;
    do {
        fd = ::open(inputName, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    // The program takes no arguments: one given by mistake (a file name, an
    // option) must not silently list ./alliances.txt instead.
    if (argc > 1) {
        return finish(unexpectedArgument(argv[1]));
    }

    if (const int error = writeLine(STDOUT_FILENO, bannerLine); error != 0) {
        return finish(systemFailure(Outcome::Kind::cannotWrite, error));
    }

    const int fileIn = openInput();
    if (fileIn < 0) {
        return finish(systemFailure(Outcome::Kind::cannotOpen, errno));
    }

    const Outcome outcome = listPairs(fileIn, STDOUT_FILENO);

    // The file has been read to its end or to its failure, so nothing can be
    // lost here, and Linux releases the descriptor even when close() fails.
    static_cast<void>(::close(fileIn));

    return finish(outcome);
}
