// SPDX-License-Identifier: MIT
// A stored company record (the JSON text a reply held) read back: as the row a reply gives,
// for a resumed or reused answer, or as the values the change report compares.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <anaf/result_table.h>

#include "record/record_schema.h"

namespace anaf {

// One parser's buffers, kept from record to record. Not thread-safe: one reader per thread.
class RecordReader {
  public:
    RecordReader();
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // The row a reply holding this record gives (Status OK). Read with simdjson, or by the
    // reference reader where simdjson passes the record on. Throws JsonDecodeError for a
    // text that is not JSON.
    ResultRow found_row(std::string_view record_json);

    // The watched facts' values; nothing when the text is not a JSON object.
    std::optional<WatchedValues> watched(std::string_view record_json);

  private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

}  // namespace anaf
