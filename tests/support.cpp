#include "support.hpp"

#include "listing.hpp"
#include "memory_file.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>

#ifndef ALLIANCES_PROGRAM
#error "ALLIANCES_PROGRAM must name the program under test"
#endif

namespace {

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "alliances-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp");
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail("open");
    }
    const int error = writeLine(fd, bytes);
    ::close(fd);
    if (error != 0) {
        errno = error;
        fail("write");
    }
}

Result runProgram(const std::filesystem::path& dir, const RunOptions& options)
{
    const int out = memoryFile("");
    // A pipe rather than a file, so that a file-size limit spares it; the
    // program writes at most one line there, well within a pipe's capacity.
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        const int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 ||
            ::dup2(options.stdoutFd >= 0 ? options.stdoutFd : out, STDOUT_FILENO) < 0 ||
            ::dup2(err[1], STDERR_FILENO) < 0 || ::chdir(dir.c_str()) != 0) {
            ::_exit(125);
        }
        static_cast<void>(::signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL));
        if (options.fileSizeLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(125);
            }
        }
        char name[] = "alliances";
        char* const argv[] = {name, nullptr};
        ::execv(ALLIANCES_PROGRAM, argv);
        ::_exit(127);
    }
    ::close(err[1]);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    Result run;
    run.out = readAll(out);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(err[0], buffer, sizeof buffer)) > 0) {
        run.err.append(buffer, static_cast<std::size_t>(n));
    }
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    ::close(out);
    ::close(err[0]);
    return run;
}

Result listInProcess(std::string_view input, std::size_t blockSize)
{
    const int fileIn = memoryFile(input);
    const int out = memoryFile("");
    const Outcome outcome = listPairs(fileIn, out, blockSize);
    Result run;
    run.out = readAll(out);
    run.err = diagnostic(outcome).view();
    run.status = exitStatus(outcome);
    ::close(fileIn);
    ::close(out);
    return run;
}
