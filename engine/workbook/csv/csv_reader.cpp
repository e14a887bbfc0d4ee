// SPDX-License-Identifier: MIT
// The CSV half of read_input_workbook: RFC 4180 records, the first field of each kept (or the
// fields a chooser picks from the header). The first record is the header row and is no data
// row, as a workbook's first row is. The
// delimiter is the one of `,` `;` and tab that the header holds most often outside quotes;
// a header without any leaves it to the first one met later. Records that hold no value at
// the end of the file are no data rows, as blank rows below a worksheet's last value.
#include <array>
#include <string>

#include <anaf/errors.h>

#include "workbook/csv/csv_encoding.h"
#include "workbook/sheet_readers.h"
#include "workbook/xlsx/xlsx_shared_strings.h"

namespace anaf::detail {

namespace {

constexpr std::size_t CHUNK_BYTES = 64 * 1024;
constexpr std::array<char, 3> DELIMITERS = {';', '\t', ','};  // ties go to the first

bool is_candidate(char c) {
    return c == ';' || c == '\t' || c == ',';
}

// Keeps the fields a chooser picks from the header (or only the first one), `width` cells
// per data row.
class CsvParser {
  public:
    CsvParser(bool repair, const ColumnChooser* choose) : repair_(repair), choose_(choose) {}

    void feed(std::string_view text) {
        for (const char c : text) {
            step(c);
        }
    }

    SheetColumns finish() {
        if (in_quotes_ && quote_pending_) {
            in_quotes_ = false;  // the file ends right after a closing quote
        }
        if (in_quotes_) {
            throw InputError(damaged_workbook("ghilimele deschise la rândul " +
                                              std::to_string(record_ + 1) + " și neînchise"));
        }
        if (field_started_ || field_index_ > 0) {
            end_record('\n');
        }
        if (record_ == 0) {
            plan_columns();  // a file without any line end: the header alone
        }
        out_.cells.resize(last_with_value_);
        return std::move(out_);
    }

  private:
    void step(char c) {
        if (after_cr_) {
            after_cr_ = false;
            if (c == '\n') {
                return;  // CR LF is one line end
            }
        }
        if (in_quotes_) {
            if (quote_pending_) {
                quote_pending_ = false;
                if (c == '"') {
                    append('"');
                    return;
                }
                in_quotes_ = false;  // the closing quote; c is read as outside quotes
            } else {
                if (c == '"') {
                    quote_pending_ = true;
                } else {
                    append(c);
                }
                return;
            }
        }
        if (c == '"' && !field_started_) {
            in_quotes_ = true;
            field_started_ = true;
            return;
        }
        if (c == '\r' || c == '\n') {
            after_cr_ = c == '\r';
            end_record(c);
            return;
        }
        if (is_delimiter(c)) {
            end_field(c);
            return;
        }
        append(c);
    }

    // The header counts the candidates; later records split on the delimiter chosen.
    bool is_delimiter(char c) {
        if (record_ == 0) {
            if (is_candidate(c)) {
                ++header_counts_[index_of(c)];
            }
            return is_candidate(c);
        }
        if (delimiter_ == 0 && is_candidate(c)) {
            delimiter_ = c;
        }
        return c == delimiter_;
    }

    static std::size_t index_of(char c) {
        for (std::size_t i = 0; i < DELIMITERS.size(); ++i) {
            if (DELIMITERS[i] == c) {
                return i;
            }
        }
        return 0;
    }

    long slot_of_field() const {
        return field_index_ < slot_of_field_.size() ? slot_of_field_[field_index_] : -1;
    }

    void append(char c) {
        field_started_ = true;
        if (record_ == 0 ? choose_ == nullptr : slot_of_field() < 0) {
            value_in_record_ = true;
            return;  // a field nobody asked for
        }
        if (field_.size() >= MAX_CELL_TEXT_BYTES) {
            throw InputError(TOO_LARGE);
        }
        field_ += c;
    }

    CellValue field_value() const {
        return field_.empty() ? CellValue() : CellValue(repair_ ? repair_utf8(field_) : field_);
    }

    void end_field(char ended_by) {
        if (record_ == 0) {
            if (choose_ != nullptr) {
                header_parts_.emplace_back(field_value(), ended_by);
            }
        } else if (const long slot = slot_of_field(); slot >= 0) {
            if (!field_.empty()) {
                value_in_record_ = true;
            }
            row_[static_cast<std::size_t>(slot)] = field_value();
        }
        field_.clear();
        field_started_ = false;
        ++field_index_;
    }

