// SPDX-License-Identifier: MIT
// read_input_workbook on .xlsx packages whose parts come from the input, so that mutations
// reach the XML (workbook, relationships, shared strings, styles, sheets) instead of
// breaking the zip. Input: parts separated by lines "====", each a first line with the
// part's name in the package, then its content.
#include <zip.h>

#include <string_view>

#include <anaf/changes.h>

#include "fuzz_workbook.h"

namespace {

constexpr std::string_view SEPARATOR = "\n====\n";

struct Part {
    std::string name;
    std::string content;
};

std::vector<Part> parts_of(std::string_view text) {
    std::vector<Part> parts;
    for (bool last = false; !last && parts.size() < 16;) {
        const auto at = text.find(SEPARATOR);
        last = at == std::string_view::npos;
        const std::string_view piece = text.substr(0, at);
        const auto eol = piece.find('\n');
        parts.push_back({std::string(piece.substr(0, eol)),
                         eol == std::string_view::npos ? "" : std::string(piece.substr(eol + 1))});
        if (!last) {
            text.remove_prefix(at + SEPARATOR.size());
        }
    }
    return parts;
}

// Stored, not deflated: the zip is only the envelope here.
std::string zip_of(const std::vector<Part>& parts) {
    const auto path = fuzz::scratch_file(".zip");
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    FUZZ_CHECK(zip != nullptr);
    for (const Part& p : parts) {
        zip_source_t* src = zip_source_buffer(zip, p.content.data(), p.content.size(), 0);
        FUZZ_CHECK(src != nullptr);
        const zip_int64_t index = zip_file_add(zip, p.name.c_str(), src, ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(src);  // a name libzip will not store: leave the part out
            continue;
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return {};
    }
    std::string bytes = fuzz::read_bytes(path);
    std::filesystem::remove(path);
    return bytes;
}

// The same workbook compared with itself as a result workbook: no change at all, or a
// refusal with the engine's own InputError.
void check_compared_with_itself(const std::string& zip) {
    const auto path = fuzz::scratch_file(".self.xlsx");
    fuzz::write_bytes(path, zip);
    try {
        FUZZ_CHECK(anaf::compare_workbooks(path, path).changes.empty());
    } catch (const anaf::Error& e) {
        FUZZ_CHECK(e.kind_name() == "InputError");
    }
    std::filesystem::remove(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = parts_of(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string zip = zip_of(parts);
    fuzz::check_workbook_bytes(reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size(),
                               ".xlsx");
    check_compared_with_itself(zip);
    return 0;
}
