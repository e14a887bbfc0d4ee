// SPDX-License-Identifier: MIT
#include "workbook/xlsx/xlsx_package.h"

#include <charconv>
#include <map>

#include <anaf/errors.h>

#include "workbook/column_choice.h"
#include "workbook/excel_dates.h"
#include "workbook/sheet_readers.h"
#include "workbook/xlsx/xml_stream.h"
#include "workbook/xlsx/zip_archive.h"

namespace anaf::detail {

namespace {

// Works out which zip entries hold the parts of a workbook by following relationships instead of
// trusting fixed entry names. The root relationships lead to the workbook part; its sheet list and
// its own relationships, joined on the relationship id, then give the worksheet, shared strings
// and styles. Usual entry names serve only when no relationship of the sought type exists. Each
// XML part goes through a small handler that just collects into public fields, read once the parse
// is over. The date flags of the cell formats are a separate, later step that takes the styles
// entry found here.
bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Keeps the trailing slash, so that a target can be appended directly: "xl/workbook.xml" gives
// "xl/". A name without a slash lies at the package root and gives an empty folder.
std::string folder_of(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// The relationships of a part sit in a _rels folder beside it: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string rels_of(const std::string& part) {
    const auto slash = part.rfind('/');
    const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder_of(part) + "_rels/" + name + ".rels";
}

// Only the leading number counts, so "12abc" gives 12; null, text that starts with no number and
// values out of range give the fallback.
int to_int(const char* text, int fallback) {
    if (text == nullptr) {
        return fallback;
    }
    int v = fallback;
    const char* end = text + std::char_traits<char>::length(text);
    if (std::from_chars(text, end, v).ec != std::errc()) {
        return fallback;
    }
    return v;
}

struct Relationship {
    std::string type, target;
};

class RelsHandler : public XmlHandler {
  public:
    std::map<std::string, Relationship> by_id;
    void start(std::string_view name, const char** a) override {
        if (name != "Relationship") {
            return;
        }
        const char* id = find_attribute(a, "Id");
        const char* target = find_attribute(a, "Target");
        const char* mode = find_attribute(a, "TargetMode");
        // An external target points outside the zip and could never be opened as an entry, so it
        // is left out. A missing type is kept as an empty string, which find_xlsx_layout accepts
        // as a possible worksheet.
        if (id && target && !(mode && std::string_view(mode) == "External")) {
            const char* type = find_attribute(a, "Type");
            by_id[id] = {type ? type : "", target};
        }
    }
    void end(std::string_view) override {}
};

class WorkbookHandler : public XmlHandler {
  public:
    std::vector<std::string> sheet_ids;  // relationship ids in workbook order
    std::vector<std::string> sheet_names;
    bool date1904 = false;
    void start(std::string_view name, const char** a) override {
        if (name == "sheet") {
            const char* id = find_attribute(a, "id");
            const char* sheet_name = find_attribute(a, "name");
            // Both lists grow for every sheet, even when an attribute is missing, because
            // find_xlsx_layout uses one index for the two.
            sheet_ids.push_back(id ? id : "");
            sheet_names.push_back(sheet_name ? unescape_ooxml(sheet_name) : "");
        } else if (name == "workbookPr") {
            const char* v = find_attribute(a, "date1904");
            date1904 = v && (std::string_view(v) == "1" || std::string_view(v) == "true");
        }
    }
    void end(std::string_view) override {}
};

class StylesHandler : public XmlHandler {
  public:
    std::map<int, bool> custom_is_date;
    // The position in this list is the number that a cell's s attribute refers to, so every xf
    // must add an entry, also one without a numFmtId.
    std::vector<int> xf_formats;
    void start(std::string_view name, const char** a) override {
        if (name == "numFmt") {
            const char* code = find_attribute(a, "formatCode");
            custom_is_date[to_int(find_attribute(a, "numFmtId"), -1)] =
                code && is_date_format_code(code);
        } else if (name == "cellXfs") {
            // The styles part has xf elements in other lists too, such as cellStyleXfs; counting
            // those would shift every cell format index.
            in_cell_xfs_ = true;
        } else if (name == "xf" && in_cell_xfs_) {
            xf_formats.push_back(to_int(find_attribute(a, "numFmtId"), 0));
        }
    }
    void end(std::string_view name) override {
        if (name == "cellXfs") {
            in_cell_xfs_ = false;
        }
    }

