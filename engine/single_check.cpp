// SPDX-License-Identifier: MIT
// The engine's entry for one code, and the check date.
#include <ctime>
#include <memory>

#include "checks.h"
#include "cif.h"

namespace anaf {
namespace {

// The two platform calls take their arguments in opposite order. Both fill the caller's struct
// rather than a static buffer shared between threads, as std::localtime does.
std::tm local_time(std::time_t t) {
    std::tm out{};
#ifdef _WIN32
    localtime_s(&out, &t);
#else
    localtime_r(&t, &out);
#endif
    return out;
}

}  // namespace

std::string today_date() {
    const std::tm now = local_time(std::time(nullptr));
    // "2024-03-07" takes 10 characters and a terminator, so 16 bytes are enough for a four-digit
    // year.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &now);
    return text;
}

ResultTable single_check(const CellValue& cif_input, const EngineOptions& options) {
    static const ColumnName original("CIF_Original");
    static const ColumnName clean("CIF_Curat");
    static const ColumnName cif("CIF");
    static const ColumnName status("Status");

    const auto number = clean_cif(cif_input);
    const std::string original_text = cif_input.is_empty() ? std::string() : text_form(cif_input);
    // A code that does not parse ends here, before a client exists, so no request is sent. The row
    // still carries the text as entered.
    if (!number) {
        ResultRow row;
        row.set(original, original_text);
        row.set(clean, "");
        row.set(status, "CIF_INVALID");
        return ResultTable::from_rows({std::move(row)});
    }

    const std::string date = today_date();
    AnafVatClient client(options.api_url, options.hooks, options.timeouts);
    // One number gives one row, and at(0) throws rather than reading past the end if there were
    // none. The row is held by shared_ptr because the output row goes on referring to its fields.
    auto service_row = std::make_shared<const ResultRow>(client.check_batch({*number}, date).at(0));

    // The service row's fields follow our three leading columns, shared rather than copied.
    ResultRow row = ResultRow::extending(service_row, {cif, status});
    row.set(original, original_text);
    row.set(clean, *number);
    const CellValue* service_status = service_row->find(status);
    // A service row without a Status field gives an empty status, not an error.
    row.set(status, service_status != nullptr ? *service_status : CellValue(""));
    return ResultTable::from_rows({std::move(row)});
}

}  // namespace anaf
