// SPDX-License-Identifier: MIT
// A result table as CSV or JSON text, for scripts, ERP imports and Excel.
#pragma once

#include <filesystem>
#include <ostream>

#include <anaf/result_table.h>

namespace anaf {

// CSV as Excel reads it: UTF-8 with a byte order mark (so diacritics show), comma, CRLF line
// ends, RFC 4180 quoting; the header row, then one record per row, every column of the table.
// Numbers and true/false as their text form, empty cells as empty fields. A text that Excel
// would take for a formula (it begins with = + - @, a tab or a carriage return) is written
// with a leading apostrophe, so that opening the file never runs what a record holds.
// Throws OsError when the stream refuses the text.
void write_csv(const ResultTable& table, std::ostream& out);

// JSON: one array holding one object per row, members in column order, every column of the
// table; whole and decimal numbers as JSON numbers, true/false as booleans, texts as strings
// (always valid UTF-8: bytes that are not become U+FFFD), empty cells and empty texts as
// null. One object per
// line. Throws OsError when the stream refuses the text.
void write_json(const ResultTable& table, std::ostream& out);

// The same, into a file replaced only once the new text is complete (as write_workbook).
// Throws FileNotFoundError (missing folder), PermissionError (read-only or locked target),
// OsError otherwise; a failed write leaves the old file as it was.
void write_csv_file(const ResultTable& table, const std::filesystem::path& path);
void write_json_file(const ResultTable& table, const std::filesystem::path& path);
// The table's plain-text form (ResultTable::to_text) and a line end.
void write_text_table_file(const ResultTable& table, const std::filesystem::path& path);

}  // namespace anaf
