// SPDX-License-Identifier: MIT
#include "workbook/column_choice.h"

#include <anaf/cif.h>
#include <anaf/errors.h>
#include <anaf_front/texts.h>

#include "util/utf8.h"

namespace anaf::detail {

namespace {

// The letter a Romanian diacritic (either form of ș and ț) stands on, in lower case; other
// letters in lower case; anything else unchanged.
char32_t base_letter(char32_t c) {
    switch (c) {
        case U'ă':
        case U'Ă':
        case U'â':
        case U'Â':
            return U'a';
        case U'î':
        case U'Î':
            return U'i';
        case U'ș':
        case U'Ș':
        case U'ş':
        case U'Ş':
            return U's';
        case U'ț':
        case U'Ț':
        case U'ţ':
        case U'Ţ':
            return U't';
        default:
            break;
    }
    // Only A to Z are lowered here, so an accented letter outside the cases above, such as É,
    // keeps its case and matches only that same form.
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

std::optional<std::size_t> matching_header(const std::vector<CellValue>& header,
                                           std::string_view name) {
    const std::string wanted = folded_header(name);
    // A name that folds to nothing skips the loop; otherwise it would match the first header cell
    // that also folds to nothing.
    for (std::size_t c = 0; c < header.size() && !wanted.empty(); ++c) {
        if (folded_header(text_form(header[c])) == wanted) {
            return c;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string folded_header(std::string_view text) {
    text = trim_unicode(text);
    std::string out;
    // decode_utf8 moves i past the character it reads, which is why the loop has no step of its
    // own.
    for (std::size_t i = 0; i < text.size();) {
        append_utf8(out, base_letter(decode_utf8(text, i)));
    }
    return out;
}

std::optional<std::size_t> column_of_letters(std::string_view text) {
    constexpr std::size_t LAST_COLUMN = 16'384;
    text = trim_unicode(text);
    // Three letters are enough for the last column and keep n at 18,278 or less, so the sum below
    // cannot overflow.
    if (text.empty() || text.size() > 3) {
        return std::nullopt;
    }
    std::size_t n = 0;
    for (const char c : text) {
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper < 'A' || upper > 'Z') {
            return std::nullopt;
        }
        // Base 26 with digits 1 to 26 and no zero: "AB" gives 1 * 26 + 2 = 28, which is index 27.
        n = n * 26 + static_cast<std::size_t>(upper - 'A' + 1);
    }
    // "XFD" gives exactly 16,384 and so index 16,383; "XFE" is one too many. The text is not
    // empty, so n is at least 1 and n - 1 cannot wrap.
    return n <= LAST_COLUMN ? std::optional(n - 1) : std::nullopt;
}

std::string letters_of_column(std::size_t column) {
    std::string letters;
    // Takes the last letter first. The 1 comes off before each division because there is no zero
    // digit: column 27 starts at n = 28, gives B, then n = 1 gives A; column 25 gives Z and stops.
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return letters;
}

std::optional<std::size_t> named_column(const std::vector<CellValue>& header,
                                        std::string_view name) {
    // A header such as "TVA" also spells a valid column, index 14,092, so the letters are tried
    // only once no header matches.
    if (auto by_header = matching_header(header, name)) {
        return by_header;
    }
    return column_of_letters(name);
}

std::optional<std::size_t> code_column(const std::vector<CellValue>& header,
                                       std::string_view name) {
    // Only a truly empty name means column A; one made of spaces goes on to named_column and finds
    // nothing.
    return name.empty() ? std::optional<std::size_t>(0) : named_column(header, name);
}

void no_such_column(std::string_view name) {
    throw LayoutError("Coloana " + in_quotes(trim_unicode(name)) + " nu există în fișier.");
}

std::string in_quotes(std::string_view name) {
    return "«" + std::string(name) + "»";
}

}  // namespace anaf::detail
