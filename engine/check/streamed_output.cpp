// SPDX-License-Identifier: MIT
#include "check/streamed_output.h"

#include <algorithm>

#include <anaf/checks.h>
#include <anaf/columns.h>
#include <anaf/errors.h>

#include "service/vat/vat_client.h"
#include "workbook/sheet_writer.h"

namespace anaf {

// Writes a bulk run's workbook piece by piece while passing the run's events on to the next
// observer. on_batch triggers write_final, which moves a cursor over the input rows for as long as
// they are final and hands them to take. The first rows wait in memory until the sheet's columns
// can be fixed; later ones go straight to the file. Any trouble ends in give_up, after which
// events still flow but nothing more is written. The work, the stored rows and the list to ask are
// held by reference and must outlive this object; finish comes last.
StreamedOutput::StreamedOutput(const std::filesystem::path& path, const std::vector<WorkRow>& work,
                               const StoredRows& stored, const std::vector<std::int64_t>& to_ask,
                               bool every_result_column, RunObserver& next)
    : work_(work),
      stored_(stored),
      to_ask_(to_ask),
      every_result_column_(every_result_column),
      next_(next) {
    workbook_.emplace(path);
    passed_.reserve(work.size());
}

ResultTable StreamedOutput::shaped(const ResultTable& table, bool every_result_column) {
    return every_result_column ? with_every_result_column(table)
                               : table.reorder_first({COL_ORIGINAL, COL_CLEAN, COL_STATUS});
}

void StreamedOutput::on_batch(const BatchStart& batch) {
    // Batch indexes start at 1, so before batch 3 goes out the first two full batches of numbers
    // have been asked.
    write_final(static_cast<std::size_t>(batch.index - 1) * MAX_CUIS_PER_REQUEST);
    next_.on_batch(batch);
}

void StreamedOutput::on_progress(int current, int total, std::optional<ResultTable> partial) {
    next_.on_progress(current, total, std::move(partial));
}

bool StreamedOutput::hears_progress() const {
    return next_.hears_progress();
}

bool StreamedOutput::ask_reuse(const ReuseOffer& offer) {
    return next_.ask_reuse(offer);
}

void StreamedOutput::on_notice(const std::string& sentence) {
    next_.on_notice(sentence);
}

void StreamedOutput::on_pause(const ServicePause& pause) {
    next_.on_pause(pause);
}

void StreamedOutput::on_finished(const RunReport& report) {
    next_.on_finished(report);
}

// A number's first row meets the numbers to ask in their order; any other number with a
// first row was answered from the store.
bool StreamedOutput::is_final(const WorkRow& row, std::size_t asked) {
    // A repeated number is final at once, since its first row has already passed the cursor.
    if (!row.number || passed_.contains(*row.number)) {
        return true;
    }
    // With to_ask_ {7, 8, 9} and two numbers asked, the rows 7, 5, 7, 8 are final: 7 and 8 move
    // next_ask_ to 2, and 5 came from the store. Row 9 then meets to_ask_[2], which is not asked
    // yet, and stops the cursor.
    if (next_ask_ < to_ask_.size() && to_ask_[next_ask_] == *row.number) {
        if (next_ask_ >= asked) {
            return false;
        }
        ++next_ask_;
    }
    passed_.insert(*row.number);
    return true;
}

void StreamedOutput::write_final(std::size_t asked) {
    if (!workbook_) {
        return;
    }
    std::vector<ResultRow> rows;
    // is_final moves next_ask_ and passed_ when it says yes, so it must be called once per row
    // taken. The row that stops the loop leaves both unchanged and is tried again next time.
    for (; cursor_ < work_.size() && is_final(work_[cursor_], asked); ++cursor_) {
        const WorkRow& w = work_[cursor_];
        // A number that was asked but has no stored row is written as unanswered.
        const RowPtr* service_row = w.number ? stored_.find(*w.number) : nullptr;
        rows.push_back(output_row(w.original, w.number, service_row ? *service_row : nullptr));
    }
    // An empty block goes on only when the sheet has not started and no input row is left, so a
    // run without rows still gets its sheet started.
    if (rows.empty() && (workbook_->started() || cursor_ < work_.size())) {
        return;
    }
    try {
        // A failed write ends the streaming but not the run; finish then returns false.
        take(shared_rows(std::move(rows)));
    } catch (const Error&) {
        give_up();
    }
}

void StreamedOutput::take(RowBlock rows) {
    if (!workbook_->started()) {
        waiting_.append(std::move(rows));
        const bool all = cursor_ == work_.size();
        const bool enough = waiting_.row_count() >= detail::WIDTH_SAMPLE_ROWS;
        // The rows' own columns are known once one row has every result column.
        const bool columns_known =
            every_result_column_ || waiting_.snapshot().columns().size() == columns::RESULT.size();
        // When the rows run out, the sheet starts with whatever columns they have, even below the
        // sample size.
        if (all || (enough && columns_known)) {
            start();
        }
        return;
    }
    const ResultTable block = ResultTable::from_row_ptrs(std::move(rows));
    // The sheet's columns are fixed once it has started, so a row bringing a new one cannot be
    // placed. With every result column chosen, the set is fixed in advance and needs no test.
    if (!every_result_column_) {
        for (const ColumnName& c : block.columns()) {
            if (std::find(columns_.begin(), columns_.end(), c) == columns_.end()) {
                give_up();
                return;
            }
        }
    }
    workbook_->add(block.select(columns_));
}

void StreamedOutput::start() {
    const ResultTable first_rows = shaped(waiting_.snapshot(), every_result_column_);
    // The waiting rows are let go here, as first_rows now carries them to the sheet.
    waiting_ = TableBuilder();
    columns_ = first_rows.columns();
    workbook_->start(first_rows, work_.size());
}

// Emptying workbook_ is what marks the streaming as over: write_final returns at once and finish
// reports false.
void StreamedOutput::give_up() {
    workbook_.reset();
    waiting_ = TableBuilder();
}

bool StreamedOutput::finish() {
    write_final(to_ask_.size());
    // If a number was answered twice, a row already written may hold the replaced answer, so the
    // file cannot be kept.
    if (!workbook_ || stored_.replaced_any() || cursor_ != work_.size()) {
        give_up();
        return false;
    }
    try {
        workbook_->finish();
    } catch (const Error&) {
        give_up();
        return false;
    }
    workbook_.reset();
    return true;
}

}  // namespace anaf
