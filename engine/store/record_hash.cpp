// SPDX-License-Identifier: MIT
#include "store/record_hash.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "store/sqlite_db.h"

namespace anaf {

std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t h) {
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return h;
}

std::string file_hash_hex(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw StoreError("lista de intrare nu a putut fi citită", 0);
    }
    std::uint64_t h = fnv1a64({});
    std::vector<char> buffer(1 << 16);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        h = fnv1a64(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())), h);
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

// Eight bytes at a time (read little-endian on every system): a first run hashes some 200 MB
// of records per 100,000 companies. Equal hashes are confirmed by comparing the texts, so the
// hash only has to spread well.
std::int64_t record_hash(std::string_view shared, std::optional<std::int64_t> cut_at) {
    constexpr std::uint64_t K = 0x9E3779B97F4A7C15ULL;
    const std::uint64_t at = cut_at ? static_cast<std::uint64_t>(*cut_at) + 1 : 0;
    std::uint64_t h = (shared.size() * K) ^ (at * 0xC2B2AE3D27D4EB4FULL);
    const auto mix = [&h](std::uint64_t word) {
        h = (h ^ word) * K;
        h ^= h >> 31;
    };
    const auto* p = reinterpret_cast<const unsigned char*>(shared.data());
    std::size_t i = 0;
    for (; i + 8 <= shared.size(); i += 8) {
        std::uint64_t word = 0;
        for (int b = 7; b >= 0; --b) {
            word = (word << 8) | p[i + static_cast<std::size_t>(b)];
        }
        mix(word);
    }
    std::uint64_t tail = 0;
    for (std::size_t b = shared.size(); b > i; --b) {
        tail = (tail << 8) | p[b - 1];
    }
    mix(tail);
    return static_cast<std::int64_t>(h);
}

}  // namespace anaf
