// SPDX-License-Identifier: MIT
#include "core/shared_texts.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace anaf::shared_texts {
namespace {

// Enough for every office, form, county, town, locality code and date the service names
// (some 60,000 texts), and a bound on what a run of odd answers could make the process keep:
// at most 256 Ki texts of 96 bytes, about 40 MiB with the index.
constexpr std::size_t MAX_TEXTS = std::size_t{1} << 18;
constexpr std::size_t CHUNK_BYTES = std::size_t{64} << 10;
// The texts' views in blocks that never move, allocated as the store fills.
constexpr std::size_t BLOCK_BITS = 12;
constexpr std::size_t BLOCK_SIZE = std::size_t{1} << BLOCK_BITS;

struct Store {
    std::mutex mutex;
    std::unordered_map<std::string_view, std::uint32_t> ids;
    std::vector<std::unique_ptr<char[]>> chunks;
    std::size_t chunk_used = CHUNK_BYTES;
    // Written under the mutex before an id is handed out; a row carrying the id reaches
    // another thread only through the queues and locks that hand rows over.
    std::array<std::unique_ptr<std::string_view[]>, MAX_TEXTS / BLOCK_SIZE> blocks;
    std::uint32_t count = 0;
};

Store& store() {
    static Store* s = new Store;  // never destroyed: rows may outlive static destruction
    return *s;
}

}  // namespace

std::optional<std::uint32_t> intern(std::string_view text) {
    if (text.size() > MAX_TEXT_BYTES) {
        return std::nullopt;
    }
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    if (const auto it = s.ids.find(text); it != s.ids.end()) {
        return it->second;
    }
    if (s.count == MAX_TEXTS) {
        return std::nullopt;
    }
    if (s.chunk_used + text.size() + 1 > CHUNK_BYTES) {
        s.chunks.push_back(std::make_unique<char[]>(CHUNK_BYTES));
        s.chunk_used = 0;
    }
    char* at = s.chunks.back().get() + s.chunk_used;
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    s.chunk_used += text.size() + 1;
    const std::uint32_t id = s.count++;
    auto& block = s.blocks[id >> BLOCK_BITS];
    if (!block) {
        block = std::make_unique<std::string_view[]>(BLOCK_SIZE);
    }
    const std::string_view kept(at, text.size());
    block[id & (BLOCK_SIZE - 1)] = kept;
    s.ids.emplace(kept, id);
    return id;
}

std::string_view view(std::uint32_t id) {
    return store().blocks[id >> BLOCK_BITS][id & (BLOCK_SIZE - 1)];
}

}  // namespace anaf::shared_texts
