// SPDX-License-Identifier: MIT
#include "workbook/csv/csv_encoding.h"

#include <array>
#include <cstring>

#include <anaf/errors.h>

#include "util/utf8.h"
#include "workbook/sheet_readers.h"

namespace anaf::detail {

namespace {

// detect_text_format keeps a buffer of this size on the stack.
constexpr std::size_t CHUNK_BYTES = 64 * 1024;

// Windows-1250 from 0x80 up; the five unassigned bytes give U+FFFD.
constexpr std::array<char16_t, 128> WINDOWS_1250 = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// Checks UTF-8 as it streams past, sequences cut by chunk boundaries included: no overlong
// forms, no surrogates, nothing beyond U+10FFFF.
class Utf8Check {
  public:
    // The first bad byte settles the verdict, and later chunks are then passed over.
    void feed(const unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n && valid_; ++i) {
            step(p[i]);
        }
    }
    // Ask only after the last chunk: a sequence still waiting for bytes counts as invalid, which
    // is right only at the end of the file.
    bool valid() const { return valid_ && pending_ == 0; }

  private:
    void step(unsigned char b) {
        if (pending_ > 0) {
            if (b < low_ || b > high_) {
                valid_ = false;
                return;
            }
            // The narrowed range binds only the byte right after the lead; further continuation
            // bytes may be anything from 0x80 to 0xBF. After 0xE0, for example, 0x80 is refused in
            // second place but accepted in third.
            low_ = 0x80;
            high_ = 0xBF;
            --pending_;
            return;
        }
        if (b < 0x80) {
            return;
        }
        low_ = 0x80;
        high_ = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            pending_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            pending_ = 2;
            if (b == 0xE0) {
                low_ = 0xA0;  // overlong
            }
            if (b == 0xED) {
                high_ = 0x9F;  // surrogates
            }
        } else if (b >= 0xF0 && b <= 0xF4) {
            pending_ = 3;
            if (b == 0xF0) {
                low_ = 0x90;  // overlong
            }
            if (b == 0xF4) {
                high_ = 0x8F;  // beyond U+10FFFF
            }
        } else {
            // Lands here for a continuation byte without a lead, for 0xC0 and 0xC1, which could
            // only begin overlong forms, and for 0xF5 and above.
            valid_ = false;
        }
    }

    bool valid_ = true;
    int pending_ = 0;
    unsigned char low_ = 0x80, high_ = 0xBF;
};

TextFormat from_bom(const unsigned char* head, std::size_t n) {
    if (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        return {TextEncoding::Utf8, 3};
    }
    if (n >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
        return {TextEncoding::Utf16Le, 2};
    }
    if (n >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
        return {TextEncoding::Utf16Be, 2};
    }
    // No mark: UTF-8 is only an assumption here, which detect_text_format tests against the bytes.
    return {TextEncoding::Utf8, 0};
}

}  // namespace

TextFormat detect_text_format(std::FILE* file) {
    unsigned char buffer[CHUNK_BYTES];
    std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    TextFormat format = from_bom(buffer, n);
    // UTF-16 leaves before the scan, since its plain Latin letters contain zero bytes that would
    // be taken for NULs. The rewind goes back to the mark itself, so the caller has to pass over
    // bom_bytes.
    if (format.encoding != TextEncoding::Utf8) {
        std::rewind(file);
        return format;
    }
    Utf8Check check;
    bool has_nul = false;
    std::size_t skip = format.bom_bytes;
    // Runs to the end even once the UTF-8 check has failed, because a NUL further on must still
    // reject the file. An empty file skips the loop and stays UTF-8.
    while (n > 0) {
        has_nul = has_nul || std::memchr(buffer + skip, 0, n - skip) != nullptr;
        check.feed(buffer + skip, n - skip);
        // The mark stands only at the start of the first chunk.
        skip = 0;
        n = std::fread(buffer, 1, sizeof buffer, file);
    }
    // Has to come before the rewind, which clears the stream's error flag.
    if (std::ferror(file)) {
        throw InputError(damaged_workbook("citirea fișierului a eșuat"));
    }
    std::rewind(file);
    // Comes before the fallback below, as Windows-1250 gives a character for every byte and would
    // let binary data through.
    if (has_nul) {
        throw InputError(NOT_A_TEXT_TABLE);
    }
    if (!check.valid()) {
        // A lone 0xBA before an ASCII letter is invalid UTF-8, so an unmarked file holding it is
        // read as Windows-1250, where that byte is ş. A marked file keeps its declared encoding
        // and loses only the broken sequences.
        if (format.bom_bytes == 0) {
            format.encoding = TextEncoding::Windows1250;
        } else {
            format.needs_repair = true;
        }
    }
    return format;
}

std::string repair_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = decode_utf8(text, i);
        // A U+FFFD that was already in the text takes this branch too and comes out unchanged.
        if (cp == REPLACEMENT_CHAR) {
            append_utf8(out, REPLACEMENT_CHAR);
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

// Appends to out without clearing it; the caller empties it between chunks.
void TextDecoder::decode(std::string_view bytes, std::string& out) {
    switch (encoding_) {
        case TextEncoding::Utf8:
            // Passed on unchecked, so a character may be split between two calls; its bytes meet
            // again in the parser's field, and repair_utf8 sees only whole fields.
            out.append(bytes);
            return;
        case TextEncoding::Windows1250:
            for (const char c : bytes) {
                const auto b = static_cast<unsigned char>(c);
                if (b < 0x80) {
                    out += c;
                } else {
                    // The table starts at 0x80: byte 0xE3 reads entry 0x63, which is U+0103, ă.
                    append_utf8(out, WINDOWS_1250[b - 0x80]);
                }
            }
            return;
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be:
            decode_utf16(bytes, out);
            return;
    }
}

void TextDecoder::decode_utf16(std::string_view bytes, std::string& out) {
    // The byte left over from the last chunk stands first, so the pairs stay aligned across the
    // boundary.
    carry_.append(bytes);
    const bool little = encoding_ == TextEncoding::Utf16Le;
    std::size_t i = 0;
    for (; i + 1 < carry_.size(); i += 2) {
        // The bytes 19 02 make 0x0219, ș, in little-endian order and 0x1902 in big-endian.
        const auto b0 = static_cast<unsigned char>(carry_[i]);
        const auto b1 = static_cast<unsigned char>(carry_[i + 1]);
        const char16_t unit =
            little ? static_cast<char16_t>(b0 | b1 << 8) : static_cast<char16_t>(b1 | b0 << 8);
        if (high_ != 0) {
            if (is_low_surrogate(unit)) {
                append_utf8(out, from_surrogates(high_, unit));
                high_ = 0;
                continue;
            }
            // The waiting half had no partner. The current unit is not used up by this and is
            // judged on its own below, where it may itself be a new high half.
            append_utf8(out, REPLACEMENT_CHAR);
            high_ = 0;
        }
        if (is_high_surrogate(unit)) {
            high_ = unit;
        } else if (is_low_surrogate(unit)) {
            append_utf8(out, REPLACEMENT_CHAR);
        } else {
            append_utf8(out, unit);
        }
    }
    // Leaves one byte at most, the first half of a unit.
    carry_.erase(0, i);
}

void TextDecoder::finish(std::string& out) {
    // A waiting high half and an odd byte together still give a single U+FFFD.
    if (high_ != 0 || !carry_.empty()) {
        append_utf8(out, REPLACEMENT_CHAR);
    }
    high_ = 0;
    carry_.clear();
}

}  // namespace anaf::detail
