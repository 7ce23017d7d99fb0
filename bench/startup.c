/* SPDX-License-Identifier: MIT */
/* The start-up floor: a C program that reads the finished listing of a small
 * input from ./listing.txt and writes it with one write() per line. It needs
 * nothing but the C library, so its start-up is the least any program that
 * lists a few pairs can have. */

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void)
{
    static char listing[65536];
    const int fd = open("listing.txt", O_RDONLY | O_CLOEXEC);
    const ssize_t size = fd < 0 ? -1 : read(fd, listing, sizeof listing);
    if (size < 0) {
        perror("listing.txt");
        return 1;
    }
    const char* p = listing;
    const char* const end = listing + size;
    while (p < end) {
        const char* lf = memchr(p, '\n', (size_t)(end - p));
        const char* next = lf != NULL ? lf + 1 : end;
        if (write(STDOUT_FILENO, p, (size_t)(next - p)) != next - p) {
            perror("write");
            return 1;
        }
        p = next;
    }
    return 0;
}
