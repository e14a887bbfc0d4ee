// SPDX-License-Identifier: MIT
#include "workbook_fixtures.h"

#include <zip.h>

#include <stdexcept>

#include "workbook/xlsx/sheet_stream_writer.h"

namespace anaf::fixtures {

namespace {

// Writes rows 0..count-1 as row_at(i) gives them; texts through a shared-string table, as
// Excel saves them, or inline, as streaming writers do.
void write_sheet(const std::filesystem::path& path, std::size_t count,
                 const std::function<Row(std::size_t)>& row_at, bool shared_strings) {
    // The flag has to be in the setup before the writer is built, since the writer gets it through
    // its constructor.
    detail::SheetSetup setup;
    setup.shared_strings = shared_strings;
    detail::SheetStreamWriter sheet(path, setup);
    // One buffer serves all rows: assign replaces the previous row's cells but keeps the capacity.
    // The row itself is a named local so that it outlives add_row, whatever the cells still refer
    // to in it.
    std::vector<CellView> cells;
    for (std::size_t r = 0; r < count; ++r) {
        const Row row = row_at(r);
        cells.assign(row.begin(), row.end());
        sheet.add_row(cells);
    }
    // Reached only after all rows went in; an exception from row_at or add_row leaves the function
    // without finishing the sheet.
    sheet.finish();
}

// Adapts a ready list to the row-by-row form above. The lambda hands out a copy of each row, and r
// stays below rows.size() because that is the count passed along.
void write_sheet(const std::filesystem::path& path, const std::vector<Row>& rows,
                 bool shared_strings) {
    write_sheet(
        path, rows.size(), [&](std::size_t r) { return rows[r]; }, shared_strings);
}

// Builds a new string in one pass, so the ampersand of an inserted entity is never escaped again:
// "a<b&c" becomes "a&lt;b&amp;c". Other bytes pass through unchanged, which keeps multi-byte UTF-8
// characters whole.
std::string escape_xml(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

constexpr const char* MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* REL_NS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The namespace of the .rels documents themselves; REL_NS instead begins each relationship's Type
// and is bound to the r: prefix.
constexpr const char* PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";

// The arguments go into the attributes unescaped, so they must hold no quotes or markup. A target
// is relative to the folder of the part that owns the relationships: "worksheets/sheet1.xml" from
// the workbook means xl/worksheets/sheet1.xml.
std::string relationship(const std::string& id, const std::string& type,
                         const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + REL_NS + "/" + type + "\" Target=\"" +
           target + "\"/>";
}

}  // namespace

void write_code_workbook(const std::filesystem::path& path, const std::vector<CellValue>& codes,
                         const std::string& header) {
    std::vector<Row> rows{{CellValue(header)}};
    for (const auto& code : codes) {
        // An empty code still takes a row, so codes[i] stays in row i + 2.
        rows.push_back({code});
    }
    write_sheet(path, rows, true);
}

void write_rows_workbook(const std::filesystem::path& path, const std::vector<Row>& rows) {
    write_sheet(path, rows, false);
}

void write_generated_workbook(const std::filesystem::path& path, const Row& header,
                              std::size_t count, const std::function<Row(std::size_t)>& make_row) {
    // With count 2, r runs over 0, 1, 2 and yields header, make_row(0), make_row(1). Testing r ==
    // 0 first keeps r - 1 from wrapping around.
    write_sheet(
        path, count + 1, [&](std::size_t r) { return r == 0 ? header : make_row(r - 1); }, false);
}

void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    for (const auto& [name, bytes] : entries) {
        // The final 0 leaves the bytes owned by `entries`. libzip doesn't copy them and reads them
        // only in zip_close, so `entries` must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (source == nullptr ||
            zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
            // A successful zip_file_add takes over the source; after a failure it is still ours to
            // free, and freeing a null source does nothing. The discard then drops the archive
            // without writing it.
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + name);
        }
    }
    // The archive is written here, so disk errors show up only now. A failed close leaves the
    // handle open, hence the discard.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The content goes in unescaped, so callers can pass any cell markup, r: attributes included.
