// SPDX-License-Identifier: MIT
// The engine's entry for one code, and the check date.
#include <ctime>
#include <memory>

#include <anaf/checks.h>
#include <anaf/cif.h>

#include "check/batch_source.h"
#include "check/output_row.h"
#include "store/run_history.h"
#include "util/local_time.h"

namespace anaf {

std::string today_date() {
    return today_date(StoreOptions{});
}

std::string today_date(const StoreOptions& store) {
    const std::tm now = local_time(static_cast<std::time_t>(wall_clock_ms(store) / 1000));
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &now);
    return text;
}

ResultTable single_check(const CellValue& cif_input, const EngineOptions& options) {
    const auto number = clean_cif(cif_input);
    RowPtr service_row;
    RunReport report;
    if (number) {
        // A person typing one code wants ANAF's answer now: stored answers are never reused
        // here, but the answer is recorded.
        const std::string date = options.date.empty() ? today_date(options.store) : options.date;
        BatchAnswers answers = BatchSource(options, options.observer).ask({*number}, date);
        RunHistory history(options.store);
        history.record({*number}, answers.rows, answers.records, date);
        history.fill(report);
        service_row = std::make_shared<const ResultRow>(std::move(answers.rows.at(0)));
    }
    ResultTable table =
        ResultTable::from_rows({output_row(text_form(cif_input), number, service_row)});
    if (options.observer != nullptr) {
        options.observer->on_finished(report);
    }
    return table;
}

}  // namespace anaf
