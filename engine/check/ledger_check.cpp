// SPDX-License-Identifier: MIT
// ledger_check: a purchase ledger's rows, each asked at its invoice's date.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <anaf/checks.h>
#include <anaf/cif.h>
#include <anaf/errors.h>
#include <anaf/status.h>
#include <anaf/workbook.h>

#include "check/batch_source.h"
#include "check/outage_watch.h"
#include "check/output_row.h"
#include "check/run_channel.h"
#include "check/stored_rows.h"
#include "core/invoice_date.h"
#include "record/answer.h"
#include "service/vat/vat_client.h"
#include "store/answer_store.h"
#include "store/run_history.h"

namespace anaf {
namespace {

constexpr std::string_view EARLIEST_DATE = "1990-01-01";

// One row of the ledger: its code as shown, the number drawn from it, its date when usable,
// and the pair (an index into the run's distinct pairs) that answers it.
struct LedgerRow {
    std::string original;
    std::optional<std::int64_t> number;
    std::optional<std::string> date;
    std::string date_text;  // the date cell as read
    std::size_t pair = 0;
};

// A distinct (number, date) pair of the run.
struct LedgerPair {
    std::int64_t cui = 0;
    std::string date;
};

struct PairKeyHash {
    std::size_t operator()(const std::pair<std::int64_t, std::string>& key) const {
        return std::hash<std::int64_t>()(key.first) * 31 + std::hash<std::string>()(key.second);
    }
};

std::optional<std::string> usable_date(const CellValue& cell, const std::string& today) {
    std::optional<std::string> date = invoice_date(cell);
    if (date && (*date < EARLIEST_DATE || *date > today)) {
        return std::nullopt;
    }
    return date;
}

// The rows, and each distinct (number, date) pair of the rows that are asked, in order of
// first appearance.
std::pair<std::vector<LedgerRow>, std::vector<LedgerPair>> ledger_rows(LedgerRows input) {
    const std::string today = today_date();
    std::vector<LedgerRow> rows;
    std::vector<LedgerPair> pairs;
    std::unordered_map<std::pair<std::int64_t, std::string>, std::size_t, PairKeyHash> seen;
    rows.reserve(input.codes.size());
    for (std::size_t i = 0; i < input.codes.size(); ++i) {
        LedgerRow row{text_form(input.codes[i]), clean_cif(input.codes[i]),
                      usable_date(input.dates[i], today), text_form(input.dates[i]), 0};
        if (row.number && row.date) {
            const auto [it, added] = seen.emplace(std::pair{*row.number, *row.date}, pairs.size());
            if (added) {
                pairs.push_back({*row.number, *row.date});
            }
            row.pair = it->second;
        }
        rows.push_back(std::move(row));
    }
    return {std::move(rows), std::move(pairs)};
}

// The pairs to ask cut into requests of up to MAX_CUIS_PER_REQUEST, each number once in a
// request (the service answers a number once per request). Taken date by date, a request
// can meet a number twice only where two dates meet; the second waits for the next request.
std::vector<std::vector<std::size_t>> ledger_batches(const std::vector<QueryItem>& pairs,
                                                     std::vector<std::size_t> to_ask) {
    std::stable_sort(to_ask.begin(), to_ask.end(),
                     [&](std::size_t a, std::size_t b) { return pairs[a].date < pairs[b].date; });
    std::vector<std::vector<std::size_t>> batches;
    std::vector<std::size_t> batch, waiting;
    std::unordered_set<std::int64_t> in_batch;
    const auto take = [&](std::size_t p) {
        if (in_batch.insert(pairs[p].cui).second) {
            batch.push_back(p);
        } else {
            waiting.push_back(p);
        }
    };
    // The batch goes; the pairs that waited for it start the next one.
    const auto close = [&] {
        batches.push_back(std::move(batch));
        batch.clear();
        in_batch.clear();
        std::vector<std::size_t> again = std::move(waiting);
        waiting.clear();
        for (const std::size_t w : again) {
            take(w);
        }
    };
    for (const std::size_t p : to_ask) {
        take(p);
        if (batch.size() == static_cast<std::size_t>(MAX_CUIS_PER_REQUEST)) {
            close();
        }
    }
    while (!batch.empty() || !waiting.empty()) {
        close();
    }
    return batches;
}

std::vector<DatedNumber> dated_numbers(const std::vector<QueryItem>& items) {
    std::vector<DatedNumber> out;
    out.reserve(items.size());
    for (const QueryItem& item : items) {
        out.push_back({item.cui, item.date});
    }
    return out;
}

// A batch's rows, each under the index of its pair.
void store_pair_rows(const std::vector<std::size_t>& batch, std::vector<ResultRow> rows,
                     StoredRows& stored) {
    RowBlock block = shared_rows(std::move(rows));
    for (std::size_t k = 0; k < block.size() && k < batch.size(); ++k) {
        stored.store(static_cast<std::int64_t>(batch[k]), std::move(block[k]));
    }
}

// The pairs of the batches from `first` on, not asked: the run stopped before them.
void leave_unasked(const std::vector<QueryItem>& pairs,
                   const std::vector<std::vector<std::size_t>>& batches, std::size_t first,
                   StoredRows& stored) {
    for (std::size_t b = first; b < batches.size(); ++b) {
        std::vector<ResultRow> rows;
        rows.reserve(batches[b].size());
        for (const std::size_t p : batches[b]) {
            rows.push_back(short_row(pairs[p].cui, status::FARA_RASPUNS_DUPA_RETRY));
        }
        store_pair_rows(batches[b], std::move(rows), stored);
    }
}

// Returns why the run stopped before its last batch; empty when it did not.
std::string ask_pairs(const std::vector<QueryItem>& pairs,
                      const std::vector<std::vector<std::size_t>>& batches, BatchSource& source,
                      RunObserver& observer, StoredRows& stored, RunHistory& history) {
    const int total = static_cast<int>(batches.size());
    const bool hears_progress = observer.hears_progress();
    OutageWatch outage(observer);
    for (int i = 1; i <= total; ++i) {
        const std::vector<std::size_t>& batch = batches[static_cast<std::size_t>(i - 1)];
        std::vector<QueryItem> items;
        items.reserve(batch.size());
        for (const std::size_t p : batch) {
            items.push_back(pairs[p]);
        }
        observer.on_batch(BatchStart{i, total, items.size()});
        BatchAnswers answers = source.ask_items(items);
        history.record_items(dated_numbers(items), answers.rows, answers.records);
        const bool stop = outage.stop_after(answers, i < total);
        store_pair_rows(batch, std::move(answers.rows), stored);
        if (stop) {
            leave_unasked(pairs, batches, static_cast<std::size_t>(i), stored);
        }
        if (hears_progress) {
            observer.on_progress(i, total, stored.partial_table());
        }
        if (stop) {
            return outage.stopped();
        }
    }
    return {};
}

// The pairs answered earlier today go into the stored rows; the others are left to ask.
std::vector<std::size_t> take_reused_pairs(const std::vector<QueryItem>& pairs, ReusePolicy policy,
                                           RunObserver& observer, RunHistory& history,
                                           StoredRows& stored) {
    std::vector<bool> done(pairs.size(), false);
    const auto decide = [&](const ReuseOffer& offer) { return observer.ask_reuse(offer); };
    auto reused = history.reuse_todays_pairs(dated_numbers(pairs), policy, decide, service_row_of);
    std::vector<ResultRow> rows;
    rows.reserve(reused.size());
    for (auto& [index, row] : reused) {
        rows.push_back(std::move(row));
    }
    RowBlock block = shared_rows(std::move(rows));
    for (std::size_t i = 0; i < block.size(); ++i) {
        done[reused[i].first] = true;
        stored.store(static_cast<std::int64_t>(reused[i].first), std::move(block[i]));
    }
    std::vector<std::size_t> rest;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        if (!done[p]) {
            rest.push_back(p);
        }
    }
    return rest;
}

ResultRow ledger_output_row(LedgerRow& row, const StoredRows& stored) {
    if (row.number && !row.date) {
        ResultRow out;
        out.set(COL_ORIGINAL, std::move(row.original));
        out.set(COL_CLEAN, *row.number);
        out.set(COL_STATUS, status::DATA_INVALIDA);
        out.set(COL_DATE, row.date_text);
        return out;
    }
    const RowPtr* service_row =
        row.number ? stored.find(static_cast<std::int64_t>(row.pair)) : nullptr;
    return output_row(std::move(row.original), row.number, service_row ? *service_row : nullptr,
                      row.date ? row.date : std::optional<std::string>(row.date_text));
}

}  // namespace

