// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "workbook/sheet_readers.h"

namespace anaf {

// The columns of an .xlsx workbook's first worksheet whose row-1 header reads `names[i]`
// (blanks around a header ignored; the first such column wins; an empty name finds none), in the
// order of `names`, with every data row below the header. Numbers come back as decimals, as the
// sheet stores them. Throws as read_input_workbook does, and InputError for a legacy .xls file.
detail::SheetColumns read_named_columns(const std::filesystem::path& path,
                                        const std::vector<std::string_view>& names);

// The columns `choose` picks from row 1 of an .xlsx workbook or a CSV file, as
// read_named_columns gives them (CSV values are texts); from the worksheet named `sheet` when
// that is not empty. Throws as read_named_columns does, and LayoutError for a sheet the
// workbook does not have or a sheet named for a CSV file.
detail::SheetColumns read_sheet_columns(const std::filesystem::path& path,
                                        const detail::ColumnChooser& choose,
                                        std::string_view sheet = {});

}  // namespace anaf
