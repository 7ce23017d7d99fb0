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

// How the diagnostic shows the out-of-range integer at `offset`, built from
// its bytes taken apart one at a time: its first 20 bytes, with "..." if it
// has more; unless its sign, its leading zeros and its significant digits
// up to the one that puts it out of range (the tenth if ten are past the
// limit, else the eleventh) are more than 20 bytes: then its sign, the
// zeros' number in brackets and those digits, with "..." if more follow.
std::string shownOutOfRange(const std::string& bytes, std::size_t offset)
{
    const auto digitsFrom = [&bytes](std::size_t at) {
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) != 0) {
            ++at;
        }
        return at;
    };
    const bool signed_ = bytes[offset] == '+' || bytes[offset] == '-';
    const std::string sign = signed_ ? bytes.substr(offset, 1) : "";
    const std::size_t first = offset + sign.size();
    const std::string token = bytes.substr(offset, digitsFrom(first) - offset);
    const std::size_t zeros = token.find_first_not_of('0', sign.size()) - sign.size();
    const std::string significant = token.substr(sign.size() + zeros);
    const std::int64_t limit = sign == "-" ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    const std::size_t deciding = std::stoll(significant.substr(0, 10)) > limit ? 10 : 11;
    const auto cut = [](const std::string& text, std::size_t shown) {
        return text.size() > shown ? text.substr(0, shown) + "..." : text;
    };
    if (sign.size() + zeros + deciding <= 20) {
        return cut(token, 20);
    }
    return sign + "[" + std::to_string(zeros) + " zeros]" + cut(significant, deciding);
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
    extracted.reserve(expected.pairs.size());
    for (const auto& [a, b] : expected.pairs) {
        extracted.push_back(pairLine(std::to_string(a), std::to_string(b)));
    }

    std::ostringstream why;
    if (lines != extracted) {
        std::size_t i = 0;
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
    if (end != expected.end) {
        why << "ends " << ours->name << ", extraction ends " << endOfListing(expected.end).name << "; ";
    } else if (const Position at = walk({}, std::string_view(bytes).substr(0, expected.offset));
               end != StreamVerdict::End::clean && outcome.where != at) {
        why << "stops at " << outcome.where.line << ":" << outcome.where.column() << " (offset " << outcome.where.offset
            << "), extraction at " << at.line << ":" << at.column() << " (offset " << at.offset << "); ";
    } else if (end == StreamVerdict::End::unpaired && outcome.value.view() != std::to_string(expected.unpaired)) {
        why << "unpaired " << outcome.value.view() << ", extraction " << expected.unpaired << "; ";
    } else if (end == StreamVerdict::End::outOfRange) {
        // The diagnostic's text after its phrase, less the line feed.
        const Message message = diagnostic(outcome);
        const std::string_view line = message.view();
        const std::string_view phrase = ours->phrase;
        const std::size_t at = line.find(phrase);
        const std::string got(at == std::string_view::npos ? line : line.substr(at + phrase.size()));
        const std::string want = shownOutOfRange(bytes, expected.offset) + "\n";
        if (got != want) {
            why << "out of range as '" << got.substr(0, got.size() - 1) << "', the token's '"
                << want.substr(0, want.size() - 1) << "'; ";
        }
    }
    return why.str();
}
