// SPDX-License-Identifier: MIT
// The hashes the answer store keeps in its file: the same on every build and system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace anaf {

// 64-bit FNV-1a: stable on every build and system, as it is kept in the file.
std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t h = 14695981039346656037ULL);

// The hash of a file's bytes as 16 hex digits. Throws StoreError when it cannot be read.
std::string file_hash_hex(const std::filesystem::path& file);

// A stable 64-bit hash of the shared text and the cut position, the same on every build and
// system (it is kept in the file).
std::int64_t record_hash(std::string_view shared, std::optional<std::int64_t> cut_at);

}  // namespace anaf
