// SPDX-License-Identifier: MIT
// What every run of the bench must do: exit 0 and, where what it writes is
// kept (in a file, or read from a pipe), write the listing byte for byte. A
// run that does not stops the bench, as its figures would measure a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Compares what a program writes with a listing as it comes, a block at a
// time, so that neither is held whole.
class ListingCheck {
public:
    explicit ListingCheck(const std::filesystem::path& listing);

    // The next `size` bytes that the program wrote.
    void feed(const char* data, std::size_t size);

    // Empty if what was fed is the whole listing; else where it first
    // differs.
    std::string difference();

private:
    std::filesystem::path path_;
    std::ifstream listing_;
    std::vector<char> expected_;
    std::uint64_t offset_ = 0;  // of the first byte not yet compared
    std::uint64_t line_ = 1;    // that byte's line
    std::string difference_;
};

// Where the file `written` first differs from `listing`, or empty.
std::string differs(const std::filesystem::path& written, const std::filesystem::path& listing);

// Stops the bench unless the run named by `what` (the command and where it
// ran) exited 0 (`status`, as a shell's $? gives it) and `difference` is
// empty.
void check(const std::string& what, int status, const std::string& difference = {});