  private:
    bool in_cell_xfs_ = false;
};

std::map<std::string, Relationship> read_rels(const ZipArchive& zip, const std::string& part) {
    RelsHandler handler;
    // A missing relationships part is no error: the empty map sends the callers to their fallback
    // names.
    if (zip.contains(part)) {
        parse_xml_part(zip, part, MAX_SMALL_PART_BYTES, handler);
    }
    return std::move(handler.by_id);
}

// The target of the first relationship of this type, or `fallback` when none exists and
// the fallback part is there.
std::string part_of_type(const ZipArchive& zip, const std::map<std::string, Relationship>& rels,
                         const std::string& folder, std::string_view type_tail,
                         const std::string& fallback) {
    // The map is ordered by id as text, so "first" means "rId10" before "rId2", not the order in
    // the file.
    for (const auto& [id, rel] : rels) {
        if (ends_with(rel.type, type_tail)) {
            // The resolved name is not checked against the zip here; the code that opens the part
            // does that.
            return resolve_target(folder, rel.target);
        }
    }
    return zip.contains(fallback) ? fallback : std::string();
}

std::string no_such_sheet(std::string_view wanted, const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + in_quotes(name);
    }
    return "Foaia " + in_quotes(wanted) + " nu există în registru (foile lui: " + list + ").";
}

std::string workbook_part(const ZipArchive& zip) {
    const auto root = read_rels(zip, "_rels/.rels");
    std::string part = part_of_type(zip, root, "", "/officeDocument", "xl/workbook.xml");
    if (part.empty() || !zip.contains(part)) {
        throw InputError(NOT_A_WORKBOOK);  // some other zip: a .docx, an archive, ...
    }
    return part;
}

}  // namespace

std::string resolve_target(const std::string& base_folder, const std::string& target) {
    std::string path = target.starts_with('/') ? target.substr(1) : base_folder + target;
    std::vector<std::string> segments;
    std::size_t from = 0;
    // The bound is inclusive so that the last segment is handled like the others; from then
    // becomes size + 1 and ends the loop. A trailing slash only yields an empty segment, which is
    // dropped.
    while (from <= path.size()) {
        auto slash = path.find('/', from);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        const std::string seg = path.substr(from, slash - from);
        if (seg == "..") {
            // A ".." with nothing left to remove is ignored, so the result cannot climb above the
            // package root: "xl/" with "../../a.xml" gives "a.xml".
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        from = slash + 1;
    }
    std::string out;
    for (const auto& seg : segments) {
        out += (out.empty() ? "" : "/") + seg;
    }
    return out;
}

XlsxLayout find_xlsx_layout(const ZipArchive& zip, std::string_view sheet_name) {
    const std::string workbook = workbook_part(zip);
    WorkbookHandler book;
    parse_xml_part(zip, workbook, MAX_SMALL_PART_BYTES, book);
    const std::string folder = folder_of(workbook);
    const auto rels = read_rels(zip, rels_of(workbook));

    XlsxLayout layout;
    layout.date1904 = book.date1904;
    for (std::size_t i = 0; i < book.sheet_ids.size(); ++i) {
        if (!sheet_name.empty() && book.sheet_names[i] != sheet_name) {
            continue;
        }
        const auto rel = rels.find(book.sheet_ids[i]);
        // A sheet whose relationship is missing or external is passed over, and the search goes on
        // with the next one.
        if (rel == rels.end()) {
            continue;
        }
        if (!rel->second.type.empty() && !ends_with(rel->second.type, "/worksheet")) {
            continue;  // a chart sheet or a macro sheet holds no cells to read
        }
        layout.sheet = resolve_target(folder, rel->second.target);
        break;
    }
    // Tested before the general check below, so that a name without a match gives the error that
    // lists the sheets, not the one for a workbook with no worksheet.
    if (!sheet_name.empty() && layout.sheet.empty()) {
        throw LayoutError(no_such_sheet(sheet_name, book.sheet_names));
    }
    if (layout.sheet.empty() || !zip.contains(layout.sheet)) {
        throw InputError(NO_WORKSHEET);
    }
    layout.shared_strings =
        part_of_type(zip, rels, folder, "/sharedStrings", folder + "sharedStrings.xml");
    layout.styles = part_of_type(zip, rels, folder, "/styles", folder + "styles.xml");
    return layout;
}

std::vector<bool> read_date_styles(const ZipArchive& zip, const std::string& styles_part) {
    if (styles_part.empty() || !zip.contains(styles_part)) {
        return {};
    }
    StylesHandler styles;
    parse_xml_part(zip, styles_part, MAX_SMALL_PART_BYTES, styles);
    std::vector<bool> is_date;
    is_date.reserve(styles.xf_formats.size());
    for (int id : styles.xf_formats) {
        // A format code defined in the file wins over the built-in meaning of the same id; the
        // built-in table is asked only for ids the file does not define.
        const auto custom = styles.custom_is_date.find(id);
        is_date.push_back(custom != styles.custom_is_date.end() ? custom->second
                                                                : is_builtin_date_format(id));
    }
    return is_date;
}

}  // namespace anaf::detail