ResultTable ledger_check(const std::filesystem::path& input_file, std::string_view date_column,
                         const std::optional<std::filesystem::path>& output_file,
                         const ProgressCallback& progress_callback, const EngineOptions& options) {
    LedgerRows input = read_ledger_workbook(input_file, date_column, options.input);
    if (input.codes.empty()) {
        throw InputError("Fișierul Excel este gol.");
    }
    auto [rows, distinct] = ledger_rows(std::move(input));
    // Views of the pairs, which stay where they are for the rest of the run.
    std::vector<QueryItem> pairs;
    pairs.reserve(distinct.size());
    for (const LedgerPair& p : distinct) {
        pairs.push_back({p.cui, p.date});
    }

    RunChannel channel(options.observer, progress_callback);
    RunHistory history(options.store);
    history.begin_run(RunInput::of_file(input_file), std::string(LEDGER_RUN_DATE));
    BatchSource source(options, &channel);
    StoredRows stored(pairs.size());
    const std::vector<std::size_t> to_ask =
        take_reused_pairs(pairs, options.store.reuse, channel, history, stored);
    std::string stopped;
    if (!to_ask.empty()) {
        stopped = ask_pairs(pairs, ledger_batches(pairs, to_ask), source, channel, stored, history);
        stored.end_progress();
    } else if (channel.hears_progress()) {
        channel.on_progress(
            1, 1,
            pairs.empty() ? std::nullopt : std::optional<ResultTable>(stored.partial_table()));
    }
    std::vector<ResultRow> out;
    out.reserve(rows.size());
    for (LedgerRow& row : rows) {
        out.push_back(ledger_output_row(row, stored));
    }
    ResultTable result = ResultTable::from_rows(std::move(out))
                             .reorder_first({COL_ORIGINAL, COL_CLEAN, COL_STATUS, COL_DATE});
    history.finish_run(result);
    RunReport report;
    history.fill(report);
    report.stopped = std::move(stopped);
    channel.on_finished(report);
    if (output_file && !output_file->empty()) {
        write_workbook(result, *output_file);
    }
    return result;
}

}  // namespace anaf
