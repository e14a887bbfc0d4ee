// SPDX-License-Identifier: MIT
// The legacy .xls half of read_input_workbook: the "Workbook" stream is taken out of the
// compound file and its BIFF8 records are read by our own code. FreeXL is not used: 1.0.6
// crashes on slightly damaged files (out-of-bounds writes for a cell outside the declared
// sheet size), reads true/false and error cells as the numbers 1 and 0, and skips formulas.
#include <fstream>
#include <iterator>
#include <string>

#include <anaf/errors.h>

#include "workbook/sheet_readers.h"
#include "workbook/xls/biff_reader.h"
#include "workbook/xls/compound_file.h"

namespace anaf::detail {

namespace {

// A BIFF8 workbook stream of a few hundred megabytes is already far past what Excel 97-2003
// could save; the whole file is held in memory while it is read.
constexpr std::uintmax_t MAX_XLS_BYTES = 512ull << 20;

std::string file_bytes(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > MAX_XLS_BYTES) {
        throw InputError(TOO_LARGE);
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

CodeColumn read_xls_codes(const std::filesystem::path& path) {
    const std::string file = file_bytes(path);
    auto stream = compound_stream(file, "Workbook");
    if (!stream) {
        stream = compound_stream(file, "Book");
    }
    if (stream) {
        return read_biff_codes(*stream);
    }
    // A password-protected .xlsx is a compound file too, with an "EncryptedPackage".
    if (compound_stream(file, "EncryptedPackage")) {
        throw InputError("Fișierul Excel este protejat cu parolă și nu poate fi citit.");
    }
    if (!compound_file_readable(file)) {
        throw InputError(DAMAGED_WORKBOOK);
    }
    throw InputError(NOT_A_WORKBOOK);  // a compound file of another kind (.doc, .msg)
}

}  // namespace anaf::detail
