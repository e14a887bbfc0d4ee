// SPDX-License-Identifier: MIT
// The answer store as the checks use it: never a reason for a check to fail. When the store
// cannot be opened or written, the check goes on without it and the first problem becomes
// one note for the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <anaf/cell_value.h>
#include <anaf/result_table.h>
#include <anaf/run_observer.h>
#include <anaf/store_options.h>

namespace anaf {

class AnswerStore;
class StoreError;
struct StoredAnswer;

// What a run checks, as the store names it: a workbook (its path, and the hash of its
// bytes), or a list of codes (no path, the hash of their texts).
struct RunInput {
    std::filesystem::path file;
    const std::vector<CellValue>* codes = nullptr;

    static RunInput of_file(const std::filesystem::path& file) { return {file, nullptr}; }
    static RunInput of_codes(const std::vector<CellValue>& codes) { return {{}, &codes}; }
};

// A number asked at a date of its own (a ledger's row); the date's text outlives the call.
struct DatedNumber {
    std::int64_t number = 0;
    std::string_view date;
};

class RunHistory {
  public:
    explicit RunHistory(const StoreOptions& options);
    ~RunHistory();
    RunHistory(const RunHistory&) = delete;
    RunHistory& operator=(const RunHistory&) = delete;

    void begin_run(const RunInput& input, const std::string& query_date);

    // A stored answer as a service row again; throws when its record no longer reads.
    using RowOf = std::function<ResultRow(const StoredAnswer&)>;
    // Whether to take the answers offered (asked under ReusePolicy::ask only).
    using Decide = std::function<bool(const ReuseOffer&)>;

    // The service rows of the numbers answered earlier today for `query_date`, when the
    // policy (or `decide`) takes them; in the order of `numbers`.
    std::vector<std::pair<std::int64_t, ResultRow>> reuse_todays(
        const std::vector<std::int64_t>& numbers, const std::string& query_date, ReusePolicy policy,
        const Decide& decide, const RowOf& row_of);

    // The service rows of the (number, date) pairs answered earlier today, when the policy
    // (or `decide`, asked once for the whole run) takes them; by index into `pairs`.
    std::vector<std::pair<std::size_t, ResultRow>> reuse_todays_pairs(
        const std::vector<DatedNumber>& pairs, ReusePolicy policy, const Decide& decide,
        const RowOf& row_of);

    // The OK and NOT_FOUND answers of one batch (`cuis` as sent, `rows` as the client gave
    // them, `records` beside them), in one transaction.
    void record(const std::vector<std::int64_t>& cuis, const std::vector<ResultRow>& rows,
                const std::vector<std::string>& records, const std::string& query_date);

    // The same for one ledger batch (`items` as sent), by their dates.
    void record_items(const std::vector<DatedNumber>& items, const std::vector<ResultRow>& rows,
                      const std::vector<std::string>& records);

    void finish_run(const ResultTable& result);

    // Fills the store's part of the report: notes, reused count, run.
    void fill(RunReport& report) const;

    // `read` on the store and this run's entry, when both are there and the run is for
    // today's date (only answers to today's query are compared or become baselines); a
    // failure of it becomes the note, as every step's does.
    void read_todays_run(
        const std::function<void(AnswerStore& store, std::int64_t run_id,
                                 const std::string& query_date, std::int64_t started_at)>& read);

    // Empty while the store serves the run; else why not, in a few words for
    // "Istoricul ... nu poate fi citit (...)".
    std::string unused_reason() const;

  private:
    // Latest answers for `query_date` fetched on the local day `fetch_day`, records loaded
    // `with_records`.
    std::vector<StoredAnswer> days_answers(const std::vector<std::int64_t>& numbers,
                                           const std::string& query_date,
                                           const std::string& fetch_day, bool with_records);
    struct DateGroup;
    std::vector<std::pair<std::size_t, ResultRow>> reuse_groups(
        const std::vector<DateGroup>& groups, const std::string& fetch_day, std::size_t total,
        ReusePolicy policy, const Decide& decide, const RowOf& row_of);
    template <typename F>
    void guarded(const char* what, F&& step);
    void give_up(const StoreError& e, const char* what);

    std::int64_t now() const;

    std::unique_ptr<AnswerStore> store_;
    std::function<std::int64_t()> clock_;
    std::filesystem::path file_;
    std::optional<std::int64_t> run_id_;
    std::string query_date_;
    std::int64_t started_at_ = 0;
    // Why the store is not in use, in a few words for "Istoricul ... nu poate fi citit (...)".
    std::string trouble_;
    std::size_t reused_ = 0;
    std::string note_;
};

}  // namespace anaf
