// SPDX-License-Identifier: MIT
#include "bench_data.h"

#include <xlsxwriter.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include <anaf/cif.h>

#include "fake_anaf_service.h"
#include "service/company_record.h"

namespace anaf::bench {

namespace {

const std::string CHECK_DATE = "2026-12-18";

// Half "RO 1234567", a fifth "RO1234567", a tenth digits as text, a fifth whole numbers.
CellValue code_cell(std::size_t i, std::int64_t cui) {
    const std::string digits = std::to_string(cui);
    const std::size_t kind = i % 10;
    if (kind < 5)
        return "RO " + digits;
    if (kind < 7)
        return "RO" + digits;
    if (kind < 8)
        return digits;
    return cui;
}

void check(lxw_error err, const char* what) {
    if (err != LXW_NO_ERROR)
        throw std::runtime_error(std::string(what) + ": " + lxw_strerror(err));
}

RowPtr service_row(std::int64_t cui, std::size_t i) {
    auto row = std::make_shared<ResultRow>();
    if (i % 100 == 99) {
        row->append("CIF", cui);
        row->append("Status", "NOT_FOUND");
    } else {
        *row = flatten_company(test::FakeAnafService::company_record(cui, CHECK_DATE));
        row->append("Status", "OK");
    }
    return row;
}

nlohmann::json json_cell(const CellView& v) {
    if (v.is_empty())
        return nullptr;
    if (v.is_bool())
        return v.as_bool();
    if (v.is_int())
        return v.as_int();
    if (v.is_double())
        return v.as_double();
    return std::string(v.as_text());
}

}  // namespace

std::vector<InputRow> make_input_rows(std::size_t codes) {
    std::vector<InputRow> rows;
    rows.reserve(codes + codes / 1000);
    for (std::size_t i = 0; i < codes; ++i) {
        const auto cui = static_cast<std::int64_t>(10'000'000 + 73 * i);
        rows.push_back({code_cell(i, cui), "SC FIRMA " + std::to_string(i) + " SRL"});
        if (i % 1000 == 999)
            rows.push_back({CellValue(), "FARA COD " + std::to_string(i)});
    }
    return rows;
}

void write_input_workbook(const std::filesystem::path& path, const std::vector<InputRow>& rows) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    if (wb == nullptr)
        throw std::runtime_error("cannot create " + path.string());
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    worksheet_write_string(ws, 0, 0, "CIF", nullptr);
    worksheet_write_string(ws, 0, 1, "Denumire", nullptr);
    lxw_row_t r = 1;
    for (const auto& row : rows) {
        if (row.code.is_text())
            worksheet_write_string(ws, r, 0, row.code.as_text().c_str(), nullptr);
        else if (row.code.is_int())
            worksheet_write_number(ws, r, 0, static_cast<double>(row.code.as_int()), nullptr);
        worksheet_write_string(ws, r, 1, row.name.c_str(), nullptr);
        ++r;
    }
    check(workbook_close(wb), "writing the input workbook");
}

ResultTable make_result_table(const std::vector<InputRow>& rows) {
    RowBlock out;
    out.reserve(rows.size());
    const std::vector<ColumnName> hidden{"CIF", "Status"};
    std::size_t i = 0;
    for (const auto& in : rows) {
        if (in.code.is_empty())
            continue;
        const std::int64_t cui = clean_cif(in.code).value();
        RowPtr base = service_row(cui, i++);
        auto row = std::make_shared<ResultRow>(ResultRow::extending(base, hidden));
        row->append("CIF_Original", text_form(in.code));
        row->append("CIF_Curat", cui);
        row->append("Status", base->get("Status"));
        out.push_back(std::move(row));
    }
    return ResultTable::from_row_ptrs(std::move(out))
        .reorder_first({"CIF_Original", "CIF_Curat", "Status"});
}

void write_json_lines(const ResultTable& table, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    nlohmann::json header = nlohmann::json::array();
    for (const auto& c : table.columns())
        header.push_back(c.str());
    out << header.dump() << '\n';
    std::vector<CellView> cells;
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        table.row_cells(r, cells);
        nlohmann::json line = nlohmann::json::array();
        for (const CellView& v : cells)
            line.push_back(json_cell(v));
        out << line.dump() << '\n';
    }
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace anaf::bench
