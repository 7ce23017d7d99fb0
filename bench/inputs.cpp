// SPDX-License-Identifier: MIT
#include "inputs.hpp"

#include "checks.hpp"
#include "runs.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

void generate(const fs::path& file, const Input& input)
{
    // The seed depends on the input's size and kind alone, so a file made again draws the same
    // numbers. For 100,000 pairs it is 200000 for random, 200001 for mixed and 200002 for zeros.
    std::mt19937_64 rng(input.pairs * 2 + static_cast<std::uint64_t>(input.kind == Kind::mixed) +
                        (input.kind == Kind::zeros ? 2 : 0));
    std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<std::int32_t> small(-99, 999);
    std::uniform_int_distribution<int> pick(0, 15);
    std::uniform_int_distribution<int> zeros(1, 3);
    static const char* const gaps[] = {" ", "  ", "\t", " \t "};
    static const char* const ends[] = {"\n", "\r\n", " \n", "\n\n"};
    std::ofstream out(file, std::ios::binary);
    // The sign goes before the zeros: -42 with two zeros becomes -0042. The value is widened
    // before it is negated, as INT32_MIN has no positive counterpart in 32 bits.
    const auto padded = [&](std::int32_t v) {
        std::string text(v < 0 ? 1 : 0, '-');
        text.append(static_cast<std::size_t>(zeros(rng)), '0');
        return text + std::to_string(v < 0 ? -static_cast<std::int64_t>(v) : v);
    };
    for (std::uint64_t i = 0; i < input.pairs; ++i) {
        switch (input.kind) {
        case Kind::random:
            // C++17 evaluates chained << from left to right, so the first draw is the line's first
            // integer.
            out << any(rng) << ' ' << any(rng) << '\n';
            break;
        case Kind::zeros: {
            const std::string a = padded(any(rng));
            out << a << ' ' << padded(any(rng)) << '\n';
            break;
        }
        case Kind::mixed: {
            // One draw settles the sign, the leading zeros and the gap. With p = 1 and a = 7 the
            // line starts with 007 and two spaces; p = 2 puts the pair's integers on separate
            // lines. A negative number gets neither the plus sign nor the zeros.
            const int p = pick(rng);
            const std::int32_t a = small(rng);
            out << (p == 0 && a >= 0 ? "+" : "") << (p == 1 && a >= 0 ? "00" : "") << a;
            out << (p == 2 ? "\n" : gaps[p % 4]) << small(rng) << ends[pick(rng) % 4];
            break;
        }
        }
    }
    // Flushed here so that an error in writing the last buffered bytes is seen too; the destructor
    // would not report it.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace

fs::path prepare(const fs::path& data, const Input& input)
{
    fs::path dir = data / input.name;
    const fs::path file = dir / "alliances.txt";
    // Only the file's existence is tested, so a change to generate() or to an input's pairs or
    // kind has no effect on a data directory until its old file is deleted.
    if (!fs::exists(file)) {
        static_cast<void>(std::fprintf(stderr, "generating %s\n", file.c_str()));
        fs::create_directories(dir);
        generate(file, input);
    }
    return dir;
}

void checkListing(const fs::path& dir, const Program& reference, const std::vector<Program>& programs)
{
    const fs::path listing = dir / "listing.txt";
    const fs::path copy = dir / "copy.txt";
    // Exits 0 having written to `path` (and, if given, the same as `expected`).
    const auto writes = [&dir](const Program& program, const fs::path& path, const fs::path* expected) {
        const int out = openOutput(path);
        const int status = run({program.path}, dir, out).status;
        ::close(out);
        // The contents are compared only after exit status 0; otherwise check() reports the
        // status, which says more than where the output broke off.
        check(described(program, dir, "standard output: " + path.filename().string()), status,
              status == 0 && expected != nullptr ? differs(path, *expected) : "");
    };
    try {
        // With nothing to compare it with yet, the reference's own run is checked for its exit
        // status alone.
        if (!fs::exists(listing)) {
            writes(reference, listing, nullptr);
        }
        for (const Program& program : programs) {
            writes(program, copy, &listing);
        }
    } catch (const std::exception&) {
        // The listing goes as well as the copy, since the fault may lie in it and the existence
        // test above would take it up again.
        fs::remove(copy);
        fs::remove(listing);  // made again, from the stream loop, the next time
        throw;
    }
    fs::remove(copy);
}