std::string sheet_xml(const std::string& sheet_data) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
           "<worksheet xmlns=\"" + MAIN_NS + "\" xmlns:r=\"" + REL_NS + "\"><sheetData>" +
           sheet_data + "</sheetData></worksheet>";
}

// Duplicates are not merged: a string's index is its position in the list, and both counts are the
// list's size.
std::string shared_strings_xml(const std::vector<std::string>& strings) {
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"") +
                      MAIN_NS + "\" count=\"" + std::to_string(strings.size()) +
                      "\" uniqueCount=\"" + std::to_string(strings.size()) + "\">";
    for (const auto& s : strings) {
        // Without xml:space, a reader may drop leading and trailing blanks.
        xml += "<si><t xml:space=\"preserve\">" + escape_xml(s) + "</t></si>";
    }
    return xml + "</sst>";
}

// Workbook XML and its relationships grow side by side with the entries, since each sheet must
// appear in all three.
ZipEntries xlsx_entries(const XlsxParts& parts) {
    std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    std::string root =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"") +
        PKG_REL_NS + "\">" + relationship("rId1", "officeDocument", "xl/workbook.xml") +
        "</Relationships>";
    std::string book =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook xmlns=\"") + MAIN_NS +
        "\" xmlns:r=\"" + REL_NS + "\">";
    // The schema wants workbookPr ahead of sheets, so it is added before that element opens.
    if (parts.date1904) {
        book += "<workbookPr date1904=\"1\"/>";
    }
    book += "<sheets>";
    std::string rels =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"") +
        PKG_REL_NS + "\">";
    ZipEntries entries{{"[Content_Types].xml", types}, {"_rels/.rels", root}};
    for (std::size_t i = 0; i < parts.sheets.size(); ++i) {
        // One number ties the pieces together: i = 0 gives Sheet1, sheetId 1, rId1 and sheet1.xml.
        // The r:id in the workbook must match the Id in the relationships.
        const std::string n = std::to_string(i + 1);
        book += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += relationship("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
        entries.emplace_back("xl/worksheets/sheet" + n + ".xml", parts.sheets[i]);
    }
    book += "</sheets></workbook>";
    if (!parts.shared_strings.empty()) {
        // The letter suffix keeps this id apart from the numbered sheet ids, however many sheets
        // there are.
        rels += relationship("rIdS", "sharedStrings", "sharedStrings.xml");
        entries.emplace_back("xl/sharedStrings.xml", parts.shared_strings);
    }
    if (!parts.styles.empty()) {
        rels += relationship("rIdY", "styles", "styles.xml");
        entries.emplace_back("xl/styles.xml", parts.styles);
    }
    rels += "</Relationships>";
    // These two go in last because their text is complete only after the sheets and optional parts
    // are handled.
    entries.emplace_back("xl/workbook.xml", book);
    entries.emplace_back("xl/_rels/workbook.xml.rels", rels);
    return entries;
}

// For example, first 7 and count 3 give "RO 7", "RO 8", "RO 9"; a zero or negative count gives an
// empty list.
std::vector<CellValue> numbered_codes(std::int64_t first, std::int64_t count) {
    std::vector<CellValue> codes;
    for (std::int64_t i = 0; i < count; ++i) {
        codes.emplace_back("RO " + std::to_string(first + i));
    }
    return codes;
}

// Runs over the same range as numbered_codes, so equal arguments give lists that match index by
// index.
std::vector<std::int64_t> number_range(std::int64_t first, std::int64_t count) {
    std::vector<std::int64_t> numbers;
    for (std::int64_t i = 0; i < count; ++i) {
        numbers.push_back(first + i);
    }
    return numbers;
}

}  // namespace anaf::fixtures
