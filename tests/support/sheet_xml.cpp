// SPDX-License-Identifier: MIT
#include "sheet_xml.h"

#include <expat.h>
#include <zip.h>

#include <memory>
#include <stdexcept>
#include <string_view>

namespace anaf::test {

namespace {

// Opens a written .xlsx as a read-only zip, takes out entries by name and runs worksheet XML
// through expat to collect its cells. read_written_sheet chains the two halves: zip_entry fetches
// the bytes and parse_sheet_xml feeds them to a Parser, whose start and end callbacks build the
// result. Each call opens the archive anew and releases it on return or throw.
struct ZipClose {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipClose>;

ZipPtr open_zip(const std::filesystem::path& xlsx) {
    int err = 0;
    ZipPtr z(zip_open(xlsx.string().c_str(), ZIP_RDONLY, &err));
    if (!z) {
        throw std::runtime_error("not a zip: " + xlsx.string());
    }
    return z;
}

// State carried between expat's callbacks: a <c> start tag resets ref and cell, the elements
// inside fill the cell, and its end tag stores it.
struct Parser {
    SheetXml sheet;
    std::string ref;
    WrittenCell cell;
    bool in_text = false;

    // Drops a namespace prefix, so "x:c" and "c" are treated alike. Attribute names keep theirs.
    static std::string_view local(const char* name) {
        std::string_view n(name);
        const auto colon = n.find(':');
        return colon == std::string_view::npos ? n : n.substr(colon + 1);
    }

    void start(const char* raw, const char** attrs) {
        const std::string name(local(raw));
        sheet.element_names.push_back(name);
        auto& first = sheet.first_attributes;
        const bool record = first.find(name) == first.end();
        std::map<std::string, std::string> all;
        // expat passes names and values alternately, ended by a null pointer.
        for (int i = 0; attrs[i]; i += 2) {
            all[attrs[i]] = attrs[i + 1];
        }
        if (record) {
            first[name] = all;
        }
        if (name == "c") {
            // Looking up an absent attribute adds an empty one to this map; first_attributes
            // already holds its own copy and stays as written.
            ref = all["r"];
            cell = WrittenCell{all["t"], all["s"], "", false};
        } else if (name == "v" || name == "t") {
            in_text = true;
        } else if (name == "f") {
            cell.has_formula = true;
        }
    }

    void end(const char* raw) {
        const std::string_view name = local(raw);
        if (name == "c") {
            // If a reference occurs twice, the later cell replaces the earlier.
            sheet.cells[ref] = cell;
        }
        if (name == "v" || name == "t") {
            in_text = false;
        }
    }
};

}  // namespace

std::vector<std::string> zip_entry_names(const std::filesystem::path& xlsx) {
    ZipPtr z = open_zip(xlsx);
    std::vector<std::string> names;
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        names.emplace_back(zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0));
    }
    return names;
}

std::optional<std::string> zip_entry(const std::filesystem::path& xlsx, const std::string& name) {
    ZipPtr z = open_zip(xlsx);
    zip_stat_t st;
    if (zip_stat(z.get(), name.c_str(), 0, &st) != 0) {
        return std::nullopt;
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen(z.get(), name.c_str(), 0),
                                                        zip_fclose);
    if (!f) {
        throw std::runtime_error("cannot open entry " + name);
    }
    // st.size is the uncompressed size, so one read must fill the whole buffer; anything less
    // throws.
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    if (zip_fread(f.get(), bytes.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
        throw std::runtime_error("short read of " + name);
    }
    return bytes;
}

SheetXml parse_sheet_xml(const std::string& xml) {
    Parser p;
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> xp(XML_ParserCreate("UTF-8"),
                                                               XML_ParserFree);
    XML_SetUserData(xp.get(), &p);
    XML_SetElementHandler(
        xp.get(),
        [](void* u, const char* n, const char** a) { static_cast<Parser*>(u)->start(n, a); },
        [](void* u, const char* n) { static_cast<Parser*>(u)->end(n); });
    // expat may deliver one text in several pieces, so they are appended: "12" then "34" gives
    // "1234". Formula text is left out because <f> does not set in_text.
    XML_SetCharacterDataHandler(xp.get(), [](void* u, const char* s, int len) {
        auto* parser = static_cast<Parser*>(u);
        if (parser->in_text) {
            parser->cell.value.append(s, static_cast<std::size_t>(len));
        }
    });
    // The final 1 marks the end of the document, so truncated XML is an error too. The size has to
    // fit in an int.
    if (XML_Parse(xp.get(), xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR) {
        throw std::runtime_error(std::string("malformed XML: ") +
                                 XML_ErrorString(XML_GetErrorCode(xp.get())));
    }
    return p.sheet;
}

SheetXml read_written_sheet(const std::filesystem::path& xlsx) {
    // The sheet is found by this fixed entry name, without consulting the workbook's own sheet
    // list.
    const auto xml = zip_entry(xlsx, "xl/worksheets/sheet1.xml");
    if (!xml) {
        throw std::runtime_error("no first worksheet in " + xlsx.string());
    }
    return parse_sheet_xml(*xml);
}

}  // namespace anaf::test
