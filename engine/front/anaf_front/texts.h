// SPDX-License-Identifier: MIT
// Texts the engine and this project's own front ends (console, window, office server) share,
// which are no part of the engine's API: these headers are not installed, and only targets
// that link anaf_front (or the engine itself) see them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <anaf/run_observer.h>

namespace anaf {

// The line a front end prints for a batch: "Batch 2/3: 100 CIF-uri". Throws nothing but
// std::bad_alloc.
std::string batch_line(const BatchStart& batch);

// A count with Romanian thousands separators: 9512 -> "9.512".
std::string romanian_count(std::size_t n);

// Unicode white space (U+00A0 included) removed at both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view text);

}  // namespace anaf
