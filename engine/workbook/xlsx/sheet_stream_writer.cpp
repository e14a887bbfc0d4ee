// SPDX-License-Identifier: MIT
#include "workbook/xlsx/sheet_stream_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <anaf/errors.h>

#include "util/utf8.h"
#include "workbook/ooxml_escape.h"
#include "workbook/xlsx/zip_write_thread.h"
#include "workbook/xlsx/zip_writer.h"

namespace anaf::detail {

namespace fs = std::filesystem;

namespace {

// Deflate runs beside the XML's generation. Level 2 takes as long as level 1 for a file 4 %
// smaller; level 3 (8 % smaller again) made the write a fifth slower on a busy machine,
// level 6 (the file a fifth smaller) takes longer than generating the XML.
constexpr int DEFLATE_LEVEL = 2;
constexpr std::size_t FLUSH_AT = 256 * 1024;
constexpr std::size_t MAX_SHEET_NAME_CHARS = 31;
constexpr std::string_view SHEET_PART = "xl/worksheets/sheet1.xml";

// ---- The fixed parts ----

constexpr std::string_view XML_DECLARATION =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

constexpr std::string_view CONTENT_TYPES =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";

constexpr std::string_view PACKAGE_RELS =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";

constexpr std::string_view SHARED_STRINGS_TYPE =
    "<Override PartName=\"/xl/sharedStrings.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml."
    "sharedStrings+xml\"/>";

constexpr std::string_view SHARED_STRINGS_REL =
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>";

constexpr std::string_view WORKBOOK_RELS =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/styles\" Target=\"styles.xml\"/></Relationships>";

// Two cell formats: 0 the default, 1 bold (the header row).
constexpr std::string_view STYLES =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "</cellStyleXfs><cellXfs count=\"2\">"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
    "</cellStyles></styleSheet>";

constexpr std::string_view SHEET_START =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";

constexpr std::string_view FROZEN_HEADER =
    "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"><pane ySplit=\"1\" "
    "topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/><selection "
    "pane=\"bottomLeft\"/></sheetView></sheetViews>";

constexpr std::string_view PAGE_MARGINS =
    "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
    "footer=\"0.3\"/>";

// ---- Text as a workbook can store it ----
//
// XML 1.0 cannot carry most C0 control characters, U+FFFE or U+FFFF. Office Open XML writes
// such a character as "_xHHHH_" and reads every "_xHHHH_" of a text back as that character;
// Excel does exactly that, and so does our reader. So those characters are escaped rather than
// dropped, and the underscore of a literal "_xHHHH_" in the text is escaped as "_x005F_" so
// that it reads back unchanged. (LibreOffice opens such files too; some versions show the
// escapes as written.) Bytes that are not valid UTF-8 become U+FFFD. A raw CR would come back
// as LF (XML parsers normalise line ends), so CR is escaped too.

enum ByteClass : unsigned char { plain, markup, underscore, control, multibyte };

constexpr std::array<ByteClass, 256> byte_classes() {
    std::array<ByteClass, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = b >= 0x80 ? multibyte : b < 0x20 ? control : plain;
    }
    table['\t'] = table['\n'] = plain;
    table['&'] = table['<'] = table['>'] = markup;
    table['_'] = underscore;
    return table;
}
constexpr std::array<ByteClass, 256> BYTE_CLASS = byte_classes();

void append_escape_token(std::string& out, char32_t cp) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    const char token[7] = {
        '_',           'x', HEX[(cp >> 12) & 0xF], HEX[(cp >> 8) & 0xF], HEX[(cp >> 4) & 0xF],
        HEX[cp & 0xF], '_'};
    out.append(token, sizeof token);
}

