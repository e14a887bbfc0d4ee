// SPDX-License-Identifier: MIT
#include "record/answer.h"

#include <string>

#include <anaf/status.h>

#include "core/column_names.h"
#include "record/record_reader.h"
#include "util/lending_pool.h"

namespace anaf {

// Makes rows without asking the service: a number with a bare status, or a found row read back
// from its stored record text.
ResultRow short_row(std::int64_t cui, std::string_view status) {
    ResultRow row;
    row.set(COL_CIF, cui);
    row.set(COL_STATUS, std::string(status));
    row.shrink_to_fit();
    return row;
}

ResultRow found_row(std::string_view record) {
    // Borrows a reader from the shared pool, as one reader must not serve two threads.
    return shared_pool<RecordReader>().lend()->found_row(record);
}

ResultRow not_found_row(std::int64_t cui) {
    return short_row(cui, status::NOT_FOUND);
}

}  // namespace anaf
