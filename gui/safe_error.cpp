// SPDX-License-Identifier: MIT
#include "safe_error.h"

#include <filesystem>
#include <system_error>

#include <anaf/errors.h>

namespace anaf {

namespace {

// Turns a caught failure into the text of an error box. The exception is first reduced to a Kind,
// from the library's own ErrorKind or from a file system error code, and the Kind then selects a
// fixed text, the exception's own message or the caller's fallback.
const QString MISSING_FILE_TEXT =
    QStringLiteral("Fișierul nu a fost găsit. Reîncearcă selectarea lui.");
const QString PERMISSION_TEXT = QStringLiteral(
    "Nu am permisiune să citesc/scriu fișierul. Închide fișierul dacă e deschis și încearcă din "
    "nou.");

enum class Kind { missing_file, permission, input, other };

Kind kind_of_code(const std::error_code& code) {
    // Comparing with std::errc matches by meaning, so system-specific codes work too. A path that
    // runs through a plain file gives not_a_directory and counts as missing.
    if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory) {
        return Kind::missing_file;
    }
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) {
        return Kind::permission;
    }
    return Kind::other;
}

Kind kind_of_error(const Error& e) {
    switch (e.kind()) {
        case ErrorKind::file_not_found:
            return Kind::missing_file;
        case ErrorKind::permission:
            return Kind::permission;
        case ErrorKind::input:
            return Kind::input;
        default:
            return Kind::other;
    }
}

// An exception_ptr can't be inspected directly, so it is rethrown and sorted by the catch clauses.
// The message is filled for every Error but used only for Kind::input.
Kind kind_of(std::exception_ptr failure, std::string& input_message) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        input_message = e.what();
        return kind_of_error(e);
    } catch (const std::filesystem::filesystem_error& e) {
        return kind_of_code(e.code());
    } catch (...) {
        return Kind::other;
    }
}

}  // namespace

QString safe_error_text(std::exception_ptr failure, const QString& fallback) {
    // Must precede kind_of, since rethrowing a null exception_ptr is undefined.
    if (!failure) {
        return fallback;
    }
    std::string input_message;
    switch (kind_of(failure, input_message)) {
        case Kind::missing_file:
            return MISSING_FILE_TEXT;
        case Kind::permission:
            return PERMISSION_TEXT;
        case Kind::input:
            return QString::fromStdString(input_message);
        case Kind::other:
            break;
    }
    return fallback;
}

}  // namespace anaf
