// SPDX-License-Identifier: MIT
// The engine's two checks, for one code and for a workbook of codes. Failures at the service
// never throw: they become the rows' Status texts. What each entry throws is said at it; any
// of them may also throw std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <anaf/cell_value.h>
#include <anaf/engine_options.h>
#include <anaf/result_table.h>
#include <anaf/run_observer.h>
#include <anaf/store_options.h>
#include <anaf/workbook.h>

namespace anaf {

class BatchAsker;
struct NumberAnswer;

// Where the engine's entries send their requests and how they wait, and whom they tell of
// the run. The front ends pass the defaults but for `observer`; tests aim the engine at the
// fake service and a virtual clock.
struct EngineOptions {
    std::string api_url = API_URL;
    ClientHooks hooks;
    SessionTimeouts timeouts;
    // Told of the run's batches and progress, asked about reuse, and given the report;
    // none: nobody is told. The engine itself prints nothing. Borrowed for the run.
    RunObserver* observer = nullptr;
    // Whether a bulk run lists what changed since the answers stored before it
    // (RunReport::changes).
    bool list_changes = false;
    // The query date sent as every item's `data`, "YYYY-MM-DD"; empty means today's local date.
    std::string date;
    // Where bulk_check and ledger_check find the codes of their workbook.
    InputLayout input;
    StoreOptions store;
    // Who answers the batches; none means a client of ANAF's service of the check's own
    // (api_url, hooks, timeouts). What it throws ends the check, unchanged.
    std::shared_ptr<BatchAsker> asker;
    // Told of every request that got a reply, for a proof of the run; empty: nobody is.
    RequestObserver on_request;
    // Whether bulk_check's output file holds every result column (with_every_result_column,
    // as the command line writes it) rather than the columns its rows have.
    bool output_every_result_column = false;
};

// Progress alone, called after each batch as RunObserver::on_progress is (and before it).
// current counts batches from 1 to total; partial holds every service row so far, or is
// absent in the one call of a run with no number to send.
using ProgressCallback =
    std::function<void(int current, int total, std::optional<ResultTable> partial)>;

// Today's local date as "%Y-%m-%d", by the system clock or by `store.wall_clock_ms`.
std::string today_date();
std::string today_date(const StoreOptions& store);

// One row for the code: CIF_Original, CIF_Curat, Status, then the company's fields when ANAF
// found it. Throws ReplyShapeError for a reply that is JSON of the wrong shape.
ResultTable single_check(const CellValue& cif_input, const EngineOptions& options = {});

// One output row per code, in order, the codes asked in as few batches as possible (each
// distinct number once). An empty code gives a CIF_INVALID row, like any code without digits.
// Throws what bulk_check throws once its input is read.
ResultTable check_codes(const std::vector<CellValue>& codes,
                        const ProgressCallback& progress_callback = {},
                        const EngineOptions& options = {});

// One output row per non-empty code cell of the workbook's code column (`options.input`), as
// check_codes gives them; the table is also written to `output_file` when one is named. Throws what
// read_input_workbook throws; InputError "Fișierul Excel este gol." for a workbook without
// any row; ReplyShapeError for a reply that is JSON of the wrong shape; what write_workbook
// throws (a folder that is missing or may not be written before the first request); and
// whatever `progress_callback` or `options.observer` throws, unchanged. The output file is
// written while the run waits between its requests and put in place right after the last
// reply; a run that throws (or is killed) leaves the old file as it was and no other.
ResultTable bulk_check(const std::filesystem::path& input_file,
                       const std::optional<std::filesystem::path>& output_file = std::nullopt,
                       const ProgressCallback& progress_callback = {},
                       const EngineOptions& options = {});

// The service's answers about `numbers`, in order, asked in batches of at most 100 (each
// distinct number once) and recorded in the answer store batch by batch, as a single check
// records its one answer. Throws what the asker throws.
std::vector<NumberAnswer> ask_numbers(const std::vector<std::int64_t>& numbers,
                                      const EngineOptions& options = {});

// The result columns in their order: CIF_Original, CIF_Curat, Status, the 56 company fields.
// The command line and the office server widen a run's table to all of them, so scripts
// always see the same shape.
ResultTable with_every_result_column(const ResultTable& table);
// A bulk run over a ledger: every row asked at its own invoice date, read from
// `date_column` (see read_ledger_workbook). One output row per row of the ledger that holds a
// code or a date, in order; Data_Cautare is the row's date. A row whose date cannot be read,
// lies before 1990 or after today is not asked: its Status is DATA_INVALIDA. The same number
// at the same date is asked once, up to 100 pairs a request. Resume takes the pairs answered
// earlier today; a ledger run reports no changes. Throws what bulk_check throws, and what
// read_ledger_workbook throws before anything is asked.
ResultTable ledger_check(const std::filesystem::path& input_file, std::string_view date_column,
                         const std::optional<std::filesystem::path>& output_file = std::nullopt,
                         const ProgressCallback& progress_callback = {},
                         const EngineOptions& options = {});

}  // namespace anaf
