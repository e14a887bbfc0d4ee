// SPDX-License-Identifier: MIT
// The shared body of the workbook-reader fuzz targets: the bytes become a file with the
// given extension and go through read_input_workbook.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <anaf/errors.h>
#include <anaf/workbook.h>

#include "fuzz_check.h"

namespace fuzz {

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
}

// One path per process, so that parallel fuzzing jobs do not share it.
inline std::filesystem::path scratch_file(const std::string& extension) {
    return std::filesystem::temp_directory_path() /
           ("fuzz_workbook_" + std::to_string(::getpid()) + extension);
}

// Whole and decimal numbers mix in a code column only when it also holds text: the reader
// decides the kind of the numbers over the whole column.
inline void check_number_kinds(const std::vector<anaf::CellValue>& cells) {
    bool text = false, whole = false, decimal = false;
    for (const auto& c : cells) {
        text = text || c.is_text();
        whole = whole || c.is_int();
        decimal = decimal || c.is_double();
        FUZZ_CHECK(!c.is_bool());  // true/false cells arrive as text
    }
    FUZZ_CHECK(text || !(whole && decimal));
}

// Reads the workbook twice: the same cells (or the same failure) both times, the file
// unchanged, and no failure but the engine's own.
inline void check_workbook_bytes(const std::uint8_t* data, std::size_t size,
                                 const std::string& extension) {
    const std::filesystem::path path = scratch_file(extension);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    write_bytes(path, bytes);
    std::string outcome[2];
    for (std::string& o : outcome) {
        try {
            const std::vector<anaf::CellValue> cells = anaf::read_input_workbook(path);
            check_number_kinds(cells);
            FUZZ_CHECK(cells.size() < 1'048'576);
            for (const auto& c : cells) {
                o += anaf::text_form(c) + (c.is_double() ? "d" : c.is_int() ? "i" : "t") + '\n';
            }
        } catch (const anaf::Error& e) {
            FUZZ_CHECK(e.kind_name() == "InputError");  // the file is there and readable
            FUZZ_CHECK(*e.what() != '\0');
            o = std::string("error: ") + e.what();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "escaped: %s\n", e.what());
            FUZZ_CHECK(!"only the engine's failures may leave read_input_workbook");
        }
    }
    FUZZ_CHECK(outcome[0] == outcome[1]);
    FUZZ_CHECK(read_bytes(path) == bytes);
}

}  // namespace fuzz
