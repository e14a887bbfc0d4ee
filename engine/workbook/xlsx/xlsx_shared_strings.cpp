// SPDX-License-Identifier: MIT
#include "workbook/xlsx/xlsx_shared_strings.h"

#include <anaf/errors.h>

#include "workbook/sheet_readers.h"
#include "workbook/xlsx/xlsx_package.h"
#include "workbook/xlsx/xml_stream.h"
#include "workbook/xlsx/zip_archive.h"

namespace anaf::detail {

namespace {

// <sst><si> (<t> | <r><t> | <rPh><t>)* </si> ... : the text of an item is every <t> that
// is not inside a phonetic run.
class SharedStringsHandler : public XmlHandler {
  public:
    // Keeps a reference, so the list must outlive the handler. It must be ascending and free of
    // repeats, because start() compares each item with the next wanted index only.
    explicit SharedStringsHandler(const std::vector<std::uint32_t>& wanted) : wanted_(wanted) {
        found_.reserve(wanted.size());
    }

    void start(std::string_view name, const char**) override {
        if (name == "si") {
            if (count_ >= MAX_SHARED_STRINGS) {
                throw InputError(TOO_LARGE);
            }
            // One cursor walks the list alongside the items: with {2, 7}, item 2 matches and moves
            // next_ on, then nothing is kept until item 7.
            keep_ = next_ < wanted_.size() && wanted_[next_] == count_;
            text_.clear();
        } else if (name == "rPh") {
            ++phonetic_depth_;
        } else if (name == "t") {
            in_t_ = true;
        }
    }

    void end(std::string_view name) override {
        if (name == "si") {
            if (keep_) {
                found_.push_back(unescape_ooxml(std::move(text_)));
                ++next_;
            }
            ++count_;
        } else if (name == "rPh") {
            --phonetic_depth_;
        } else if (name == "t") {
            in_t_ = false;
        }
    }

    void text(std::string_view s) override {
        // Texts nobody asked for are dropped here and use no memory.
        if (!keep_ || !in_t_ || phonetic_depth_ > 0) {
            return;
        }
        append_cell_text(text_, s);
    }

    std::vector<std::string> take(const std::string& part) {
        // An index beyond the end of the table never matches, so fewer texts than wanted were
        // found.
        if (found_.size() != wanted_.size()) {
            throw InputError(damaged_workbook("un text comun lipsește din " + part));
        }
        return std::move(found_);
    }

  private:
    const std::vector<std::uint32_t>& wanted_;
    std::vector<std::string> found_;
    std::string text_;
    std::uint32_t count_ = 0;
    std::size_t next_ = 0;
    int phonetic_depth_ = 0;
    bool in_t_ = false;
    bool keep_ = false;
};

}  // namespace

void append_cell_text(std::string& text, std::string_view piece) {
    // Text can arrive in several pieces, so the limit is on the sum and is tested before the text
    // grows.
    if (text.size() + piece.size() > MAX_CELL_TEXT_BYTES) {
        throw InputError(TOO_LARGE);
    }
    text.append(piece);
}

std::vector<std::string> read_shared_strings(const ZipArchive& zip, const std::string& part,
                                             const std::vector<std::uint32_t>& wanted) {
    // Comes before the check for the part, so a workbook without a string table is fine as long as
    // no kept cell refers to one.
    if (wanted.empty()) {
        return {};
    }
    SharedStringsHandler handler(wanted);
    if (part.empty() || !zip.contains(part)) {
        throw InputError(damaged_workbook("tabelul de texte comune lipsește"));
    }
    parse_xml_part(zip, part, MAX_SHARED_STRINGS_BYTES, handler);
    return handler.take(part);
}

}  // namespace anaf::detail
