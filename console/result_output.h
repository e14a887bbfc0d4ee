// SPDX-License-Identifier: MIT
// Where a command-line run's results go and in which form, and the exit status they give.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <anaf/result_table.h>

namespace anaf {

enum class OutputFormat { Table, Json, Csv, Xlsx };

// "table", "json", "csv", "xlsx" (nullopt for any other word).
std::optional<OutputFormat> output_format_named(const std::string& word);
// The format a file name asks for by its extension, or nullopt.
std::optional<OutputFormat> output_format_of(const std::filesystem::path& path);

// What the table format shows of a result table.
using TableView = std::function<ResultTable(const ResultTable&)>;

// Writes `table` in `format` to `file` (atomically) or, without a file, to `out`. The table
// format shows `table_view` of it; every other format every column of the table.
void write_results(const ResultTable& table, OutputFormat format,
                   const std::optional<std::filesystem::path>& file, std::ostream& out,
                   const TableView& table_view);

// 3 when some code got no answer from ANAF (a final error, no answer after the retries),
// else 0.
int exit_status_of(const ResultTable& table);

}  // namespace anaf
