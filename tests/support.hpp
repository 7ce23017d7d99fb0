// Running the program, or its listing in-process, on given bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// A fresh directory, removed with everything in it when it goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct Result {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or 128 + the signal that ended it
};

struct RunOptions {
    int stdoutFd = -1;  // standard output goes here instead of being captured
    bool ignoreSigpipe = false;
    long fileSizeLimit = -1;  // RLIMIT_FSIZE for the program, with SIGXFSZ ignored
};

// Runs the built program with no arguments in `dir`.
Result runProgram(const std::filesystem::path& dir, const RunOptions& options = {});

void writeFile(const std::filesystem::path& path, std::string_view bytes);

// Runs the listing of `input` inside this process, as the program does after
// its banner: the pair lines, the diagnostic and the exit status.
Result listInProcess(std::string_view input, std::size_t blockSize);