    void end_record(char ended_by) {
        end_field(ended_by);
        if (record_ == 0) {
            choose_delimiter();
            plan_columns();
        } else {
            if (out_.row_count() >= static_cast<std::size_t>(MAX_SHEET_ROWS - 1)) {
                throw InputError(TOO_LARGE);
            }
            for (CellValue& cell : row_) {
                out_.cells.push_back(std::move(cell));
                cell = CellValue();
            }
            if (value_in_record_) {
                last_with_value_ = out_.cells.size();
            }
        }
        value_in_record_ = false;
        field_index_ = 0;
        ++record_;
    }

    void choose_delimiter() {
        std::size_t best = 0;
        for (std::size_t i = 1; i < DELIMITERS.size(); ++i) {
            if (header_counts_[i] > header_counts_[best]) {
                best = i;
            }
        }
        if (header_counts_[best] > 0) {
            delimiter_ = DELIMITERS[best];
        }
    }

    // The header was split on every candidate; the pieces between other candidates than the
    // delimiter chosen are one field again.
    void join_header() {
        std::string joined;
        bool open = false;
        for (const auto& [part, ended_by] : header_parts_) {
            joined += text_form(part);
            open = true;
            if (ended_by == delimiter_ || ended_by == '\r' || ended_by == '\n') {
                out_.header.push_back(joined.empty() ? CellValue() : CellValue(joined));
                joined.clear();
                open = false;
            } else {
                joined += ended_by;
            }
        }
        if (open) {
            out_.header.push_back(joined.empty() ? CellValue() : CellValue(joined));
        }
        header_parts_.clear();
    }

    void plan_columns() {
        std::vector<std::optional<std::size_t>> chosen{0};
        if (choose_ != nullptr) {
            join_header();
            chosen = (*choose_)(out_.header);
        }
        out_.width = chosen.size();
        for (std::size_t slot = 0; slot < chosen.size(); ++slot) {
            out_.present.push_back(chosen[slot].has_value());
            if (chosen[slot]) {
                if (slot_of_field_.size() <= *chosen[slot]) {
                    slot_of_field_.resize(*chosen[slot] + 1, -1);
                }
                slot_of_field_[*chosen[slot]] = static_cast<long>(slot);
            }
        }
        row_.assign(out_.width, CellValue());
    }

    bool repair_;
    const ColumnChooser* choose_;
    SheetColumns out_;
    std::vector<std::pair<CellValue, char>> header_parts_;  // a field and the character after it
    std::vector<long> slot_of_field_;  // field index -> slot in a row, -1 for fields not kept
    std::vector<CellValue> row_;
    std::size_t last_with_value_ = 0;  // cells up to here end with a record holding a value
    std::size_t record_ = 0;           // records begun so far, the header being record 0
    std::size_t field_index_ = 0;
    std::string field_;
    bool field_started_ = false, value_in_record_ = false;
    bool in_quotes_ = false, quote_pending_ = false, after_cr_ = false;
    std::array<std::size_t, 3> header_counts_{};
    char delimiter_ = 0;
};

SheetColumns read_csv(FilePtr file, const ColumnChooser* choose) {
    const TextFormat format = detect_text_format(file.get());
    if (std::fseek(file.get(), static_cast<long>(format.bom_bytes), SEEK_SET) != 0) {
        throw InputError(damaged_workbook("citirea fișierului a eșuat"));
    }
    TextDecoder decoder(format.encoding);
    CsvParser parser(format.needs_repair, choose);
    std::string bytes(CHUNK_BYTES, '\0');
    std::string text;
    for (;;) {
        const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), file.get());
        text.clear();
        if (n == 0) {
            decoder.finish(text);
            parser.feed(text);
            break;
        }
        decoder.decode(std::string_view(bytes.data(), n), text);
        parser.feed(text);
    }
    if (std::ferror(file.get())) {
        throw InputError(damaged_workbook("citirea fișierului a eșuat"));
    }
    return parser.finish();
}

}  // namespace

SheetColumns read_csv_columns(FilePtr file, const ColumnChooser& choose) {
    return read_csv(std::move(file), &choose);
}

}  // namespace anaf::detail
