// SPDX-License-Identifier: MIT
// The failures the engine raises. Nothing here throws but std::bad_alloc.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace anaf {

// What went wrong, as a kind the code can switch on. Each kind has one short name
// (kind_name) that shows in "EROARE_FINALA: <kind>: <message>" statuses and in the console's
// "Eroare: <kind>: <message>" line.
enum class ErrorKind {
    other,            // "Error": a failure of no more precise kind
    input,            // "InputError": the message is written for the user
    file_not_found,   // "FileNotFoundError"
    permission,       // "PermissionError"
    os,               // "OSError": the file system failed otherwise
    workbook,         // "WorkbookError": the workbook could not be written
    http,             // "HTTPError": the service answered 400-599
    connect_timeout,  // "ConnectTimeout"
    read_timeout,     // "ReadTimeout"
    connection,       // "ConnectionError"
    request,          // "RequestError": the HTTP client failed otherwise
    reply_too_large,  // "ReplyTooLarge": a reply body longer than the client takes
    invalid_url,      // "InvalidURL"
    invalid_schema,   // "InvalidSchema": a plain http:// URL to a host that is not loopback
    json_decode,      // "JSONDecodeError"
    reply_shape,      // "TypeError": a reply that is JSON of the wrong shape
    value,            // "ValueError": an argument out of its range
    runtime,          // "RuntimeError": a state the code should never reach
    end_of_input,     // "EOFError": standard input ended before an answer
    store,            // "StoreError": the answer store could not be used
};

constexpr std::string_view kind_name(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::input:
            return "InputError";
        case ErrorKind::file_not_found:
            return "FileNotFoundError";
        case ErrorKind::permission:
            return "PermissionError";
        case ErrorKind::os:
            return "OSError";
        case ErrorKind::workbook:
            return "WorkbookError";
        case ErrorKind::http:
            return "HTTPError";
        case ErrorKind::connect_timeout:
            return "ConnectTimeout";
        case ErrorKind::read_timeout:
            return "ReadTimeout";
        case ErrorKind::connection:
            return "ConnectionError";
        case ErrorKind::request:
            return "RequestError";
        case ErrorKind::reply_too_large:
            return "ReplyTooLarge";
        case ErrorKind::invalid_url:
            return "InvalidURL";
        case ErrorKind::invalid_schema:
            return "InvalidSchema";
        case ErrorKind::json_decode:
            return "JSONDecodeError";
        case ErrorKind::reply_shape:
            return "TypeError";
        case ErrorKind::value:
            return "ValueError";
        case ErrorKind::runtime:
            return "RuntimeError";
        case ErrorKind::end_of_input:
            return "EOFError";
        case ErrorKind::store:
            return "StoreError";
        case ErrorKind::other:
            break;
    }
    return "Error";
}

// Every failure the engine raises has a kind and a message, and is thrown as the class of its
// kind below (Error itself for ErrorKind::other): callers catch a class, or Error and switch
// on kind(); a class carries what its kind knows beyond the message (an HTTP status, SQLite's
// code).
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : Error(ErrorKind::other, message) {}
    ErrorKind kind() const noexcept { return kind_; }
    std::string_view kind_name() const noexcept { return anaf::kind_name(kind_); }

  protected:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

  private:
    ErrorKind kind_;
};

// A failure whose message is written for the user and shown unchanged.
class InputError : public Error {
  public:
    explicit InputError(const std::string& message) : Error(ErrorKind::input, message) {}
};

// A sheet or a column the user named that the file does not have: the run is refused before
// anything is asked.
class LayoutError : public InputError {
  public:
    explicit LayoutError(const std::string& message) : InputError(message) {}
};

// A ledger's date column that the file does not have, or that holds no date at all.
class DateColumnError : public LayoutError {
  public:
    explicit DateColumnError(const std::string& message) : LayoutError(message) {}
};

// The path names no file, or its folder does not exist.
class FileNotFoundError : public Error {
  public:
    explicit FileNotFoundError(const std::string& message)
        : Error(ErrorKind::file_not_found, message) {}
};

// The system may not read or write the file (or another program holds it locked).
class PermissionError : public Error {
  public:
    explicit PermissionError(const std::string& message) : Error(ErrorKind::permission, message) {}
};

