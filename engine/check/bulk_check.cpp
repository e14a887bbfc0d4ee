// SPDX-License-Identifier: MIT
// bulk_check: every code of a workbook's first column, asked in batches through one client.
#include <algorithm>
#include <cstdint>
#include <memory>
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
#include <anaf_front/texts.h>

#include "changes/run_changes.h"
#include "check/batch_source.h"
#include "check/chunked.h"
#include "check/outage_watch.h"
#include "check/output_row.h"
#include "check/run_channel.h"
#include "check/stored_rows.h"
#include "check/streamed_output.h"
#include "core/whole_number.h"
#include "record/answer.h"
#include "service/vat/vat_client.h"
#include "store/answer_store.h"
#include "store/run_history.h"

namespace anaf {

namespace {

std::vector<WorkRow> work_rows(const std::vector<CellValue>& cells) {
    std::vector<WorkRow> rows;
    rows.reserve(cells.size());
    for (const CellValue& cell : cells) {
        rows.push_back({text_form(cell), clean_cif(cell)});
    }
    return rows;
}

// The distinct numbers, in order of first appearance.
std::vector<std::int64_t> numbers_to_ask(const std::vector<WorkRow>& rows) {
    std::vector<std::int64_t> numbers;
    std::unordered_set<std::int64_t> seen;
    for (const WorkRow& row : rows) {
        if (row.number && seen.insert(*row.number).second) {
            numbers.push_back(*row.number);
        }
    }
    return numbers;
}

std::size_t batch_count(std::size_t numbers, std::size_t size) {
    return (numbers + size - 1) / size;
}

// Batch `index` (from 0) of `size` numbers; the last one may be shorter.
std::vector<std::int64_t> batch_of(const std::vector<std::int64_t>& numbers, std::size_t index,
                                   std::size_t size) {
    const std::size_t start = index * size;
    const auto first = numbers.begin() + static_cast<std::ptrdiff_t>(start);
    return {first, first + static_cast<std::ptrdiff_t>(std::min(size, numbers.size() - start))};
}

void store_batch_rows(std::vector<ResultRow> rows, StoredRows& stored) {
    for (RowPtr& row : shared_rows(std::move(rows))) {
        const auto cif = row->find(COL_CIF);
        if (!cif) {
            continue;
        }
        if (const auto number = whole_number_value(cif->value())) {
            stored.store(*number, std::move(row));
        }
    }
}

// The numbers from `first` on, not asked: the run stopped before them.
void leave_unasked(const std::vector<std::int64_t>& numbers, std::size_t first,
                   StoredRows& stored) {
    std::vector<ResultRow> rows;
    for (std::size_t i = first; i < numbers.size(); ++i) {
        rows.push_back(short_row(numbers[i], status::FARA_RASPUNS_DUPA_RETRY));
    }
    store_batch_rows(std::move(rows), stored);
}

// The batches of one run, asked one after the other through one client. Each batch's
// answers reach the store before the next batch is sent, so a run that is cut short keeps
// every batch it finished.
class BatchRun {
  public:
    BatchRun(BatchSource& source, RunHistory& history, RunObserver& observer,
             const std::string& date)
        : source_(source), history_(history), observer_(observer), date_(date) {}

    // Returns why the run stopped before its last batch; empty when it did not.
    std::string ask(const std::vector<std::int64_t>& numbers, StoredRows& stored) {
        // Each batch is copied out when its turn comes, not all of them up front.
        const int total = static_cast<int>(batch_count(numbers.size(), MAX_CUIS_PER_REQUEST));
        const bool hears_progress = observer_.hears_progress();
        OutageWatch outage(observer_);
        for (int i = 1; i <= total; ++i) {
            const std::vector<std::int64_t> batch =
                batch_of(numbers, static_cast<std::size_t>(i - 1), MAX_CUIS_PER_REQUEST);
            observer_.on_batch(BatchStart{i, total, batch.size(), numbers.size()});
            BatchAnswers answers = source_.ask(batch, date_);
            history_.record(batch, answers.rows, answers.records, date_);
            const bool stop = outage.stop_after(answers, i < total);
            store_batch_rows(std::move(answers.rows), stored);
            if (stop) {
                leave_unasked(numbers, static_cast<std::size_t>(i) * MAX_CUIS_PER_REQUEST, stored);
            }
            if (hears_progress) {
                observer_.on_progress(i, total, stored.partial_table());
            }
            if (stop) {
                return outage.stopped();
            }
        }
        return {};
    }

