// SPDX-License-Identifier: MIT
// The answer store as the checks use it: never a reason for a check to fail. When the store
// cannot be opened or written, the check goes on without it and the first problem becomes
// one note for the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <anaf/cell_value.h>
#include <anaf/changes.h>
#include <anaf/result_table.h>
#include <anaf/store_options.h>

#include "service/vat/vat_client.h"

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

class RunHistory {
  public:
    explicit RunHistory(const StoreOptions& options);
    ~RunHistory();
    RunHistory(const RunHistory&) = delete;
    RunHistory& operator=(const RunHistory&) = delete;

    void begin_run(const RunInput& input, const std::string& query_date);

    // The service rows of the numbers answered earlier today for `query_date`, when the
    // policy (or the user through it) takes them; in the order of `numbers`.
    std::vector<std::pair<std::int64_t, ResultRow>> reuse_todays(
        const std::vector<std::int64_t>& numbers, const std::string& query_date,
        const StoreOptions& options);

    // The service rows of the (number, date) pairs answered earlier today, when the policy
    // (or the user, asked once for the whole run) takes them; by index into `pairs`.
    std::vector<std::pair<std::size_t, ResultRow>> reuse_todays_pairs(
        const std::vector<QueryItem>& pairs, const StoreOptions& options);

    // The OK and NOT_FOUND answers of one ledger batch (`items` as sent), by their dates.
    void record_items(const std::vector<QueryItem>& items, const BatchAnswers& batch);

    // The OK and NOT_FOUND answers of one batch (`cuis` as sent), in one transaction.
    void record(const std::vector<std::int64_t>& cuis, const BatchAnswers& batch,
                const std::string& query_date);

    void finish_run(const ResultTable& result);

    // Fills the caller's report: notes, reused count, run.
    void report(StoreReport* report) const;

    // What changed for the run's `numbers` (in list order) since each one's baseline, the
    // answer the last report fixed for it; then fixes this report's answers as the next
    // baselines. Only a run for today's date reports. When the store cannot be read, the
    // list says why in `unreadable`.
    void changes(const std::vector<std::int64_t>& numbers, ChangeList& out);

  private:
    // Latest answers for `query_date` fetched on the local day `fetch_day`, records loaded
    // `with_records`.
    std::vector<StoredAnswer> days_answers(const std::vector<std::int64_t>& numbers,
                                           const std::string& query_date,
                                           const std::string& fetch_day, bool with_records);
    bool offer_taken(const std::vector<StoredAnswer>& found, std::size_t total,
                     const StoreOptions& options) const;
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
