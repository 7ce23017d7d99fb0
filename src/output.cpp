// SPDX-License-Identifier: MIT
#include "output.hpp"

#include <poll.h>

#include <cerrno>

namespace {

// Waits until `fd` can take more. Returns 0, or the errno of a failed poll().
int awaitWritable(int fd)
{
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, -1) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

int finishLine(int fd, std::string_view line, long taken)
{
    for (;;) {
        if (taken > 0) {
            line.remove_prefix(static_cast<std::size_t>(taken));
            if (line.empty()) {
                return 0;
            }
        } else if (taken == 0) {
            // Nothing taken of a line that is not empty: nothing ever will
            // be, as on a full device, and retrying would spin for ever.
            return line.empty() ? 0 : ENOSPC;
        } else if (-taken == EAGAIN || -taken == EWOULDBLOCK) {
            // A descriptor left non-blocking by whoever shares its open
            // file: wait for room, so that the output is that of a blocking
            // run.
            if (const int error = awaitWritable(fd); error != 0) {
                return error;
            }
        } else if (-taken != EINTR) {
            return static_cast<int>(-taken);
        }
        taken = writeCall(fd, line.data(), line.size());
    }
}