// Appends `s` as the sheet stores it (with & < > as XML entities when `markup_escaped`),
// cut to MAX_CELL_CHARS characters of the written form, never inside an escape.
void append_storable(std::string& out, std::string_view s, bool markup_escaped) {
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t run = i;
        while (run < s.size() && BYTE_CLASS[static_cast<unsigned char>(s[run])] == plain) {
            ++run;
        }
        const std::size_t take = std::min(run - i, MAX_CELL_CHARS - chars);
        out.append(s.data() + i, take);
        chars += take;
        i += take;
        if (i == s.size() || chars == MAX_CELL_CHARS) {
            return;
        }
        const auto b = static_cast<unsigned char>(s[i]);
        const ByteClass kind = BYTE_CLASS[b];
        std::size_t next = i;
        const char32_t cp = kind == multibyte ? decode_utf8(s, next) : s[next++];
        const bool escaped = kind == control || cp == 0xFFFE || cp == 0xFFFF ||
                             (kind == underscore && ooxml_escape_at(s, i) >= 0);
        const std::size_t cost = escaped ? 7 : 1;
        if (chars + cost > MAX_CELL_CHARS) {
            return;
        }
        chars += cost;
        if (escaped) {
            append_escape_token(out, cp);
        } else if (kind == markup && markup_escaped) {
            out += b == '&' ? "&amp;" : b == '<' ? "&lt;" : "&gt;";
        } else if (cp == REPLACEMENT_CHAR) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(s.data() + i, next - i);
        }
        i = next;
    }
}

// Whether a reader would drop white space at either end unless told to keep it. A text long
// enough to be cut may end in any character, so it is always told.
bool needs_space_preserved(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    return !s.empty() && (space(s.front()) || space(s.back()) || s.size() > MAX_CELL_CHARS / 7);
}