// The service answered with status 400-599.
class HttpError : public Error {
  public:
    HttpError(int status, const std::string& message)
        : Error(ErrorKind::http, message), status_(status) {}
    int status() const noexcept { return status_; }

  private:
    int status_;
};

// No byte arrived within the read time-out (ErrorKind::read_timeout), or the connection could
// not be made in time (ErrorKind::connect_timeout).
class TimeoutError : public Error {
  public:
    TimeoutError(ErrorKind kind, const std::string& message) : Error(kind, message) {}
};

// The connection could not be made or broke (refused, unresolved, TLS failure, reset).
class ConnectionError : public Error {
  public:
    explicit ConnectionError(const std::string& message) : Error(ErrorKind::connection, message) {}
};

// The server's certificate could not be verified. No outage: asking again cannot mend it,
// so the client does not retry it. detail() says why, in the user's words when known.
class CertificateError : public ConnectionError {
  public:
    CertificateError(const std::string& message, std::string detail)
        : ConnectionError(message), detail_(std::move(detail)) {}
    const std::string& detail() const noexcept { return detail_; }

  private:
    std::string detail_;
};

// The HTTP client failed otherwise (it could not start, or the request could not be sent).
class RequestError : public Error {
  public:
    explicit RequestError(const std::string& message) : Error(ErrorKind::request, message) {}
};

// The service's address is not a URL.
class InvalidUrlError : public Error {
  public:
    explicit InvalidUrlError(const std::string& message) : Error(ErrorKind::invalid_url, message) {}
};

// A plain http:// address of a host that is not this machine.
class InvalidSchemaError : public Error {
  public:
    explicit InvalidSchemaError(const std::string& message)
        : Error(ErrorKind::invalid_schema, message) {}
};

// A reply body longer than the client takes (counted as it arrives, decompressed).
class ReplyTooLargeError : public Error {
  public:
    explicit ReplyTooLargeError(const std::string& message)
        : Error(ErrorKind::reply_too_large, message) {}
};

// A reply body that is not JSON text.
class JsonDecodeError : public Error {
  public:
    explicit JsonDecodeError(const std::string& message) : Error(ErrorKind::json_decode, message) {}
};

// A reply that is JSON but not of the shape the service promises (not an object, or a
// `found`/`notFound` that is no list). It ends the whole check.
class ReplyShapeError : public Error {
  public:
    explicit ReplyShapeError(const std::string& message) : Error(ErrorKind::reply_shape, message) {}
};

// The file system failed otherwise (a full disk, a failed rename).
class OsError : public Error {
  public:
    explicit OsError(const std::string& message) : Error(ErrorKind::os, message) {}
};

// The workbook could not be written (too many rows or columns, a failed compression).
class WorkbookError : public Error {
  public:
    explicit WorkbookError(const std::string& message) : Error(ErrorKind::workbook, message) {}
};

// An argument out of its range.
class ValueError : public Error {
  public:
    explicit ValueError(const std::string& message) : Error(ErrorKind::value, message) {}
};

// A state the code should never reach.
class RuntimeError : public Error {
  public:
    explicit RuntimeError(const std::string& message) : Error(ErrorKind::runtime, message) {}
};

// Standard input ended before an answer.
class EndOfInputError : public Error {
  public:
    explicit EndOfInputError(const std::string& message)
        : Error(ErrorKind::end_of_input, message) {}
};

// The answer store could not be used. A check never fails with it (the store's trouble
// becomes RunReport::note); the store's own callers see it.
// Its message is the cause in Romanian words, for the user.
class StoreError : public Error {
  public:
    enum class Stage { open, use };
    StoreError(const std::string& message, int sqlite_code, Stage stage = Stage::use)
        : Error(ErrorKind::store, message), sqlite_code_(sqlite_code), stage_(stage) {}
    // SQLite's primary result code (SQLITE_FULL, SQLITE_CORRUPT, ...), 0 for our own.
    int sqlite_code() const noexcept { return sqlite_code_; }
    // The file is no database, or a damaged one.
    bool damaged() const noexcept;
    // The file could not be opened at all (rather than read or written once open).
    bool at_open() const noexcept { return stage_ == Stage::open; }

  private:
    int sqlite_code_;
    Stage stage_;
};

}  // namespace anaf
