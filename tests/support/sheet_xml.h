// SPDX-License-Identifier: MIT
// A look inside written .xlsx files: the raw parts, and the cells of a worksheet as written.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace anaf::test {

// The names of every entry of the zip, in archive order.
std::vector<std::string> zip_entry_names(const std::filesystem::path& xlsx);
// The bytes of one entry; nullopt when the archive lacks it. Throws when the zip is unreadable.
std::optional<std::string> zip_entry(const std::filesystem::path& xlsx, const std::string& name);

struct WrittenCell {
    std::string type;   // the t attribute ("" when absent, which means a number)
    std::string style;  // the s attribute
    std::string value;  // <v> text, or the joined <t> texts of an inline string
    bool has_formula = false;
};

struct SheetXml {
    std::map<std::string, WrittenCell> cells;  // by reference, "A1"
    std::vector<std::string> element_names;    // every element, in document order
    std::map<std::string, std::map<std::string, std::string>> first_attributes;  // per element
};

// Parses a worksheet document; throws std::runtime_error when it is not well-formed XML.
SheetXml parse_sheet_xml(const std::string& xml);

// The first worksheet of a written workbook.
SheetXml read_written_sheet(const std::filesystem::path& xlsx);

}  // namespace anaf::test
