// SPDX-License-Identifier: MIT
// The answer store: every answer ANAF gave (single and bulk), each company record kept once
// however often it repeats, and every bulk run. One SQLite file, written one transaction per
// batch in WAL mode, so a killed run leaves all its committed batches and a window and a
// console program can write at the same time.
//
// Times are milliseconds since the Unix epoch (UTC). Answers are ordered by fetch time, then
// by id (the order they were written), so "the answer before" is well defined even when two
// share a millisecond.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record/record_facts.h"
#include "store/sqlite_db.h"

namespace anaf {

inline constexpr int STORE_SCHEMA_VERSION = 3;

class NewerStoreError : public StoreError {
  public:
    explicit NewerStoreError(const std::string& message) : StoreError(message, 0) {}
};

using UnixMillis = std::int64_t;

// The query date a ledger run is stored with: each of its rows was asked at its own date,
// and its answers never become what the change report compares a later answer with.
inline constexpr std::string_view LEDGER_RUN_DATE = "registru";

// One answer of the service about one number.
struct StoredAnswer {
    std::int64_t id = 0;
    std::int64_t number = 0;
    std::string query_date;  // the `data` sent, "%Y-%m-%d"
    UnixMillis fetched_at = 0;
    bool found = false;  // listed in `found` (true) or in `notFound`
    // A found company's record: the JSON text exactly as the service sent it. Empty when
    // not found, and when the call that returned the answer did not load records.
    std::string record;
    std::optional<std::int64_t> run_id;  // the bulk run that asked; none for a single check
    // The stored record (kept once, without the echoed query date): two answers with the
    // same record_id hold the same record but for that date.
    std::optional<std::int64_t> record_id;
    // The query date the record echoed, when it was not the one sent.
    std::optional<std::string> echoed;
};

// An answer to record: "OK" rows are found with their record text, "NOT_FOUND" rows not.
struct NewAnswer {
    std::int64_t number = 0;
    bool found = false;
    std::string_view record;
};

struct RunStart {
    std::string input_path;  // as given to the check, UTF-8
    std::string input_hash;  // of the input file's bytes (hex)
    std::string query_date;
    UnixMillis started_at = 0;
};

struct StoredRun {
    std::int64_t id = 0;
    std::string input_path;
    std::string input_hash;
    std::string query_date;
    UnixMillis started_at = 0;
    std::optional<UnixMillis> finished_at;  // none for a run that did not end (killed, failed)
    std::map<std::string, std::int64_t> status_counts;  // status word -> output rows
    std::int64_t reused = 0;  // numbers answered from answers stored earlier the same day
};

class AnswerStore {
  public:
    // Opens `file`, creating it (owner-only) when missing, and brings its schema to
    // STORE_SCHEMA_VERSION. Throws StoreError (damaged() for a file that is no store or a
    // damaged one), NewerStoreError for a store written by a later version, left untouched.
    explicit AnswerStore(const std::filesystem::path& file);
    ~AnswerStore();
    AnswerStore(const AnswerStore&) = delete;
    AnswerStore& operator=(const AnswerStore&) = delete;

    // --- writing (each call one transaction) ---
    std::int64_t begin_run(const RunStart& run);
    // The answers of one batch (or of a single check, with no run), all fetched at once.
    void record_answers(std::optional<std::int64_t> run_id, std::string_view query_date,
                        UnixMillis fetched_at, const std::vector<NewAnswer>& answers);
    // The run took these stored answers instead of asking again.
    void note_reused(std::int64_t run_id, const std::vector<std::int64_t>& answer_ids);
    void finish_run(std::int64_t run_id, UnixMillis finished_at,
                    const std::map<std::string, std::int64_t>& status_counts);

    // --- resume ---
    // For each of `numbers` that has one, its latest answer for `query_date` fetched in
    // [from, to), in the order of `numbers`; records are loaded only `with_records`.
    std::vector<StoredAnswer> latest_answers(const std::vector<std::int64_t>& numbers,
                                             std::string_view query_date, UnixMillis from,
                                             UnixMillis to, bool with_records);

    // --- history (records loaded unless told otherwise) ---
    std::optional<StoredAnswer> answer(std::int64_t id);
    // The answer about `answer.number` stored just before `answer`.
    std::optional<StoredAnswer> previous_answer(const StoredAnswer& answer);
    // The latest answer about `number` fetched before `before`.
    std::optional<StoredAnswer> previous_answer(std::int64_t number, UnixMillis before);
    // previous_answer of each, in order, in one read transaction.
    std::vector<std::optional<StoredAnswer>> previous_answers(
        const std::vector<StoredAnswer>& answers, bool with_records = true);
    // The watched facts of each answer given, in order: none found for a "not found" answer;
    // for a found one, the facts kept beside its record when it was recorded, or, for a
    // record kept before facts were, read from the record once and kept from then on. None
    // for a record that is gone or is no JSON object. Reads in one read transaction, keeps
    // the facts it had to read in one write transaction.
    std::vector<std::optional<AnswerFacts>> answer_facts(
        const std::vector<const StoredAnswer*>& answers);
    // The answer each number of a bulk run used (asked by the run, or reused by it), in the
    // order they were stored.
    std::vector<StoredAnswer> run_answers(std::int64_t run_id, bool with_records = true);
    std::optional<StoredRun> run(std::int64_t id);

    // --- change-report baselines ---
    // For each of `numbers`, the answer its next change report compares with: the one the
    // last report fixed; without one, the latest answer asked for its own day that was
    // stored before `now[i]` (or, where `now[i]` is null, fetched before `before`). An answer
    // asked for another date is never one. Records are not loaded. One read transaction.
    std::vector<std::optional<StoredAnswer>> baselines(const std::vector<std::int64_t>& numbers,
                                                       const std::vector<StoredAnswer*>& now,
                                                       UnixMillis before);
    // Fixes, for each number, the answer (by id) its next report compares with. One
    // transaction.
    void fix_baselines(const std::vector<std::pair<std::int64_t, std::int64_t>>& number_answer);
    // Every run, oldest first.
    std::vector<StoredRun> runs();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace anaf
