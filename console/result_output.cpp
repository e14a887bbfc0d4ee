// SPDX-License-Identifier: MIT
#include "result_output.h"

#include <algorithm>
#include <cctype>

#include <anaf/columns.h>
#include <anaf/status.h>
#include <anaf/table_output.h>
#include <anaf/workbook.h>

namespace anaf {

// Picks an output format from a word or a file extension, writes a result table in it, and derives
// an exit status from the table's status column. Both lookups give nullopt for a name they don't
// know, which leaves the decision to the caller. Words must match in exact case, while extensions
// are lowercased first.
std::optional<OutputFormat> output_format_named(const std::string& word) {
    if (word == "table") {
        return OutputFormat::Table;
    }
    if (word == "json") {
        return OutputFormat::Json;
    }
    if (word == "csv") {
        return OutputFormat::Csv;
    }
    if (word == "xlsx") {
        return OutputFormat::Xlsx;
    }
    return std::nullopt;
}

std::optional<OutputFormat> output_format_of(const std::filesystem::path& path) {
    const std::u8string ext8 = path.extension().u8string();
    std::string ext(ext8.begin(), ext8.end());
    // Taken as unsigned char because std::tolower is undefined for negative values, which UTF-8
    // bytes can be in a plain char. ".XLSX" becomes ".xlsx".
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".json") {
        return OutputFormat::Json;
    }
    if (ext == ".csv") {
        return OutputFormat::Csv;
    }
    if (ext == ".xlsx") {
        return OutputFormat::Xlsx;
    }
    if (ext == ".txt") {
        return OutputFormat::Table;
    }
    return std::nullopt;
}

void write_results(const ResultTable& table, OutputFormat format,
                   const std::optional<std::filesystem::path>& file, std::ostream& out,
                   const TableView& table_view) {
    switch (format) {
        case OutputFormat::Xlsx:
            // A workbook has no stream form here, so `file` must hold a path for this format.
            write_workbook(table, *file);
            return;
        case OutputFormat::Json:
            file ? write_json_file(table, *file) : write_json(table, out);
            return;
        case OutputFormat::Csv:
            file ? write_csv_file(table, *file) : write_csv(table, out);
            return;
        case OutputFormat::Table: {
            // The view shapes the text table alone; the other formats get `table` as it came.
            const ResultTable shown = table_view(table);
            if (file) {
                write_text_table_file(shown, *file);
            } else {
                out << shown.to_text() << "\n" << std::flush;
            }
            return;
        }
    }
}

// Gives 3 at the first row whose status counts as unanswered, otherwise 0, also for an empty
// table. Rows whose status is not text are passed over.
int exit_status_of(const ResultTable& table) {
    const ColumnName status_column(columns::STATUS);
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        const CellValue status = table.cell(r, status_column);
        if (!status.is_text()) {
            continue;
        }
        const std::string_view s = status.as_text();
        // Matched by its start, so text may follow it; the other three must match whole.
        if (s.starts_with(status::EROARE_FINALA) || s == status::FARA_RASPUNS_DUPA_RETRY ||
            s == status::NECUNOSCUT || s == status::FARA_RASPUNS) {
            return 3;
        }
    }
    return 0;
}

}  // namespace anaf
