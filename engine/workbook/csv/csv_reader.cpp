// SPDX-License-Identifier: MIT
// The CSV half of read_input_workbook: RFC 4180 records, the first field of each kept. The
// first record is the header row and is passed over, as a workbook's first row is. The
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

class CsvParser {
  public:
    explicit CsvParser(bool repair) : repair_(repair) {}

    void feed(std::string_view text) {
        for (const char c : text) {
            step(c);
        }
    }

    CodeColumn finish() {
        if (in_quotes_ && quote_pending_) {
            in_quotes_ = false;  // the file ends right after a closing quote
        }
        if (in_quotes_) {
            throw InputError(damaged_workbook("ghilimele deschise la rândul " +
                                              std::to_string(record_ + 1) + " și neînchise"));
        }
        if (field_started_ || field_index_ > 0) {
            end_record();
        }
        codes_.resize(last_with_value_);
        return std::move(codes_);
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
            end_record();
            return;
        }
        if (is_delimiter(c)) {
            end_field();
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

    void append(char c) {
        field_started_ = true;
        if (record_ == 0 || field_index_ != 0) {
            value_in_record_ = true;
            return;  // only the first column of a data row is kept
        }
        if (field_.size() >= MAX_CELL_TEXT_BYTES) {
            throw InputError(TOO_LARGE);
        }
        field_ += c;
    }

    void end_field() {
        if (field_index_ == 0 && record_ > 0) {
            if (!field_.empty()) {
                value_in_record_ = true;
            }
            code_ =
                field_.empty() ? CellValue() : CellValue(repair_ ? repair_utf8(field_) : field_);
        }
        field_.clear();
        field_started_ = false;
        ++field_index_;
    }

    void end_record() {
        end_field();
        if (record_ == 0) {
            choose_delimiter();
        } else {
            if (codes_.size() >= static_cast<std::size_t>(MAX_SHEET_ROWS - 1)) {
                throw InputError(TOO_LARGE);
            }
            codes_.push_back(std::move(code_));
            if (value_in_record_) {
                last_with_value_ = codes_.size();
            }
        }
        code_ = CellValue();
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

    bool repair_;
    CodeColumn codes_;
    std::size_t last_with_value_ = 0;  // codes_ up to here end with a record holding a value
    std::size_t record_ = 0;           // records begun so far, the header being record 0
    std::size_t field_index_ = 0;
    std::string field_;
    CellValue code_;
    bool field_started_ = false, value_in_record_ = false;
    bool in_quotes_ = false, quote_pending_ = false, after_cr_ = false;
    std::array<std::size_t, 3> header_counts_{};
    char delimiter_ = 0;
};

}  // namespace

CodeColumn read_csv_codes(FilePtr file) {
    const TextFormat format = detect_text_format(file.get());
    if (std::fseek(file.get(), static_cast<long>(format.bom_bytes), SEEK_SET) != 0) {
        throw InputError(damaged_workbook("citirea fișierului a eșuat"));
    }
    TextDecoder decoder(format.encoding);
    CsvParser parser(format.needs_repair);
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

}  // namespace anaf::detail
