// SPDX-License-Identifier: MIT
#include "stream_reference.hpp"

#include "listing.hpp"
#include "memory_file.hpp"
#include "outcome.hpp"
#include "texts.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>

// Works out by plain means what the block reader should find in a byte string, and tells how the
// two differ. `streamVerdict` calls `extract` on one string stream until an integer fails, keeping
// the pairs and the kind and offset of the stop. `disagreement` runs the reader on the same bytes
// and compares pair lines, kind of end, position, and then the unpaired value or the overflowing
// digits. `streamListing` stands apart: it writes the pair lines of any stream and drops an
// integer left without a partner.
std::string streamListing(std::istream& in)
{
    std::ostringstream out;
    int a = 0;
    int b = 0;
    while (in >> a >> b) {
        out << pairLine(std::to_string(a), std::to_string(b));
    }
    return out.str();
}

namespace {

// `start` holds in every case, `value` only when `ok` is true; `blank` and `digitsTaken` are
// worked out only on failure.
struct Extraction {
    bool ok = false;
    bool blank = false;  // failed at the end, with only white space before it
    bool digitsTaken = false;
    std::uint64_t start = 0;
    std::int32_t value = 0;
};

Extraction extract(std::istringstream& in, const std::string& bytes)
{
    Extraction x;
    // Find where the token starts; tellg would fail the stream at its end.
    if (!in.eof()) {
        in >> std::ws;
    }
    x.start = in.eof() ? bytes.size() : static_cast<std::uint64_t>(in.tellg());
    int value = 0;
    if (in >> value) {
        x.ok = true;
        x.value = value;
        return x;
    }
    x.blank = x.start == bytes.size();
    // A failed extraction leaves failbit set, and `tellg` would then return -1 instead of the
    // place where it stopped.
    in.clear();
    const auto stoppedAt = static_cast<std::uint64_t>(in.tellg());
    const bool signed_ = !x.blank && (bytes[x.start] == '+' || bytes[x.start] == '-');
    // Extraction takes all the digits even when the value does not fit, so a failure past at least
    // one digit means out of range. A sign alone does not count: "-x" at offset 0 stops at 1,
    // which is not more than 0 + 1.
    x.digitsTaken = stoppedAt > x.start + (signed_ ? 1 : 0);
    return x;
}

// The out-of-range integer at `offset`, taken apart a byte at a time: its
// sign, its leading zeros, and its significant digits up to the one that
// puts it out of range, the tenth if ten are past the limit, else the
// eleventh.
Overflow overflowAt(const std::string& bytes, std::size_t offset)
{
    Overflow o;
    std::size_t at = offset;
    if (bytes[at] == '+' || bytes[at] == '-') {
        o.sign = bytes[at++];
    }
    for (; at < bytes.size() && bytes[at] == '0'; ++at) {
        ++o.zeros;
    }
    std::size_t end = at;
    while (end < bytes.size() && end - at < 11 && std::isdigit(static_cast<unsigned char>(bytes[end])) != 0) {
        ++end;
    }
    const std::string digits = bytes.substr(at, end - at);
    const std::int64_t limit = o.sign == '-' ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    // The size test comes first, so `stoll` gets exactly ten digits, which fit in 64 bits.
    // "2147483648" is past the limit at its tenth digit, but with a minus sign it is not;
    // "21474836470" needs its eleventh.
    const bool tenPast = digits.size() >= 10 && std::stoll(digits.substr(0, 10)) > limit;
    o.digits = DecimalText::of(std::string_view(digits).substr(0, tenPast ? 10 : 11));
    return o;
}

void failAt(StreamVerdict& verdict, const Extraction& x)
{
    verdict.end = x.digitsTaken ? StreamVerdict::End::outOfRange : StreamVerdict::End::notInteger;
    verdict.offset = x.start;
}

}  // namespace

const EndOfListing& endOfListing(StreamVerdict::End end)
{
    // Dereferenced unchecked, so the table must keep a row for every enumerator of `End`.
    return *std::find_if(std::begin(endsOfListing), std::end(endsOfListing),
                         [end](const EndOfListing& e) { return e.end == end; });
}

