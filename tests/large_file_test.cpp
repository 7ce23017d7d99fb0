// SPDX-License-Identifier: MIT
// Files of 2 GiB and more. On a 32-bit target, open() refuses them with
// EOVERFLOW unless the program is built with 64-bit file offsets. Only a
// native run shows it: qemu-user opens files with its host's flags.

#include "cases.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// A pair, then NUL bytes up to the size: a sparse file that takes no room
// on disk, and whose listing stops at the first NUL. The fixture uses the
// explicitly 64-bit calls, so that it works whatever this suite was built
// with and a failure is the program's.
void makeSparseFile(const std::filesystem::path& path, std::uint64_t size)
{
    writeFile(path, "1 2\n");
    ASSERT_EQ(::truncate64(path.c_str(), static_cast<off64_t>(size)), 0) << std::strerror(errno);
}

TEST(LargeFile, ListedAsAFileAndThroughStandardInput)
{
    std::string nuls;
    for (int i = 0; i < 20; ++i) {
        nuls += "\\x00";
    }
    const std::string err = "alliances: alliances.txt:2:1: expected an integer, found '" + nuls + "...'\n";
    for (const std::uint64_t size : {(std::uint64_t{1} << 31) + 1, (std::uint64_t{1} << 32) + 1}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        const TempDir dir;
        const auto file = dir.path() / "alliances.txt";
        makeSparseFile(file, size);
        // Standard input as the manual page lists it: through a link named
        // alliances.txt to /dev/stdin, in a directory of its own.
        const TempDir linked;
        std::filesystem::create_symlink("/dev/stdin", linked.path() / "alliances.txt");
        const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_LARGEFILE);
        ASSERT_GE(in, 0) << std::strerror(errno);
        for (const bool throughStandardInput : {false, true}) {
            SCOPED_TRACE(throughStandardInput ? "through standard input" : "as alliances.txt");
            const Result run =
                throughStandardInput ? runProgram(linked.path(), {.stdinFd = in}) : runProgram(dir.path());
            EXPECT_EQ(run.err, err);
            EXPECT_EQ(run.out, banner + p12);
            EXPECT_EQ(run.status, 1);
        }
        ::close(in);
    }
}

}  // namespace
