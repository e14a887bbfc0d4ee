// SPDX-License-Identifier: MIT
#include "workbook_fixtures.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <stdexcept>

namespace anaf::fixtures {

namespace {

void write_cell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const CellValue& v) {
    if (v.is_bool()) {
        worksheet_write_boolean(sheet, row, col, v.as_bool(), nullptr);
    } else if (v.is_int()) {
        worksheet_write_number(sheet, row, col, static_cast<double>(v.as_int()), nullptr);
    } else if (v.is_double()) {
        worksheet_write_number(sheet, row, col, v.as_double(), nullptr);
    } else if (v.is_text()) {
        worksheet_write_string(sheet, row, col, v.as_text().c_str(), nullptr);
    }
}

// Writes rows 0..count-1 as row_at(i) gives them.
void write_sheet(const std::filesystem::path& path, std::size_t count,
                 const std::function<Row(std::size_t)>& row_at, bool constant_memory) {
    lxw_workbook_options options{};
    options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* book = workbook_new_opt(path.string().c_str(), &options);
    if (book == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    for (std::size_t r = 0; r < count; ++r) {
        const Row row = row_at(r);
        for (std::size_t c = 0; c < row.size(); ++c) {
            write_cell(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), row[c]);
        }
    }
    if (workbook_close(book) != LXW_NO_ERROR) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void write_sheet(const std::filesystem::path& path, const std::vector<Row>& rows,
                 bool constant_memory) {
    write_sheet(
        path, rows.size(), [&](std::size_t r) { return rows[r]; }, constant_memory);
}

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
constexpr const char* PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";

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
        rows.push_back({code});
    }
    write_sheet(path, rows, false);
}

void write_rows_workbook(const std::filesystem::path& path, const std::vector<Row>& rows) {
    write_sheet(path, rows, true);
}

void write_generated_workbook(const std::filesystem::path& path, const Row& header,
                              std::size_t count, const std::function<Row(std::size_t)>& make_row) {
    write_sheet(
        path, count + 1, [&](std::size_t r) { return r == 0 ? header : make_row(r - 1); }, true);
}

void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (source == nullptr ||
            zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + name);
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string sheet_xml(const std::string& sheet_data) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
           "<worksheet xmlns=\"" + MAIN_NS + "\" xmlns:r=\"" + REL_NS + "\"><sheetData>" +
           sheet_data + "</sheetData></worksheet>";
}

std::string shared_strings_xml(const std::vector<std::string>& strings) {
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"") +
                      MAIN_NS + "\" count=\"" + std::to_string(strings.size()) +
                      "\" uniqueCount=\"" + std::to_string(strings.size()) + "\">";
    for (const auto& s : strings) {
        xml += "<si><t xml:space=\"preserve\">" + escape_xml(s) + "</t></si>";
    }
    return xml + "</sst>";
}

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
    if (parts.date1904) {
        book += "<workbookPr date1904=\"1\"/>";
    }
    book += "<sheets>";
    std::string rels =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"") +
        PKG_REL_NS + "\">";
    ZipEntries entries{{"[Content_Types].xml", types}, {"_rels/.rels", root}};
    for (std::size_t i = 0; i < parts.sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        book += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += relationship("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
        entries.emplace_back("xl/worksheets/sheet" + n + ".xml", parts.sheets[i]);
    }
    book += "</sheets></workbook>";
    if (!parts.shared_strings.empty()) {
        rels += relationship("rIdS", "sharedStrings", "sharedStrings.xml");
        entries.emplace_back("xl/sharedStrings.xml", parts.shared_strings);
    }
    if (!parts.styles.empty()) {
        rels += relationship("rIdY", "styles", "styles.xml");
        entries.emplace_back("xl/styles.xml", parts.styles);
    }
    rels += "</Relationships>";
    entries.emplace_back("xl/workbook.xml", book);
    entries.emplace_back("xl/_rels/workbook.xml.rels", rels);
    return entries;
}

std::vector<CellValue> numbered_codes(std::int64_t first, std::int64_t count) {
    std::vector<CellValue> codes;
    for (std::int64_t i = 0; i < count; ++i) {
        codes.emplace_back("RO " + std::to_string(first + i));
    }
    return codes;
}

std::vector<std::int64_t> number_range(std::int64_t first, std::int64_t count) {
    std::vector<std::int64_t> numbers;
    for (std::int64_t i = 0; i < count; ++i) {
        numbers.push_back(first + i);
    }
    return numbers;
}

}  // namespace anaf::fixtures
