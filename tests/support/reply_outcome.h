// SPDX-License-Identifier: MIT
// What reading a reply body does to a batch's rows, as text: the rows after the reply was
// applied (one line each, cells with their kind), or the failure it raised. Two readers that
// give the same text for a body read it alike.
#pragma once

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include <anaf/errors.h>

#include "record/reply_reader.h"

namespace anaf::test {

// A row's cells, each with its kind.
inline std::string row_text(const ResultRow& row) {
    std::string out;
    row.for_each([&](const ColumnName& name, CellView value) {
        out += " " + name.str() + "=" + std::to_string(static_cast<int>(value.kind())) + "/" +
               text_form(value);
    });
    return out;
}

inline std::string reply_outcome(const std::string& body, bool fast) {
    Answers rows;
    rows.emplace(7, Answer{short_row(7, "FARA_RASPUNS"), {}});  // a row an earlier pass left
    std::string out;
    try {
        Reply reply = fast ? Reply::read(body) : Reply::read_with_nlohmann(body);
        std::move(reply).apply(rows);
    } catch (const Error& e) {
        out = "failed: " + std::string(e.kind_name()) + ": " + e.what() + "\n";
    } catch (const std::exception& e) {
        out = "failed: " + std::string(e.what()) + "\n";
    }
    std::vector<std::int64_t> cuis;
    for (const auto& [cui, row] : rows) {
        cuis.push_back(cui);
    }
    std::sort(cuis.begin(), cuis.end());
    for (const std::int64_t cui : cuis) {
        out += std::to_string(cui) + ":";
        out += " record=" + rows.at(cui).record + " |" + row_text(rows.at(cui).row) + "\n";
    }
    return out;
}

}  // namespace anaf::test
