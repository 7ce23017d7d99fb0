// SPDX-License-Identifier: MIT
#include "inputs.hpp"

#include "runs.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

void generate(const fs::path& file, const Input& input)
{
    std::mt19937_64 rng(input.pairs * 2 + static_cast<std::uint64_t>(input.kind == Kind::mixed) +
                        (input.kind == Kind::zeros ? 2 : 0));
    std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<std::int32_t> small(-99, 999);
    std::uniform_int_distribution<int> pick(0, 15);
    std::uniform_int_distribution<int> zeros(1, 3);
    static const char* const gaps[] = {" ", "  ", "\t", " \t "};
    static const char* const ends[] = {"\n", "\r\n", " \n", "\n\n"};
    std::ofstream out(file, std::ios::binary);
    const auto padded = [&](std::int32_t v) {
        std::string text(v < 0 ? 1 : 0, '-');
        text.append(static_cast<std::size_t>(zeros(rng)), '0');
        return text + std::to_string(v < 0 ? -static_cast<std::int64_t>(v) : v);
    };
    for (std::uint64_t i = 0; i < input.pairs; ++i) {
        switch (input.kind) {
        case Kind::random:
            out << any(rng) << ' ' << any(rng) << '\n';
            break;
        case Kind::zeros: {
            const std::string a = padded(any(rng));
            out << a << ' ' << padded(any(rng)) << '\n';
            break;
        }
        case Kind::mixed: {
            const int p = pick(rng);
            const std::int32_t a = small(rng);
            out << (p == 0 && a >= 0 ? "+" : "") << (p == 1 && a >= 0 ? "00" : "") << a;
            out << (p == 2 ? "\n" : gaps[p % 4]) << small(rng) << ends[pick(rng) % 4];
            break;
        }
        }
    }
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// Compared in chunks, so that this runner stays small.
bool sameContents(const fs::path& x, const fs::path& y)
{
    std::ifstream a(x, std::ios::binary);
    std::ifstream b(y, std::ios::binary);
    std::array<char, 65536> chunkA{};
    std::array<char, 65536> chunkB{};
    for (;;) {
        a.read(chunkA.data(), chunkA.size());
        b.read(chunkB.data(), chunkB.size());
        if (a.gcount() != b.gcount() || !std::equal(chunkA.begin(), chunkA.begin() + a.gcount(), chunkB.begin())) {
            return false;
        }
        if (a.gcount() == 0) {
            return true;
        }
    }
}

}  // namespace

fs::path prepare(const fs::path& data, const Input& input)
{
    fs::path dir = data / input.name;
    const fs::path file = dir / "alliances.txt";
    if (!fs::exists(file)) {
        static_cast<void>(std::fprintf(stderr, "generating %s\n", file.c_str()));
        fs::create_directories(dir);
        generate(file, input);
    }
    return dir;
}

void checkListing(const fs::path& dir, const std::string& reference, const std::vector<std::string>& programs)
{
    const fs::path listing = dir / "listing.txt";
    const fs::path copy = dir / "copy.txt";
    // Exits 0 having written to `path` (and, if given, the same as `expected`).
    const auto writes = [&dir](const std::string& binary, const fs::path& path, const fs::path* expected) {
        const int out = openOutput(path);
        const int status = run({binary}, dir, out).status;
        ::close(out);
        return status == 0 && (expected == nullptr || sameContents(path, *expected));
    };
    if (!fs::exists(listing) && !writes(reference, listing, nullptr)) {
        fs::remove(listing);
        throw std::runtime_error("the stream loop cannot list " + dir.filename().string());
    }
    for (const std::string& binary : programs) {
        if (!writes(binary, copy, &listing)) {
            fs::remove(copy);
            fs::remove(listing);  // made again, from the stream loop, the next time
            throw std::runtime_error(binary + "'s listing of " + dir.filename().string() +
                                     " is not clean or differs from the stream loop's");
        }
    }
    fs::remove(copy);
}
