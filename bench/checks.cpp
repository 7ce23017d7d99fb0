// SPDX-License-Identifier: MIT
#include "checks.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The most that is read at once, both from the listing and from the file checked against it;
// feed() loops, so it also takes blocks larger than this.
constexpr std::size_t chunk = 65536;

// A byte as a message shows it: 'a', '\n', or '\x1f'.
std::string shown(char c)
{
    std::array<char, 8> text{};
    if (c == '\n') {
        return "'\\n'";
    }
    if (c >= ' ' && c <= '~') {
        static_cast<void>(std::snprintf(text.data(), text.size(), "'%c'", c));
    } else {
        // The cast keeps a byte from 0x80 up from being sign-extended where char is signed: 0x80
        // would print as ffffff80 and be cut by the buffer. As it is, '\x1f' takes six characters
        // and the null.
        static_cast<void>(std::snprintf(text.data(), text.size(), "'\\x%02x'", static_cast<unsigned char>(c)));
    }
    return text.data();
}

}  // namespace

ListingCheck::ListingCheck(const fs::path& listing)
    : path_(listing), listing_(listing, std::ios::binary), expected_(chunk)
{
    if (!listing_) {
        throw std::runtime_error("cannot read " + listing.string());
    }
}

void ListingCheck::feed(const char* data, std::size_t size)
{
    // After the first difference the rest is ignored, so that later bytes cannot replace the place
    // reported.
    while (size > 0 && difference_.empty()) {
        listing_.read(expected_.data(), static_cast<std::streamsize>(std::min(size, expected_.size())));
        const auto got = static_cast<std::size_t>(listing_.gcount());
        // Only the bytes that the listing still had are compared. With 10 bytes fed and 6 left in
        // the listing, this turn matches 6, and the next reads none and reports the other 4 as
        // past the end.
        const auto [at, want] = std::mismatch(data, data + got, expected_.begin());
        const auto same = static_cast<std::size_t>(at - data);
        line_ += static_cast<std::uint64_t>(std::count(data, at, '\n'));
        offset_ += same;
        const std::string where = " at line " + std::to_string(line_) + ", byte offset " + std::to_string(offset_);
        if (same < got) {
            difference_ =
                "differs from " + path_.string() + where + ": " + shown(*at) + " where the listing has " + shown(*want);
        } else if (got == 0) {
            difference_ = "goes on past the end of " + path_.string() + where;
        }
        data += same;
        size -= same;
    }
}

std::string ListingCheck::difference()
{
    // Output that stops early matches as far as it goes, so only unread bytes in the listing show
    // it. Call this after the last feed(): an earlier call would take what is still to come as
    // missing.
    if (difference_.empty() && listing_.peek() != std::ifstream::traits_type::eof()) {
        difference_ = "ends at line " + std::to_string(line_) + ", byte offset " + std::to_string(offset_) +
                      ", where " + path_.string() + " goes on";
    }
    return difference_;
}

std::string differs(const fs::path& written, const fs::path& listing)
{
    std::ifstream in(written, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + written.string());
    }
    ListingCheck check(listing);
    std::vector<char> block(chunk);
    // The last, short block makes read() fail but still leaves its bytes, which gcount() tells;
    // without that test the file's tail would go unchecked.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        check.feed(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    return check.difference();
}

void check(const std::string& what, int status, const std::string& difference)
{
    if (status != 0) {
        throw std::runtime_error(what + " exited with status " + std::to_string(status));
    }
    if (!difference.empty()) {
        throw std::runtime_error(what + " exited 0, but what it wrote " + difference);
    }
}
