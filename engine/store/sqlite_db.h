// SPDX-License-Identifier: MIT
// A thin RAII layer over SQLite's C API: a connection, prepared statements with bound
// parameters (the only way values reach SQL), and transactions that roll back unless
// committed. Every failure is a StoreError whose message says the cause in Romanian.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <anaf/errors.h>

struct sqlite3;
struct sqlite3_stmt;

namespace anaf {

// What a failed SQLite call means, in Romanian: by SQLite's result code (primary or
// extended), with the system's cause (`system_errno`, 0 when unknown) where the disk failed.
// SQLite's own English words appear only, in brackets, for a cause without words of ours.
std::string sqlite_cause(int code, int system_errno);

class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, as in SQL's ?1, ?2, ...
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::nullopt_t);
    Statement& bind(int index, const std::optional<std::int64_t>& value);
    Statement& bind(int index, const std::optional<std::string>& text);
    Statement& bind_blob(int index, std::string_view bytes);

    // True while a row is there to read; false once the statement is done.
    bool step();
    // Runs the statement to its end, then makes it ready to run again.
    void run();
    // Clears the bindings and rewinds, for the next use.
    void reset();

    bool is_null(int column) const;
    std::int64_t int64(int column) const;
    std::optional<std::int64_t> optional_int64(int column) const;
    std::string_view text(int column) const;  // valid until the next step or reset
    std::string_view blob(int column) const;  // the same

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
  public:
    // Opens or creates the file, read-write.
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }
    void exec(std::string_view sql);  // statements without parameters only
    std::int64_t last_insert_id() const;
    void set_busy_timeout(int milliseconds);

  private:
    sqlite3* db_ = nullptr;
};

// A write transaction begins IMMEDIATE (the write lock up front, so two writers wait their
// turn under the busy time-out instead of failing on an upgrade); a read transaction is a
// plain BEGIN, one consistent view for many lookups. ROLLBACK unless commit() was called.
class Transaction {
  public:
    enum class Mode { write, read };
    explicit Transaction(Database& db, Mode mode = Mode::write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Database& db_;
    bool open_ = true;
};

[[noreturn]] void throw_store_error(sqlite3* db, int code);

}  // namespace anaf
