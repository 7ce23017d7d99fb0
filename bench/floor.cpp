// SPDX-License-Identifier: MIT
// The floors: each copies the finished listing in ./listing.txt to standard
// output and does nothing else. One source, built three ways
// (bench/CMakeLists.txt):
// - FLOOR_LIBC, the write floor: one write() from the C library a line,
//   straight from the listing;
// - FLOOR_CALL, the write-call floor: each line copied into a small buffer
//   and written by writeCall, the program's own write path. No program that
//   writes each line as it is complete can cost less;
// - FLOOR_BLOCKS, the block writer: 64 KiB a write(), the least that a
//   program that buffers its output can cost.

#include "write_call.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(FLOOR_LIBC) + defined(FLOOR_CALL) + defined(FLOOR_BLOCKS) != 1
#error "define one of FLOOR_LIBC, FLOOR_CALL and FLOOR_BLOCKS"
#endif

namespace {

// Writes the `size` bytes at `p` in one write. Returns whether all were taken.
bool put(const char* p, std::size_t size, const char* end)
{
#if defined(FLOOR_CALL)
    // As the program builds its lines: a fixed-size copy where the listing
    // has room for it, so that the copy is a few stores and no call.
    std::array<char, 64> line;
    if (size > line.size()) {
        return false;  // longer than any listing's line
    }
    if (static_cast<std::size_t>(end - p) >= line.size()) {
        std::memcpy(line.data(), p, line.size());
    } else {
        std::memcpy(line.data(), p, size);
    }
    const long n = writeCall(STDOUT_FILENO, line.data(), size);
    if (n < 0) {
        errno = static_cast<int>(-n);  // for perror(): the inline call leaves errno alone
    }
    return n == static_cast<long>(size);
#else
    static_cast<void>(end);
    return ::write(STDOUT_FILENO, p, size) == static_cast<ssize_t>(size);
#endif
}

// Where the piece that starts at `p` ends: after its line feed, or 64 KiB on.
const char* pieceEnd(const char* p, const char* end)
{
#if defined(FLOOR_BLOCKS)
    return p + std::min<std::size_t>(static_cast<std::size_t>(end - p), std::size_t{65536});
#elif defined(FLOOR_CALL)
    // Found inline, as the program finds its tokens: a call to memchr() and
    // its return would cost about what the inline write call saves.
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (const int lineFeeds = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))); lineFeeds != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(lineFeeds)) + 1;
        }
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\n') {
            return p + 1;
        }
    }
    return end;
#else
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    return lf != nullptr ? static_cast<const char*>(lf) + 1 : end;
#endif
}

}  // namespace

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
        const char* next = pieceEnd(p, end);
        if (!put(p, static_cast<std::size_t>(next - p), end)) {
            std::perror("write");
            return 1;
        }
        p = next;
    }
    return 0;
}
