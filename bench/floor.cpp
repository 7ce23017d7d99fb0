// SPDX-License-Identifier: MIT
// The floors: each copies the finished listing in ./listing.txt to standard
// output and does nothing else. One source, built three ways
// (bench/CMakeLists.txt):
// - FLOOR_LIBC, the write floor: one write() from the C library a line;
// - FLOOR_CALL, the write-call floor: each line copied into a small buffer
//   and written by writeCall, the program's own write path. No program that
//   writes each line as it is complete can cost less;
// - FLOOR_BLOCKS, the block writer: 64 KiB a write(), the least that a
//   program that buffers its output can cost.
// Each reads the listing as the program reads its input, in blocks of 64
// KiB: a mapping of the whole file would cost its page tables more than the
// program's reads cost it.

#include "reader.hpp"
#include "write_call.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(FLOOR_LIBC) + defined(FLOOR_CALL) + defined(FLOOR_BLOCKS) != 1
#error "define one of FLOOR_LIBC, FLOOR_CALL and FLOOR_BLOCKS"
#endif

namespace {

constexpr std::size_t blockSize = defaultBlockSize;  // the program's
constexpr std::size_t longestLine = 64;              // longer than any listing's line

// Writes the `size` bytes at `p`, with longestLine bytes readable there, in
// one write. Returns whether all were taken.
bool put(const char* p, std::size_t size)
{
#if defined(FLOOR_CALL)
    // As the program builds its lines: a fixed-size copy, a few stores and
    // no call.
    std::array<char, longestLine> line;
    std::memcpy(line.data(), p, line.size());
    const long n = writeCall(STDOUT_FILENO, line.data(), size);
    if (n < 0) {
        errno = static_cast<int>(-n);  // for perror(): the inline call leaves errno alone
    }
    return n == static_cast<long>(size);
#else
    return ::write(STDOUT_FILENO, p, size) == static_cast<ssize_t>(size);
#endif
}

#if !defined(FLOOR_BLOCKS)
// Just past the first line feed from `p` to `end`, or nullptr if there is
// none.
const char* lineEnd(const char* p, const char* end)
{
#if defined(FLOOR_CALL)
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
    return nullptr;
#else
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    return lf != nullptr ? static_cast<const char*>(lf) + 1 : nullptr;
#endif
}
#endif

// Writes the whole lines of the `size` bytes at `block` as the floor does,
// and returns how many bytes of a line cut by their end are left; or -1 if a
// write failed.
long writeLines(const char* block, std::size_t size)
{
#if defined(FLOOR_BLOCKS)
    return put(block, size) ? 0 : -1;
#else
    const char* p = block;
    const char* const end = block + size;
    for (const char* next = nullptr; (next = lineEnd(p, end)) != nullptr; p = next) {
        if (!put(p, static_cast<std::size_t>(next - p))) {
            return -1;
        }
    }
    return end - p;
#endif
}

}  // namespace

int main()
{
    const int fd = ::open("listing.txt", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror("listing.txt");
        return 1;
    }
    // A line cut by a block's end is moved to the front, and the next block
    // read after it; room past the data for a line's fixed-size copy.
    static std::array<char, longestLine + blockSize + longestLine> block;
    std::size_t kept = 0;
    for (;;) {
        const ssize_t n = ::read(fd, block.data() + kept, blockSize);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            std::perror("read");
            return 1;
        }
        if (n == 0) {
            // A last line without a line feed.
            if (kept > 0 && !put(block.data(), kept)) {
                std::perror("write");
                return 1;
            }
            return 0;
        }
        const std::size_t size = kept + static_cast<std::size_t>(n);
        const long left = writeLines(block.data(), size);
        if (left < 0) {
            std::perror("write");
            return 1;
        }
        kept = static_cast<std::size_t>(left);
        if (kept > longestLine) {
            static_cast<void>(std::fputs("listing.txt: a line longer than any listing's\n", stderr));
            return 1;
        }
        std::memmove(block.data(), block.data() + size - kept, kept);
    }
}
