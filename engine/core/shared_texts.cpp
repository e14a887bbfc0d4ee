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

// Enough for every office, form, county and town the service names, and a bound on what a
// run of odd answers could make the process keep: at most 64 Ki texts of 96 bytes.
constexpr std::size_t MAX_TEXTS = std::size_t{1} << 16;
constexpr std::size_t CHUNK_BYTES = std::size_t{64} << 10;

struct Store {
    std::mutex mutex;
    std::unordered_map<std::string_view, std::uint32_t> ids;
    std::vector<std::unique_ptr<char[]>> chunks;
    std::size_t chunk_used = CHUNK_BYTES;
    // Written under the mutex before an id is handed out; a row carrying the id reaches
    // another thread only through the queues and locks that hand rows over.
    std::array<const char*, MAX_TEXTS> texts{};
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
    s.texts[id] = at;
    s.ids.emplace(std::string_view(at, text.size()), id);
    return id;
}

const char* text(std::uint32_t id) {
    return store().texts[id];
}

}  // namespace anaf::shared_texts
