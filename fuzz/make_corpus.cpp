// Writes the fuzzer's seed corpus into the directory named by its argument:
// each file row of the end-to-end table, behind a few block-size bytes.

#include "cases.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        static_cast<void>(std::fputs("usage: make_corpus DIR\n", stderr));
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const Case& c : cases) {
        if (c.input != Input::file) {
            continue;
        }
        for (const unsigned char blockSizeByte : {0, 2, 6, 255}) {
            std::ofstream seed(dir / (std::string(c.name) + "-" + std::to_string(blockSizeByte)), std::ios::binary);
            seed.put(static_cast<char>(blockSizeByte));
            seed << c.bytes;
            if (!seed.flush()) {
                std::perror(argv[1]);
                return 1;
            }
        }
    }
    return 0;
}
