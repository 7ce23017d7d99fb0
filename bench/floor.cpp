// SPDX-License-Identifier: MIT
// The write floor: copies the finished listing in ./listing.txt to standard
// output with one write() per line, and does nothing else. No program that
// writes each line as it is complete can cost less.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main()
{
    const int fd = ::open("listing.txt", O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::perror("listing.txt");
        return 1;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) {
        return 0;
    }
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    const char* p = static_cast<const char*>(map);
    const char* const end = p + size;
    while (p < end) {
        const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        const char* next = lf != nullptr ? static_cast<const char*>(lf) + 1 : end;
        if (::write(STDOUT_FILENO, p, static_cast<std::size_t>(next - p)) != next - p) {
            std::perror("write");
            return 1;
        }
        p = next;
    }
    return 0;
}
