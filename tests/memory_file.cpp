// SPDX-License-Identifier: MIT
#include "memory_file.hpp"

#include "output.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

// Puts given bytes behind a descriptor for code that reads from one, and collects what such code
// wrote, with no file on disk. The caller owns the descriptor and closes it.
int memoryFile(std::string_view bytes)
{
    const int fd = ::memfd_create("alliances-test", MFD_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "memfd_create");
    }
    if (const int error = writeLine(fd, bytes); error != 0) {
        throw std::system_error(error, std::generic_category(), "write");
    }
    // The write left the offset at the end, where a read would find nothing.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        throw std::system_error(errno, std::generic_category(), "lseek");
    }
    return fd;
}

std::string readAll(int fd)
{
    std::string all;
    std::array<char, 65536> chunk{};
    for (off_t at = 0;;) {
        // pread takes its own offset, so the descriptor's position doesn't matter and isn't moved.
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
        if (n < 0) {
            throw std::system_error(errno, std::generic_category(), "pread");
        }
        if (n == 0) {
            return all;
        }
        all.append(chunk.data(), static_cast<std::size_t>(n));
        at += n;
    }
}
