// SPDX-License-Identifier: MIT
#include "workbook/xls/biff_records.h"

#include "util/utf8.h"

#include <algorithm>
#include <cstring>

namespace anaf::detail {

namespace {

// UTF-16 code units to UTF-8; a pair split over two calls, or a lone half, is dropped.
class Utf16 {
  public:
    // A high half waits in high_ for the next unit: 0xD83D then 0xDE00 append the single code
    // point U+1F600. A second high half replaces the waiting one, and an ordinary unit discards
    // it.
    void unit(unsigned u, std::string& out) {
        if (is_high_surrogate(u)) {
            high_ = u;
            return;
        }
        if (is_low_surrogate(u)) {
            if (high_ != 0) {
                append_utf8(out, from_surrogates(high_, u));
            }
            high_ = 0;
            return;
        }
        high_ = 0;
        append_utf8(out, u);
    }

  private:
    unsigned high_ = 0;
};

}  // namespace

double biff_double(std::string_view b, std::size_t at) {
    double d = 0;
    // Too few bytes give 0 rather than a read past the end; memcpy is used because the eight bytes
    // may lie at any alignment.
    if (at + 8 <= b.size()) {
        std::memcpy(&d, b.data() + at, sizeof d);
    }
    return d;
}

double biff_rk(std::uint32_t rk) {
    double v;
    // Bit 1 marks a signed 30-bit integer in the upper bits; otherwise those bits are the top of a
    // double whose low 34 bits are zero. Bit 0 asks for a division by 100. So 49383 is 12345 * 4 +
    // 3: shifted it gives 12345, and divided 123.45.
    if (rk & 2) {
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 1) ? v / 100.0 : v;
}

std::optional<BiffRecord> next_biff_record(std::string_view stream, std::size_t& pos) {
    if (pos + 4 > stream.size()) {
        return std::nullopt;
    }
    const unsigned id = le_u16(stream, pos), size = le_u16(stream, pos + 2);
    // A record cut off by the end of the stream reads as the end, with pos left where it was;
    // callers cannot tell the two apart.
    if (pos + 4 + size > stream.size()) {
        return std::nullopt;
    }
    BiffRecord r{id, stream.substr(pos + 4, size)};
    pos += 4 + size;
    return r;
}

std::string biff_string(std::string_view data, std::size_t at) {
    // A text that is cut short becomes the empty string, which SheetReader stores as an empty
    // cell.
    return BiffSegments({data}, at).plain_string().value_or(std::string());
}

BiffSegments::BiffSegments(std::vector<std::string_view> segments, std::size_t start)
    : segments_(std::move(segments)), at_(start) {}

bool BiffSegments::at_end() const {
    for (std::size_t s = segment_; s < segments_.size(); ++s) {
        // at_ applies to the current segment only; later ones count from their first byte, so
        // trailing empty segments still mean the end.
        if ((s == segment_ ? at_ : 0) < segments_[s].size()) {
            return false;
        }
    }
    return true;
}

bool BiffSegments::next_segment() {
    if (segment_ + 1 >= segments_.size()) {
        return false;
    }
    ++segment_;
    at_ = 0;
    return true;
}

std::optional<unsigned> BiffSegments::u8() {
    // A loop, because a CONTINUE record may be empty and several may follow one another.
    while (segment_ < segments_.size() && at_ >= segments_[segment_].size()) {
        if (!next_segment()) {
            return std::nullopt;
        }
    }
    if (segment_ >= segments_.size()) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(segments_[segment_][at_++]);
}

std::optional<unsigned> BiffSegments::u16() {
    // Declarators are initialised from left to right, so the low byte is read first; the two bytes
    // may come from different segments.
    const auto lo = u8(), hi = u8();
    if (!lo || !hi) {
        return std::nullopt;
    }
    return *lo | *hi << 8;
}

std::optional<std::uint32_t> BiffSegments::u32() {
    const auto lo = u16(), hi = u16();
    if (!lo || !hi) {
        return std::nullopt;
    }
    return *lo | static_cast<std::uint32_t>(*hi) << 16;
}

bool BiffSegments::skip(std::size_t bytes) {
    while (bytes > 0) {
        if (segment_ >= segments_.size()) {
            return false;
        }
        // Crosses segment ends without expecting a flag byte, unlike characters(): only character
        // data gets a new one.
        const std::size_t here =
            std::min(bytes, segments_[segment_].size() - std::min(at_, segments_[segment_].size()));
        at_ += here;
        bytes -= here;
        if (bytes > 0 && !next_segment()) {
            return false;
        }
    }
    return true;
}

bool BiffSegments::characters(std::size_t count, bool wide, std::string& out) {
    // Lives across segments, so a surrogate pair split between two records is still joined.
    Utf16 utf16;
    while (count > 0) {
        if (segment_ >= segments_.size()) {
            return false;
        }
        std::string_view seg = segments_[segment_];
        if (at_ >= seg.size()) {
            // The characters run on into the next record, after a new flag byte.
            if (!next_segment() || segments_[segment_].empty()) {
                return false;
            }
            // The width may change here: a text begun with one byte per character can go on with
            // two.
            wide = static_cast<std::uint8_t>(segments_[segment_][at_++]) & 0x01;
            continue;
        }
        if (wide) {
            // A two-byte character has to lie within one segment; half of one at the end fails the
            // whole string.
            if (at_ + 2 > seg.size()) {
                return false;
            }
            utf16.unit(le_u16(seg, at_), out);
            at_ += 2;
        } else {
            append_utf8(out, static_cast<std::uint8_t>(seg[at_++]));
        }
        --count;
    }
    return true;
}

std::optional<std::string> BiffSegments::plain_string() {
    const auto count = u16();
    const auto flags = u8();
    std::string out;
    // Only the width bit of the flags matters here; formatting runs and extensions are handled in
    // unicode_string().
    if (!count || !flags || !characters(*count, *flags & 0x01, out)) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> BiffSegments::unicode_string() {
    const auto count = u16();
    const auto flags = u8();
    if (!count || !flags) {
        return std::nullopt;
    }
    unsigned runs = 0;
    std::uint32_t extension = 0;
    // Both sizes stand before the characters, but the data they measure stands after them.
    if (*flags & 0x08) {
        const auto r = u16();
        if (!r) {
            return std::nullopt;
        }
        runs = *r;
    }
    if (*flags & 0x04) {
        const auto e = u32();
        if (!e) {
            return std::nullopt;
        }
        extension = *e;
    }
    std::string out;
    // The trailing data is skipped so that the next string starts at the right byte: two runs of
    // four bytes and an extension of 10 make 18 bytes.
    if (!characters(*count, *flags & 0x01, out) || !skip(4u * runs) || !skip(extension)) {
        return std::nullopt;
    }
    return out;
}

}  // namespace anaf::detail
