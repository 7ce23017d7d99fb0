// SPDX-License-Identifier: MIT
// libFuzzer target: the first byte picks the reader's block size, the rest is
// the file. The reader's pairs and where and why it stops must agree with the
// standard library's own extraction of the same bytes.

#include "stream_reference.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t blockSize = std::size_t{data[0]} + 1;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string why = disagreement(bytes, blockSize);
    if (!why.empty()) {
        static_cast<void>(
            std::fprintf(stderr, "reader and extraction disagree at block size %zu: %s\n", blockSize, why.c_str()));
        std::abort();
    }
    return 0;
}
