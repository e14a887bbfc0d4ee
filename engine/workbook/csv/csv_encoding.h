// SPDX-License-Identifier: MIT
// The character sets a CSV or text file comes in, and turning its bytes into UTF-8.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace anaf::detail {

// UTF-8 with or without a byte order mark; UTF-16 only with one (Excel's "Unicode text");
// any other bytes are read as Windows-1250, which Excel on a Romanian Windows saves as CSV.
enum class TextEncoding { Utf8, Utf16Le, Utf16Be, Windows1250 };

struct TextFormat {
    TextEncoding encoding = TextEncoding::Utf8;
    std::size_t bom_bytes = 0;  // bytes to pass over at the start
    // A file that announces UTF-8 with its mark but holds bytes that are not: each text
    // read from it goes through repair_utf8.
    bool needs_repair = false;
};

// Reads the whole file once and rewinds it. Throws InputError for a file that holds NUL
// bytes outside UTF-16: that is no text file, whatever its name.
TextFormat detect_text_format(std::FILE* file);

// Turns the file's bytes, chunk by chunk, into UTF-8. A UTF-16 unit or pair cut by a chunk
// boundary waits for the next chunk; an unpaired surrogate becomes U+FFFD.
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string repair_utf8(std::string_view text);

class TextDecoder {
  public:
    explicit TextDecoder(TextEncoding encoding) : encoding_(encoding) {}
    void decode(std::string_view bytes, std::string& out);
    // The end of the file: a dangling half of a UTF-16 unit or pair becomes U+FFFD.
    void finish(std::string& out);

  private:
    void decode_utf16(std::string_view bytes, std::string& out);

    TextEncoding encoding_;
    std::string carry_;  // UTF-16 bytes of an unfinished unit
    char16_t high_ = 0;  // a high surrogate waiting for its low half
};

}  // namespace anaf::detail