  private:
    BatchSource& source_;
    RunHistory& history_;
    RunObserver& observer_;
    const std::string& date_;
};

// Numbers answered earlier today go into the stored rows first; only the rest is asked
// (none left out: nothing was reused).
std::optional<std::vector<std::int64_t>> take_reused(const std::vector<std::int64_t>& numbers,
                                                     const std::string& date, ReusePolicy policy,
                                                     RunObserver& observer, RunHistory& history,
                                                     StoredRows& stored) {
    const auto decide = [&](const ReuseOffer& offer) { return observer.ask_reuse(offer); };
    auto reused = history.reuse_todays(numbers, date, policy, decide, service_row_of);
    if (reused.empty()) {
        return std::nullopt;
    }
    std::unordered_set<std::int64_t> done;
    std::vector<ResultRow> rows;
    rows.reserve(reused.size());
    for (auto& [number, row] : reused) {
        done.insert(number);
        rows.push_back(std::move(row));
    }
    RowBlock block = shared_rows(std::move(rows));
    for (std::size_t i = 0; i < block.size(); ++i) {
        stored.store(reused[i].first, std::move(block[i]));
    }
    std::vector<std::int64_t> rest;
    for (const std::int64_t n : numbers) {
        if (!done.contains(n)) {
            rest.push_back(n);
        }
    }
    return rest;
}

// What changed for the run's `numbers` (in list order) since each one's baseline, the
// answer the last report fixed for it; then fixes this report's answers as the next
// baselines. When the store cannot be read, the list says why in `unreadable`.
ChangeList change_list(RunHistory& history, const std::vector<std::int64_t>& numbers) {
    ChangeList out;
    history.read_todays_run([&](AnswerStore& store, std::int64_t run_id,
                                const std::string& query_date, std::int64_t started_at) {
        RunChanges found = run_changes(store, run_id, numbers, query_date, started_at);
        store.fix_baselines(found.next_baselines);
        out = std::move(found.list);
    });
    if (std::string why = history.unused_reason(); !why.empty()) {
        out = ChangeList{};
        out.unreadable = std::move(why);
    }
    return out;
}

RowPtr stored_row(const WorkRow& work, const StoredRows& stored) {
    const RowPtr* row = work.number ? stored.find(*work.number) : nullptr;
    return row ? *row : nullptr;
}

ResultTable result_table(std::vector<WorkRow>& work, const StoredRows& stored) {
    std::vector<ResultRow> rows;
    rows.reserve(work.size());
    for (WorkRow& w : work) {
        rows.push_back(output_row(std::move(w.original), w.number, stored_row(w, stored)));
    }
    return ResultTable::from_rows(std::move(rows))
        .reorder_first({COL_ORIGINAL, COL_CLEAN, COL_STATUS});
}

}  // namespace

std::string batch_line(const BatchStart& batch) {
    return "Batch " + std::to_string(batch.index) + "/" + std::to_string(batch.total) + ": " +
           std::to_string(batch.codes) + " CIF-uri";
}

std::vector<std::vector<std::int64_t>> chunked(const std::vector<std::int64_t>& lst,
                                               std::size_t size) {
    if (size == 0) {
        throw ValueError("chunked: the batch size must be positive");
    }
    std::vector<std::vector<std::int64_t>> out;
    out.reserve(batch_count(lst.size(), size));
    for (std::size_t b = 0; b < batch_count(lst.size(), size); ++b) {
        out.push_back(batch_of(lst, b, size));
    }
    return out;
}

namespace {

// A run over `codes`; `input` names them in the store (a workbook, or a list of codes). The
// codes are let go once read: a full sheet's cells are not kept beside its rows.
ResultTable run_codes(std::vector<CellValue> codes, const RunInput& input,
                      const ProgressCallback& progress_callback, const EngineOptions& options,
                      const std::optional<std::filesystem::path>& output = std::nullopt,
                      std::optional<std::string> header_code = std::nullopt) {
    std::vector<WorkRow> work = work_rows(codes);
    codes = {};
    const std::vector<std::int64_t> numbers = numbers_to_ask(work);

    RunChannel channel(options.observer, progress_callback);
    const std::string date = options.date.empty() ? today_date(options.store) : options.date;
    RunHistory history(options.store);
    history.begin_run(input, date);
    BatchSource source(options, &channel);
    StoredRows stored(numbers.size());
    const auto rest = take_reused(numbers, date, options.store.reuse, channel, history, stored);
    const std::vector<std::int64_t>& to_ask = rest ? *rest : numbers;
    std::optional<StreamedOutput> streamed;
    if (output) {
        streamed.emplace(*output, work, stored, to_ask, options.output_every_result_column,
                         channel);
    }
    std::string stopped;
    if (!to_ask.empty()) {
        RunObserver& told = streamed ? static_cast<RunObserver&>(*streamed) : channel;
        stopped = BatchRun(source, history, told, date).ask(to_ask, stored);
        stored.end_progress();
    } else if (channel.hears_progress()) {
        // Every number was answered from the store: one report, with those rows.
        channel.on_progress(
            1, 1,
            numbers.empty() ? std::nullopt : std::optional<ResultTable>(stored.partial_table()));
    }
    const bool written = streamed && streamed->finish();
    ResultTable result = result_table(work, stored);
    history.finish_run(result);
    RunReport report;
    report.header_code = std::move(header_code);
    if (options.list_changes) {
        report.changes = change_list(history, numbers);
    }
    history.fill(report);
    report.stopped = std::move(stopped);
    channel.on_finished(report);
    if (output && !written) {
        write_workbook(StreamedOutput::shaped(result, options.output_every_result_column), *output);
    }
    return result;
}

}  // namespace

std::vector<NumberAnswer> ask_numbers(const std::vector<std::int64_t>& numbers,
                                      const EngineOptions& options) {
    const std::string date = options.date.empty() ? today_date(options.store) : options.date;
    std::vector<std::int64_t> distinct;
    std::unordered_map<std::int64_t, std::size_t> first;
    for (const std::int64_t n : numbers) {
        if (first.emplace(n, distinct.size()).second) {
            distinct.push_back(n);
        }
    }
    BatchSource source(options);
    RunHistory history(options.store);
    std::vector<NumberAnswer> answers;
    answers.reserve(distinct.size());
    for (std::size_t i = 0; i < batch_count(distinct.size(), MAX_CUIS_PER_REQUEST); ++i) {
        const std::vector<std::int64_t> batch = batch_of(distinct, i, MAX_CUIS_PER_REQUEST);
        const BatchAnswers answered = source.ask(batch, date);
        history.record(batch, answered.rows, answered.records, date);
        for (NumberAnswer& a : number_answers(batch, answered)) {
            answers.push_back(std::move(a));
        }
    }
    if (options.observer != nullptr) {
        RunReport report;
        history.fill(report);
        options.observer->on_finished(report);
    }
    std::vector<NumberAnswer> out;
    out.reserve(numbers.size());
    for (const std::int64_t n : numbers) {
        out.push_back(answers[first.at(n)]);
    }
    return out;
}

ResultTable check_codes(const std::vector<CellValue>& codes,
                        const ProgressCallback& progress_callback, const EngineOptions& options) {
    return run_codes(codes, RunInput::of_codes(codes), progress_callback, options);
}

ResultTable bulk_check(const std::filesystem::path& input_file,
                       const std::optional<std::filesystem::path>& output_file,
                       const ProgressCallback& progress_callback, const EngineOptions& options) {
    InputCodes input = read_input_codes(input_file, options.input);
    std::vector<CellValue>& cells = input.codes;
    if (cells.empty()) {
        throw InputError("Fișierul Excel este gol.");
    }
    // A row whose code cell is empty gives no output row.
    std::erase_if(cells, [](const CellValue& c) { return c.is_empty(); });
    const auto output = output_file && !output_file->empty() ? output_file : std::nullopt;
    return run_codes(std::move(cells), RunInput::of_file(input_file), progress_callback, options,
                     output, header_row_code(input.header_cell));
}

}  // namespace anaf