void append_attribute_text(std::string& out, std::string_view s) {
    for (const char c : s) {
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
}

template <typename Number>
void append_number(std::string& out, Number n) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

// Column 0 -> "A", 27 -> "AB".
std::string column_letters(std::size_t column) {
    std::string letters;
    for (std::size_t c = column + 1; c > 0; c = (c - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return letters;
}

std::string cell_range(std::size_t rows, std::size_t columns) {
    if (rows == 0 || columns == 0) {
        return "A1";
    }
    return "A1:" + column_letters(columns - 1) + std::to_string(rows);
}

// A width in characters as Excel stores it: whole pixels of Calibri 11's 7-pixel digits,
// plus the cell's 5 pixels of padding.
double stored_width(double characters) {
    constexpr double DIGIT_PIXELS = 7.0, PADDING_PIXELS = 5.0;
    const double pixels = std::floor(characters * DIGIT_PIXELS + 0.5) + PADDING_PIXELS;
    return std::floor(pixels / DIGIT_PIXELS * 256.0) / 256.0;
}

void check_sheet_name(const std::string& name) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < name.size(); ++chars) {
        decode_utf8(name, i);
    }
    const bool bad_char = name.find_first_of("[]:*?/\\") != std::string::npos;
    if (name.empty() || chars > MAX_SHEET_NAME_CHARS || bad_char || name.front() == '\'' ||
        name.back() == '\'') {
        throw WorkbookError("Cannot add a worksheet named '" + name + "'");
    }
}

// The sheet as a formula names it: quoted unless it is a plain word.
std::string formula_sheet_name(const std::string& name) {
    const bool plain_word =
        std::all_of(
            name.begin(), name.end(),
            [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }) &&
        !std::isdigit(static_cast<unsigned char>(name.front()));
    if (plain_word) {
        return name;
    }
    std::string quoted = "'";
    for (const char c : name) {
        quoted += c;
        if (c == '\'') {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string workbook_xml(const SheetSetup& setup, std::size_t rows, std::size_t columns) {
    std::string xml(XML_DECLARATION);
    xml +=
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<bookViews><workbookView/></bookViews><sheets><sheet name=\"";
    append_attribute_text(xml, setup.name);
    xml += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
    if (setup.header_row && columns > 0) {
        // Excel keeps an autofilter's range in this hidden name as well as in the sheet.
        const std::string last = column_letters(columns - 1);
        std::string range = formula_sheet_name(setup.name) + "!$A$1:$" + last + "$" +
                            std::to_string(std::max<std::size_t>(rows, 1));
        xml +=
            "<definedNames><definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" "
            "hidden=\"1\">";
        append_attribute_text(xml, range);
        xml += "</definedName></definedNames>";
    }
    xml += "</workbook>";
    return xml;
}

std::string part(std::string_view body) {
    std::string xml(XML_DECLARATION);
    xml += body;
    return xml;
}

// A fixed part with `extra` put in before its closing tag.
std::string part_with(std::string_view body, std::string_view extra) {
    const std::size_t close = body.rfind("</");
    std::string xml = part(body.substr(0, close));
    xml += extra;
    xml += body.substr(close);
    return xml;
}

void append_text_element(std::string& x, std::string_view text) {
    x += needs_space_preserved(text) ? "<t xml:space=\"preserve\">" : "<t>";
    append_storable(x, text, true);
    x += "</t>";
}

}  // namespace

std::string storable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_storable(out, text, false);
    return out;
}

// The sheet XML waiting to be deflated, and the cell references of each column.
class SheetStreamWriter::Xml {
  public:
    std::string text;
    std::vector<std::string> column_refs;
    std::string row_number;  // of the row being written

    const std::string& column_ref(std::size_t column) {
        while (column_refs.size() <= column) {
            column_refs.push_back(column_letters(column_refs.size()));
        }
        return column_refs[column];
    }
};

// Every distinct text once, numbered in the order first seen.
class SheetStreamWriter::SharedStrings {
  public:
    std::size_t index_of(std::string_view text) {
        const auto [it, added] = index_.try_emplace(std::string(text), order_.size());
        if (added) {
            order_.push_back(&it->first);
        }
        ++uses_;
        return it->second;
    }

    // The table as xl/sharedStrings.xml, deflated piece by piece as it is made.
    void write_part(ZipWriter& zip) const {
        zip.begin_entry("xl/sharedStrings.xml");
        std::string x(XML_DECLARATION);
        x += "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";
        append_number(x, uses_);
        x += "\" uniqueCount=\"";
        append_number(x, order_.size());
        x += "\">";
        for (const std::string* text : order_) {
            x += "<si>";
            append_text_element(x, *text);
            x += "</si>";
            if (x.size() >= FLUSH_AT) {
                zip.write(x);
                x.clear();
            }
        }
        x += "</sst>";
        zip.write(x);
        zip.end_entry();
    }

  private:
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<const std::string*> order_;
    std::size_t uses_ = 0;
};

SheetStreamWriter::SheetStreamWriter(const fs::path& path, SheetSetup setup)
    : setup_(std::move(setup)), xml_(std::make_unique<Xml>()) {
    check_sheet_name(setup_.name);
    zip_ = std::make_unique<ZipWriter>(path, DEFLATE_LEVEL);
    start();
}

SheetStreamWriter::SheetStreamWriter(FilePtr file, const fs::path& name, SheetSetup setup)
    : setup_(std::move(setup)), xml_(std::make_unique<Xml>()) {
    check_sheet_name(setup_.name);
    zip_ = std::make_unique<ZipWriter>(std::move(file), name, DEFLATE_LEVEL);
    start();
}

void SheetStreamWriter::start() {
    if (setup_.shared_strings) {
        strings_ = std::make_unique<SharedStrings>();
        zip_->add_entry("[Content_Types].xml", part_with(CONTENT_TYPES, SHARED_STRINGS_TYPE));
        zip_->add_entry("xl/_rels/workbook.xml.rels", part_with(WORKBOOK_RELS, SHARED_STRINGS_REL));
    } else {
        zip_->add_entry("[Content_Types].xml", part(CONTENT_TYPES));
        zip_->add_entry("xl/_rels/workbook.xml.rels", part(WORKBOOK_RELS));
    }
    zip_->add_entry("_rels/.rels", part(PACKAGE_RELS));
    zip_->add_entry("xl/styles.xml", part(STYLES));
    xml_->text.reserve(FLUSH_AT + MAX_CELL_CHARS * 8);
    deflater_ = std::make_unique<ZipWriteThread>(*zip_);
    start_sheet();
}

SheetStreamWriter::~SheetStreamWriter() = default;

void SheetStreamWriter::start_sheet() {
    zip_->begin_entry(std::string(SHEET_PART));
    std::string& x = xml_->text;
    x += XML_DECLARATION;
    x += SHEET_START;
    if (setup_.rows > 0) {
        x += "<dimension ref=\"" + cell_range(setup_.rows, setup_.columns) + "\"/>";
    }
    if (setup_.header_row) {
        x += FROZEN_HEADER;
    }
    x += "<sheetFormatPr defaultRowHeight=\"15\"/>";
    if (!setup_.column_widths.empty()) {
        x += "<cols>";
        for (std::size_t c = 0; c < setup_.column_widths.size(); ++c) {
            const std::string n = std::to_string(c + 1);
            x += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"";
            append_number(x, stored_width(setup_.column_widths[c]));
            x += "\" customWidth=\"1\"/>";
        }
        x += "</cols>";
    }
    x += "<sheetData>";
}

void SheetStreamWriter::flush_xml(bool always) {
    if (always || xml_->text.size() >= FLUSH_AT) {
        deflater_->hand_over(xml_->text);
    }
}

void SheetStreamWriter::add_cell(std::size_t column, const CellView& value, bool header) {
    std::string& x = xml_->text;
    const auto open = [&](std::string_view type) {
        x += "<c r=\"";
        x += xml_->column_ref(column);
        x += xml_->row_number;
        x += header ? "\" s=\"1\"" : "\"";
        x += type;
        x += '>';
    };
    if (value.is_bool()) {
        open(" t=\"b\"");
        x += value.as_bool() ? "<v>1</v></c>" : "<v>0</v></c>";
    } else if (value.is_int()) {
        open("");
        x += "<v>";
        append_number(x, value.as_int());
        x += "</v></c>";
    } else if (value.is_double() && std::isfinite(value.as_double())) {
        open("");
        x += "<v>";
        append_number(x, value.as_double());
        x += "</v></c>";
    } else if (value.is_text() || value.is_double()) {
        // A workbook has no infinity or NaN: such a number keeps what it said, as text.
        const std::string non_finite = value.is_double() ? text_form(value) : std::string();
        const std::string_view text = value.is_double() ? non_finite : value.as_text();
        if (text.empty()) {
            if (header) {
                open("");
                x.back() = '/';
                x += '>';
            }
            return;
        }
        if (strings_) {
            open(" t=\"s\"");
            x += "<v>";
            append_number(x, strings_->index_of(text));
            x += "</v></c>";
            return;
        }
        open(" t=\"inlineStr\"");
        x += "<is>";
        append_text_element(x, text);
        x += "</is></c>";
    }
}

void SheetStreamWriter::add_row(const std::vector<CellView>& cells) {
    ++rows_;
    const bool header = setup_.header_row && rows_ == 1;
    xml_->row_number = std::to_string(rows_);
    std::string& x = xml_->text;
    x += "<row r=\"";
    x += xml_->row_number;
    x += "\">";
    for (std::size_t c = 0; c < cells.size(); ++c) {
        add_cell(c, cells[c], header);
    }
    x += "</row>";
    widest_ = std::max(widest_, cells.size());
    flush_xml(false);
}

void SheetStreamWriter::finish() {
    std::string& x = xml_->text;
    x += "</sheetData>";
    if (setup_.header_row && widest_ > 0) {
        x += "<autoFilter ref=\"" + cell_range(std::max<std::size_t>(rows_, 1), widest_) + "\"/>";
    }
    x += PAGE_MARGINS;
    x += "</worksheet>";
    flush_xml(true);
    deflater_->wait();
    deflater_.reset();
    zip_->end_entry();
    zip_->add_entry("xl/workbook.xml", workbook_xml(setup_, rows_, widest_));
    if (strings_) {
        strings_->write_part(*zip_);
    }
    zip_->finish();
}

}  // namespace anaf::detail
