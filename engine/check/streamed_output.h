// SPDX-License-Identifier: MIT
// A bulk run's output workbook written while the run waits between its requests. Rows are
// final in input order, since numbers are asked in the order they first appear: a row without
// a number at once, one answered from the store at once, one asked once its batch was. Before
// each batch is sent, the rows that became final since the batch before go into the file, so
// after the last reply only that batch's rows and the file's end are left.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <anaf/run_observer.h>

#include "check/output_row.h"
#include "check/stored_rows.h"
#include "workbook/streamed_workbook.h"

namespace anaf {

class StreamedOutput final : public RunObserver {
  public:
    // `to_ask`: the numbers the run asks, in order (the rest were answered from the store);
    // `every_result_column`: the file holds with_every_result_column of the table, else the
    // columns its rows have. Every event goes on to `next`. Throws as write_workbook does when
    // the file cannot be made.
    StreamedOutput(const std::filesystem::path& path, const std::vector<WorkRow>& work,
                   const StoredRows& stored, const std::vector<std::int64_t>& to_ask,
                   bool every_result_column, RunObserver& next);

    void on_batch(const BatchStart& batch) override;
    void on_progress(int current, int total, std::optional<ResultTable> partial) override;
    bool hears_progress() const override;
    bool ask_reuse(const ReuseOffer& offer) override;
    void on_notice(const std::string& sentence) override;
    void on_pause(const ServicePause& pause) override;
    void on_finished(const RunReport& report) override;

    // Once every number was asked: the remaining rows, and the file put in place. False when
    // what was written cannot be the table's file (a row with a column the sheet lacks, a
    // number answered twice, a write that failed): then the caller writes the table whole,
    // and a failure shows there.
    bool finish();

    // The table as this run's output file holds it.
    static ResultTable shaped(const ResultTable& table, bool every_result_column);

  private:
    bool is_final(const WorkRow& row, std::size_t asked);
    void write_final(std::size_t asked);
    void take(RowBlock rows);
    void start();
    void give_up();

    const std::vector<WorkRow>& work_;
    const StoredRows& stored_;
    const std::vector<std::int64_t>& to_ask_;
    bool every_result_column_;
    RunObserver& next_;
    std::optional<StreamedWorkbook> workbook_;  // none once given up
    std::size_t cursor_ = 0;                    // work_[0, cursor_) are final and taken
    std::size_t next_ask_ = 0;                  // to_ask_[0, next_ask_) have reached the cursor
    std::unordered_set<std::int64_t> passed_;
    TableBuilder waiting_;  // the first rows, until the sheet can start
    std::vector<ColumnName> columns_;
};

}  // namespace anaf
