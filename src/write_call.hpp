// SPDX-License-Identifier: MIT
// One write(2) system call, made inline where the machine allows it.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>

#include <cstddef>

// x86-64 and arm64 make the call themselves; elsewhere, or with
// ALLIANCES_LIBC_WRITE (the sanitizers' build), the C library makes it.
#if !defined(ALLIANCES_LIBC_WRITE) && defined(__LP64__) && (defined(__x86_64__) || defined(__aarch64__))
#define ALLIANCES_INLINE_WRITE 1
#else
#include <unistd.h>

#include <cerrno>
#endif

// Writes at most `size` bytes of `data` to `fd` with one write system call.
// Returns the number of bytes taken, or the negated errno of the failure.
//
// Always inlined, because on a machine that guards calls and returns
// against speculation (retpolines, safe returns), the call into the C
// library and its return cost about as much again as the system call
// itself, at one call a line: `make bench` shows it against the floor that
// writes through the C library. The inline form leaves errno untouched,
// and a library that wraps write() does not see its calls.
[[gnu::always_inline]] inline long writeCall(int fd, const void* data, std::size_t size)
{
#if ALLIANCES_INLINE_WRITE && defined(__x86_64__)
    long result = SYS_write;
    // The kernel's own convention: the number and the result in rax, the
    // arguments in rdi, rsi and rdx; rcx and r11 are overwritten. "memory",
    // as the kernel reads the bytes that the compiler must have stored.
    asm volatile("syscall" : "+a"(result) : "D"(fd), "S"(data), "d"(size) : "rcx", "r11", "memory");
    return result;
#elif ALLIANCES_INLINE_WRITE && defined(__aarch64__)
    // The number in x8, the arguments in x0 to x2, the result in x0.
    register long number asm("x8") = SYS_write;
    register long result asm("x0") = fd;
    register const void* bytes asm("x1") = data;
    register std::size_t length asm("x2") = size;
    asm volatile("svc #0" : "+r"(result) : "r"(number), "r"(bytes), "r"(length) : "memory");
    return result;
#else
    const ssize_t n = ::write(fd, data, size);
    return n < 0 ? -errno : n;
#endif
}
