// SPDX-License-Identifier: MIT
#include "record/record_text.h"

#include "record/record_schema.h"
#include "util/json_spans.h"

namespace anaf {

// Takes the echoed date out of a record's text and puts it back at the same byte offset.
// split_record looks for the date only inside the general section and returns the whole text uncut
// when either is missing; join_record needs the offset and the value from that same split.
SplitRecord split_record(std::string_view record) {
    // Any occurrence restores exactly; the first is found soonest, and the same record always
    // gives the same cut.
    const auto general = json_first_member_text(record, section_name(ECHOED_DATE_SECTION));
    const auto echoed = general ? json_first_member_text(*general, ECHOED_DATE) : std::nullopt;
    if (!echoed) {
        return {std::string(record), std::nullopt, {}};
    }
    // The subtraction works because `echoed` is a view into `record`'s own bytes, not a copy.
    const auto at = static_cast<std::size_t>(echoed->data() - record.data());
    std::string shared;
    shared.reserve(record.size() - echoed->size());
    shared.append(record.substr(0, at)).append(record.substr(at + echoed->size()));
    return {std::move(shared), static_cast<std::int64_t>(at), std::string(*echoed)};
}

std::string join_record(std::string_view shared, std::optional<std::int64_t> cut_at,
                        std::string_view echoed) {
    // The sign is tested before the cast, which would turn -1 into a huge offset. An offset equal
    // to the size is valid and appends at the end.
    if (!cut_at || *cut_at < 0 || static_cast<std::size_t>(*cut_at) > shared.size()) {
        return std::string(shared);
    }
    const auto at = static_cast<std::size_t>(*cut_at);
    std::string record;
    record.reserve(shared.size() + echoed.size());
    record.append(shared.substr(0, at)).append(echoed).append(shared.substr(at));
    return record;
}

std::string usual_echo(std::string_view query_date) {
    std::string echo;
    echo.reserve(query_date.size() + 2);
    echo.push_back('"');
    echo.append(query_date);
    echo.push_back('"');
    return echo;
}

}  // namespace anaf
