// SPDX-License-Identifier: MIT
#include "store/sqlite_db.h"

#include <sqlite3.h>

#include "util/system_error_text.h"

namespace anaf {

// Wraps a SQLite connection, its prepared statements and its transactions in objects that release
// them when destroyed, and turns failed calls into StoreError with a Romanian cause. A failing
// code goes through check to throw_store_error, which reads the cause off the connection; opening,
// stepping and rolling back handle their codes themselves. The extended code picks the words, but
// the exception keeps only its low byte, the primary code. Statements and transactions work on the
// connection of a Database, so they must end before it does.
bool StoreError::damaged() const noexcept {
    return sqlite_code_ == SQLITE_CORRUPT || sqlite_code_ == SQLITE_NOTADB;
}

namespace {

// The disk's own cause when SQLite names one, else `fallback`.
std::string with_system_cause(int system_errno, const char* fallback) {
#ifdef _WIN32
    // SQLite keeps Windows' own error there, not an errno.
    if (system_errno != 0) {
        // system_error_text expects an errno, so 112 becomes ENOSPC here. Zero is kept out: the
        // mapping would make it EIO and hide the fallback.
        system_errno = errno_of_windows_error(static_cast<unsigned long>(system_errno));
    }
#endif
    return system_errno != 0 ? system_error_text(system_errno) : fallback;
}

}  // namespace

std::string sqlite_cause(int code, int system_errno) {
    // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266 = 256 + 10
    // and lands on SQLITE_IOERR, 10.
    switch (code & 0xff) {
        case SQLITE_READONLY:
            return "fișierul este doar pentru citire";
        case SQLITE_FULL:
            return "discul este plin";
        case SQLITE_CORRUPT:
            return "fișierul este deteriorat";
        case SQLITE_NOTADB:
            return "fișierul nu este un istoric al programului (nu este o bază de date)";
        case SQLITE_CANTOPEN:
            return with_system_cause(system_errno, "fișierul nu poate fi deschis");
        case SQLITE_IOERR:
            return with_system_cause(system_errno, "citirea sau scrierea pe disc a eșuat");
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return "nu există permisiunea";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_PROTOCOL:
            return "fișierul este folosit de alt program și nu s-a eliberat la timp";
        case SQLITE_NOMEM:
            return "memoria nu ajunge";
        case SQLITE_NOLFS:
        case SQLITE_TOOBIG:
            return "fișierul a ajuns prea mare";
        default:
            return std::string("eroare internă a bazei de date (SQLite: ") + sqlite3_errstr(code) +
                   ")";
    }
}

void throw_store_error(sqlite3* db, int code) {
    // With a connection, its latest error replaces `code`, so no unrelated call may run on it
    // between the failure and this line.
    const int extended = db ? sqlite3_extended_errcode(db) : code;
    throw StoreError(sqlite_cause(extended, db ? sqlite3_system_errno(db) : 0), code & 0xff);
}

namespace {

void check(sqlite3* db, int code) {
    if (code != SQLITE_OK) {
        throw_store_error(db, code);
    }
}

}  // namespace

// --- Database ---------------------------------------------------------------------------

Database::Database(const std::filesystem::path& file) {
    const std::u8string utf8 = file.u8string();  // SQLite takes UTF-8 names on every system
    const std::string name(utf8.begin(), utf8.end());
    // NOMUTEX leaves the connection without a lock of its own, so two threads must not use a
    // Database and its statements at once.
    const int code = sqlite3_open_v2(
        name.c_str(), &db_,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    if (code != SQLITE_OK) {
        // Windows refuses a folder at the path as it refuses a file it may not open.
        std::error_code ec;
        // Built before the close, since the system error is read from the connection; db_ is null
        // when SQLite could not allocate one.
        const std::string message = std::filesystem::is_directory(file, ec)
                                        ? system_error_text(EISDIR)
                                        : sqlite_cause(code, db_ ? sqlite3_system_errno(db_) : 0);
        // The destructor does not run for a constructor that throws, so the connection is released
        // here.
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError(message, code & 0xff, StoreError::Stage::open);
    }
}

Database::~Database() {
    // SQLite refuses to close a connection with unfinalized statements, so each Statement must be
    // gone by now.
    sqlite3_close(db_);
}

void Database::exec(std::string_view sql) {
    // The copy supplies the terminating zero that sqlite3_exec needs and a view may lack.
    const std::string text(sql);
    check(db_, sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr));
}

std::int64_t Database::last_insert_id() const {
    return sqlite3_last_insert_rowid(db_);
}

void Database::set_busy_timeout(int milliseconds) {
    check(db_, sqlite3_busy_timeout(db_, milliseconds));
}

// --- Statement --------------------------------------------------------------------------

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    // Only the first statement in `sql` is compiled; with no tail pointer, text after it goes
    // unnoticed.
    check(db_, sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr));
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
    // SQLite refuses to bind while a statement is between step() and reset(), and that refusal
    // throws here.
    check(db_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer need
    // not last until step().
    check(db_, sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
    check(db_, sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
    check(db_, sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    // The view is spelled out because a std::string converts equally well to string_view and to
    // optional<std::string>, which would make the call ambiguous.
    return text ? bind(index, std::string_view{*text}) : bind(index, std::nullopt);
}

bool Statement::step() {
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    // Rewinds the failed statement so that it can run again; its bindings stay. The reset reports
    // the same error, so throw_store_error still finds it on the connection.
    sqlite3_reset(stmt_);
    throw_store_error(db_, code);
}

void Statement::run() {
    while (step()) {
    }
    // Bindings go too, so every parameter must be bound again before the next run; an unbound one
    // counts as NULL.
    reset();
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const {
    // Columns count from 0, unlike parameters.
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::optional<std::int64_t> Statement::optional_int64(int column) const {
    // Asked first, because SQLite reads a NULL column as the integer 0.
    if (is_null(column)) {
        return std::nullopt;
    }
    return int64(column);
}

std::string_view Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The size is taken after the text, since fetching the text may convert the value and change
    // its length in bytes.
    const int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
}

std::string_view Statement::blob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    // NULL and a zero-length blob both come out as an empty view; is_null tells them apart.
    return data ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
}

// --- Transaction ------------------------------------------------------------------------

Transaction::Transaction(Database& db, Mode mode) : db_(db) {
    // If this throws, the destructor does not run, so no ROLLBACK follows a transaction that never
    // began.
    db_.exec(mode == Mode::write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
    if (open_) {
        // Calls SQLite directly and ignores the result: Database::exec could throw out of a
        // destructor, and SQLite may already have rolled back by itself.
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    // Reached only when COMMIT succeeded; after a failed one open_ stays true and the destructor
    // rolls back.
    open_ = false;
}

}  // namespace anaf
