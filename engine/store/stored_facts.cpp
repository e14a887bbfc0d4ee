// SPDX-License-Identifier: MIT
#include "store/stored_facts.h"

#include <cstdint>

#include "store/record_hash.h"

namespace anaf {

namespace {

// Raise when fact_text reads a value differently: every kept blob then reads as stale and is
// made again from its record.
constexpr std::string_view FACTS_FORMAT = "facts 1";

// Chains one hash through the format and each fact's section, member and kind, in table order.
// Order counts because decode_facts matches values to facts by position alone.
std::uint64_t table_fingerprint() {
    std::uint64_t h = fnv1a64(FACTS_FORMAT);
    for (const WatchedFact& f : WATCHED_FACTS) {
        const char section = static_cast<char>(f.section);
        const char kind = f.kind == FactKind::Flag ? 'f' : 't';
        h = fnv1a64(std::string_view(&section, 1), h);
        h = fnv1a64(f.member, h);
        h = fnv1a64(std::string_view(&kind, 1), h);
    }
    return h;
}

constexpr std::size_t FINGERPRINT_BYTES = 8;
constexpr char READABLE = 'R';
constexpr char NO_FACTS = 'X';

// Writes seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes AC
// 02.
void put_length(std::string& out, std::size_t n) {
    while (n >= 0x80) {
        out.push_back(static_cast<char>((n & 0x7f) | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
}

// Reverses put_length and moves `in` past the bytes read: AC 02 gives 44 + (2 << 7) = 300. None
// when the input ends early or a fifth byte still announces another.
std::optional<std::size_t> take_length(std::string_view& in) {
    std::size_t n = 0;
    for (int shift = 0; shift < 35 && !in.empty(); shift += 7) {
        const auto byte = static_cast<unsigned char>(in.front());
        in.remove_prefix(1);
        n |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) {
            return n;
        }
    }
    return std::nullopt;
}

const std::string& header() {
    static const std::string bytes = [] {
        std::string out;
        std::uint64_t h = table_fingerprint();
        // Low byte first by shifting, so the bytes do not depend on the machine's byte order.
        for (std::size_t i = 0; i < FINGERPRINT_BYTES; ++i, h >>= 8) {
            out.push_back(static_cast<char>(h & 0xff));
        }
        return out;
    }();
    return bytes;
}

}  // namespace

// Lays out the fingerprint, a kind byte and, for readable facts, each value after its length: "ab"
// is stored as 02 61 62, an empty value as 00.
std::string encode_facts(const std::optional<AnswerFacts>& facts) {
    std::string out = header();
    out.push_back(facts ? READABLE : NO_FACTS);
    if (facts) {
        for (const std::string& value : facts->facts) {
            put_length(out, value.size());
            out.append(value);
        }
    }
    return out;
}

DecodedFacts decode_facts(std::string_view blob) {
    DecodedFacts out;
    // The size test ensures that a kind byte follows the fingerprint, as front() needs one.
    if (!blob.starts_with(header()) || blob.size() <= FINGERPRINT_BYTES) {
        return out;
    }
    blob.remove_prefix(FINGERPRINT_BYTES);
    const char kind = blob.front();
    blob.remove_prefix(1);
    if (kind == NO_FACTS) {
        // Current without facts is a valid outcome: the record is known to give none.
        out.current = blob.empty();
        return out;
    }
    if (kind != READABLE) {
        return out;
    }
    // Filled apart from `out`, so a blob that breaks off midway returns no partial facts.
    AnswerFacts facts;
    facts.found = true;
    for (std::string& value : facts.facts) {
        const auto n = take_length(blob);
        // Checked before substr, which would quietly shorten a value that runs past the end.
        if (!n || *n > blob.size()) {
            return out;
        }
        value.assign(blob.substr(0, *n));
        blob.remove_prefix(*n);
    }
    // Leftover bytes mean the blob is not what encode_facts writes, so it counts as stale.
    if (!blob.empty()) {
        return out;
    }
    out.current = true;
    out.facts = std::move(facts);
    return out;
}

}  // namespace anaf
