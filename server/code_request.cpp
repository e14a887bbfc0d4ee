// SPDX-License-Identifier: MIT
#include "code_request.h"

#include <nlohmann/json.hpp>

#include <anaf/query_date.h>
#include <anaf/run_summary.h>
#include <anaf_front/texts.h>

namespace anaf {

namespace {

using nlohmann::json;

// Turns a request body into two parallel lists, codes and dates, or throws a RequestProblem with
// the HTTP status and a sentence for the client. parse_code_request() checks the JSON, picks one
// of two shapes, and lets check_count(), date_of() and code_of() each refuse what they cannot
// take. Every refusal goes through refuse(), which never returns, so the code after a failed test
// can rely on it having held.
[[noreturn]] void refuse(std::string detail, int status = 400) {
    throw RequestProblem{status, std::move(detail)};
}

// Text is passed on unparsed, so "RO123" is not judged here. 12.0 is a floating-point number in
// JSON and is refused, as are true and null.
CellValue code_of(const json& value) {
    if (value.is_string()) {
        return CellValue(value.get<std::string>());
    }
    if (value.is_number_integer()) {
        return CellValue(value.get<std::int64_t>());
    }
    refuse("fiecare cod trebuie să fie un text sau un număr întreg");
}

// The holder is the whole request or a single item. A missing or null date gives "", the mark for
// today.
std::string date_of(const json& holder, const std::string& today) {
    const auto it = holder.find("date");
    if (it == holder.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string()) {
        refuse("„date” trebuie să fie un text de forma AAAA-LL-ZZ");
    }
    std::string date = it->get<std::string>();
    if (const std::string problem = query_date_problem(date, today); !problem.empty()) {
        refuse(problem);
    }
    return date;
}

// Runs before any code is converted, so an oversized list is refused cheaply. With a limit of 500,
// 500 codes pass and 501 give status 413.
void check_count(std::size_t count, std::size_t limit) {
    if (count == 0) {
        refuse("cererea nu conține niciun cod");
    }
    if (count > limit) {
        refuse("cererea are " + romanian_count(count) + " coduri; se primesc cel mult " +
                   romanian_count(limit),
               413);
    }
}

}  // namespace

CodeRequest parse_code_request(const std::string& body, std::size_t limit, bool items_allowed,
                               const std::string& today) {
    const json request = json::parse(body, nullptr, false);
    if (request.is_discarded()) {
        refuse("corpul cererii nu este JSON");
    }
    if (!request.is_object()) {
        refuse("corpul cererii trebuie să fie un obiect JSON");
    }
    CodeRequest out;
    const auto cui = request.find("cui");
    const auto items = request.find("items");
    // "cui" wins when both lists are present; "items" is then ignored.
    if (cui != request.end() && cui->is_array()) {
        check_count(cui->size(), limit);
        // Read and checked once, then copied beside each code so that both vectors keep the same
        // length.
        const std::string date = date_of(request, today);
        for (const json& code : *cui) {
            out.codes.push_back(code_of(code));
            out.dates.push_back(date);
        }
        return out;
    }
    if (items_allowed && items != request.end() && items->is_array()) {
        check_count(items->size(), limit);
        for (const json& item : *items) {
            if (!item.is_object() || !item.contains("cui")) {
                refuse("fiecare element din „items” trebuie să fie un obiect cu „cui”");
            }
            out.codes.push_back(code_of(item.at("cui")));
            // Each item has its own date; a "date" beside "items" is not read.
            out.dates.push_back(date_of(item, today));
        }
        return out;
    }
    refuse(items_allowed ? "cererea trebuie să aibă „cui” (o listă de coduri) sau „items”"
                         : "cererea trebuie să aibă „cui”: o listă de coduri");
}

}  // namespace anaf
