// SPDX-License-Identifier: MIT
// Short texts that repeat from row to row (a fiscal office, a legal form, a county), kept
// once for the whole process. A text, once kept, stays at its address until the process
// ends, NUL-terminated, so a row may hold its number instead of a copy. The store is
// bounded: once full, intern() declines and the caller keeps its own copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace anaf::shared_texts {

// Texts longer than this are never kept.
constexpr std::size_t MAX_TEXT_BYTES = 96;

// The number of `text` in the store, adding it if there is room; nothing when it is too
// long or the store is full. Safe to call from any thread.
std::optional<std::uint32_t> intern(std::string_view text);

// The text with number `id`, as intern() gave it; a NUL follows it.
std::string_view view(std::uint32_t id);

}  // namespace anaf::shared_texts
