#include "output.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

int writeLine(int fd, std::string_view line)
{
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

namespace {

char* append(char* p, std::string_view text)
{
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

}  // namespace

int writePairLine(int fd, std::int32_t a, std::int32_t b)
{
    // An int32_t takes at most 11 bytes, so the line takes at most 33.
    constexpr std::ptrdiff_t maxDigits = 11;
    std::array<char, 40> line;
    char* p = append(line.data(), "{ ");
    p = std::to_chars(p, p + maxDigits, a).ptr;
    p = append(p, " , ");
    p = std::to_chars(p, p + maxDigits, b).ptr;
    p = append(p, " },  \n");
    return writeLine(fd, {line.data(), static_cast<std::size_t>(p - line.data())});
}
