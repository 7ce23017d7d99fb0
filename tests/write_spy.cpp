// SPDX-License-Identifier: MIT
// A library to preload that wraps the C library's write(): it logs that it
// was loaded, then each call's descriptor and size, to the file that
// ALLIANCES_WRITE_LOG names, and makes the call. Tells whether a program
// writes through the C library or makes the system call itself.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

// One line appended to the log; the log's own write is the system call, so
// that the wrapper does not see it.
void note(const char* line, int size)
{
    const char* path = std::getenv("ALLIANCES_WRITE_LOG");
    if (path == nullptr || size <= 0) {
        return;
    }
    const int log = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (log >= 0) {
        static_cast<void>(::syscall(SYS_write, log, line, static_cast<std::size_t>(size)));
        ::close(log);
    }
}

[[gnu::constructor]] void loaded()
{
    note("loaded\n", 7);
}

}  // namespace

// The C library declares it with names reserved to itself.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t write(int fd, const void* data, std::size_t size)
{
    std::array<char, 64> line{};
    note(line.data(), std::snprintf(line.data(), line.size(), "write %d %zu\n", fd, size));
    return ::syscall(SYS_write, fd, data, size);
}
