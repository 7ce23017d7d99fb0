// SPDX-License-Identifier: MIT
// A library to preload that stops a program at its first use of the C
// library's heap: it names the function called on standard error and ends
// the process with status 99. The program allocates nothing once it runs,
// so every run of it under this one must end as it does without.

#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

[[noreturn]] void refuse(const char* call)
{
    const char* const prefix = "alliances_allocation_spy: ";
    static_cast<void>(::syscall(SYS_write, STDERR_FILENO, prefix, std::strlen(prefix)));
    static_cast<void>(::syscall(SYS_write, STDERR_FILENO, call, std::strlen(call)));
    static_cast<void>(::syscall(SYS_write, STDERR_FILENO, "\n", 1));
    ::_exit(99);
}

}  // namespace

// The C library declares them with names reserved to itself.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" void* malloc(std::size_t /*size*/)
{
    refuse("malloc");
}
extern "C" void* calloc(std::size_t /*count*/, std::size_t /*size*/)
{
    refuse("calloc");
}
extern "C" void* realloc(void* /*old*/, std::size_t /*size*/)
{
    refuse("realloc");
}
extern "C" void* reallocarray(void* /*old*/, std::size_t /*count*/, std::size_t /*size*/)
{
    refuse("reallocarray");
}
extern "C" void* aligned_alloc(std::size_t /*alignment*/, std::size_t /*size*/)
{
    refuse("aligned_alloc");
}
extern "C" void* memalign(std::size_t /*alignment*/, std::size_t /*size*/)
{
    refuse("memalign");
}
extern "C" int posix_memalign(void** /*result*/, std::size_t /*alignment*/, std::size_t /*size*/)
{
    refuse("posix_memalign");
}
extern "C" void* valloc(std::size_t /*size*/)
{
    refuse("valloc");
}
extern "C" void* pvalloc(std::size_t /*size*/)
{
    refuse("pvalloc");
}
// Nothing was allocated to free, but null, which free() takes as nothing.
extern "C" void free(void* allocated)
{
    if (allocated != nullptr) {
        refuse("free");
    }
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