StreamVerdict streamVerdict(const std::string& bytes)
{
    StreamVerdict verdict;
    std::istringstream in(bytes);
    for (;;) {
        const Extraction a = extract(in, bytes);
        if (!a.ok) {
            // Input that ends between pairs, or holds none, leaves the verdict at its defaults:
            // clean, offset 0.
            if (!a.blank) {
                failAt(verdict, a);
            }
            return verdict;
        }
        const Extraction b = extract(in, bytes);
        if (!b.ok) {
            if (b.blank) {
                verdict.end = StreamVerdict::End::unpaired;
                // The place of the lone integer, not of the end: "1 2 3" gives offset 4 and the
                // value 3.
                verdict.offset = a.start;
                verdict.unpaired = a.value;
            } else {
                failAt(verdict, b);
            }
            return verdict;
        }
        verdict.pairs.emplace_back(a.value, b.value);
        verdict.pairStarts.push_back(a.start);
    }
}

Position walk(Position at, std::string_view bytes)
{
    for (const char c : bytes) {
        // Counted before the test, so that `lineStart` is the offset just after the line feed: 3
        // for "ab\nc" walked from offset 0.
        ++at.offset;
        if (c == '\n') {
            ++at.line;
            at.lineStart = at.offset;
        }
    }
    return at;
}

std::string disagreement(const std::string& bytes, std::size_t blockSize)
{
    const StreamVerdict expected = streamVerdict(bytes);

    const int fileIn = memoryFile(bytes);
    std::vector<unsigned char> storage(blockSize + Block::padding);
    IntegerReader reader(fileIn, Block{storage});
    // The reader's pair lines against the extracted values printed in decimal.
    std::vector<std::string> lines;
    const Outcome outcome = readPairs(reader, [&lines](std::string_view line) {
        lines.emplace_back(line);
        return 0;
    });
    ::close(fileIn);
    std::vector<std::string> extracted;
    for (const auto& [a, b] : expected.pairs) {
        extracted.push_back(pairLine(std::to_string(a), std::to_string(b)));
    }

    std::ostringstream why;
    if (lines != extracted) {
        std::size_t i = 0;
        // If one list is the start of the other, `i` stops at the shorter length, and the message
        // gives only the two counts.
        while (i < lines.size() && i < extracted.size() && lines[i] == extracted[i]) {
            ++i;
        }
        why << "pairs differ from pair " << i << " on (" << lines.size() << " read, " << extracted.size()
            << " extracted";
        if (i < lines.size() && i < extracted.size()) {
            why << "; read '" << lines[i].substr(0, lines[i].size() - 1) << "', extracted '"
                << extracted[i].substr(0, extracted[i].size() - 1) << "'";
        }
        why << "); ";
    }
    // The outcome as an end of extraction; any other is a system failure,
    // which in-memory files never give.
    const auto* ours = std::find_if(std::begin(endsOfListing), std::end(endsOfListing),
                                    [&outcome](const EndOfListing& e) { return e.kind == outcome.kind; });
    if (ours == std::end(endsOfListing)) {
        return why.str() + "system failure: " + std::string(diagnostic(outcome).view());
    }
    const StreamVerdict::End end = ours->end;
    // Only the first mismatch in this chain is reported, since a later comparison means little
    // once the kind or place of the end differs.
    if (end != expected.end) {
        why << "ends " << ours->name << ", extraction ends " << endOfListing(expected.end).name << "; ";
    } else if (const Position at = walk({}, std::string_view(bytes).substr(0, expected.offset));
               end != StreamVerdict::End::clean && outcome.where != at) {
        why << "stops at " << outcome.where.line << ":" << outcome.where.column() << " (offset " << outcome.where.offset
            << "), extraction at " << at.line << ":" << at.column() << " (offset " << at.offset << "); ";
    } else if (end == StreamVerdict::End::unpaired && outcome.value.view() != std::to_string(expected.unpaired)) {
        why << "unpaired " << outcome.value.view() << ", extraction " << expected.unpaired << "; ";
    } else if (end == StreamVerdict::End::outOfRange) {
        const Overflow& got = outcome.overflow;
        const Overflow want = overflowAt(bytes, expected.offset);
        const auto shown = [](const Overflow& o) {
            return std::string(o.sign != 0 ? 1 : 0, o.sign) + "[" + std::to_string(o.zeros) + " zeros]" +
                   std::string(o.digits.view());
        };
        // Compared as text, so that sign, count of zeros and digits must all match:
        // "-002147483649" shows as "-[2 zeros]2147483649".
        if (shown(got) != shown(want)) {
            why << "out of range as " << shown(got) << ", the token's " << shown(want) << "; ";
        }
    }
    return why.str();
}
