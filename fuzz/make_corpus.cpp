// SPDX-License-Identifier: MIT
// Writes the fuzzer's seed corpus into the directory named by its argument:
// each file row of the end-to-end table, behind a few block-size bytes, and
// every byte after one to eight digits at block sizes 8 and 65536.

#include "cases.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        static_cast<void>(std::fputs("usage: make_corpus DIR\n", stderr));
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // One file: the block-size byte (block size = byte + 1), then the bytes.
    const auto seed = [&](const std::string& name, unsigned char blockSizeByte, const std::string& bytes) {
        std::ofstream file(dir / (name + "-" + std::to_string(blockSizeByte)), std::ios::binary);
        file.put(static_cast<char>(blockSizeByte));
        file << bytes;
        return static_cast<bool>(file.flush());
    };
    bool ok = true;
    for (const Case& c : cases) {
        if (c.input == Input::file && c.args.empty()) {
            for (const unsigned char blockSizeByte : {0, 2, 6, 7, 255}) {
                ok = seed(c.name, blockSizeByte, c.bytes) && ok;
            }
        }
    }
    const std::vector<std::string> afterDigits = bytesAfterDigits();
    for (std::size_t i = 0; i < afterDigits.size(); ++i) {
        for (const unsigned char blockSizeByte : {7, 255}) {
            ok = seed("AfterDigits" + std::to_string(i), blockSizeByte, afterDigits[i]) && ok;
        }
    }
    if (!ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
