// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace anaf::detail {

class ZipArchive;

// Where the parts of an .xlsx that the reader needs live, as zip entry names.
struct XlsxLayout {
    std::string sheet;           // the worksheet to read
    std::string shared_strings;  // empty when the workbook has none
    std::string styles;          // empty when the workbook has none
    bool date1904 = false;
};

// Follows the package relationships to the workbook part, takes its first <sheet> that is
// a worksheet (chart sheets are passed over, hidden sheets are not), or the one named
// `sheet_name` when that is not empty, and resolves its target. Throws LayoutError for a name
// that no sheet has, listing the names there are.
XlsxLayout find_xlsx_layout(const ZipArchive& zip, std::string_view sheet_name = {});

// For each cell format (the s="..." index of a cell), whether it shows dates or times.
std::vector<bool> read_date_styles(const ZipArchive& zip, const std::string& styles_part);

// A relationship target resolved against the folder of the part that holds it:
// ("xl/", "worksheets/sheet1.xml") -> "xl/worksheets/sheet1.xml"; absolute targets
// ("/xl/...") lose their slash; "." and ".." segments are folded.
std::string resolve_target(const std::string& base_folder, const std::string& target);

// Caps on what one part may inflate to.
inline constexpr std::uint64_t MAX_SHEET_BYTES = 1ull << 30;
inline constexpr std::uint64_t MAX_SHARED_STRINGS_BYTES = 256ull << 20;
inline constexpr std::uint64_t MAX_SMALL_PART_BYTES = 64ull << 20;

}  // namespace anaf::detail
