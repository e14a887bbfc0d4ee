// SPDX-License-Identifier: MIT
#include "bench_data.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include <anaf/cif.h>

#include "fake_anaf_service.h"
#include "record/reference_reader.h"
#include "workbook/xlsx/sheet_stream_writer.h"

namespace anaf::bench {

namespace {

// Derives benchmark data from company codes and row indexes, so the same arguments give the same
// data. make_input_rows makes the input, write_input_workbook streams it into a sheet, and
// make_result_table turns the same rows into the table that write_json_lines dumps. varied_record
// is the common source: varied_reply wraps its records as a service reply, and service_row
// flattens one into a table row. Each drawn field has a salt of its own, since a shared salt would
// tie two fields together.
const std::string CHECK_DATE = "2026-12-18";

// A well-mixed 64-bit hash of the code: each field draws its own part.
std::uint64_t mix(std::int64_t cui, std::uint64_t salt) {
    std::uint64_t x = static_cast<std::uint64_t>(cui) * 0x9E3779B97F4A7C15ull + salt;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    // A multiplication carries changes only towards the high bits, so the shift folds them back
    // into the low bits, which the callers' % depends on.
    return x ^ (x >> 29);
}

template <std::size_t N>
const char* pick(const char* const (&list)[N], std::int64_t cui, std::uint64_t salt) {
    return list[mix(cui, salt) % N];
}

// Digits come off the low end of the hash, so a hash ending in 4721 gives "127" for a count of 3.
std::string digits(std::int64_t cui, std::uint64_t salt, int count) {
    std::string out;
    std::uint64_t x = mix(cui, salt);
    for (int i = 0; i < count; ++i, x /= 10) {
        out += static_cast<char>('0' + x % 10);
    }
    return out;
}

// Years run from first_year to first_year + years - 1, so years must be above zero. Days stop at
// 28, so the date exists in every month. With 1991 and 35, a hash of 1000 gives 1000 % 35 = 20,
// 142 % 12 = 10 and 10 % 28 = 10, hence "2011-11-11".
std::string date_of(std::int64_t cui, std::uint64_t salt, int first_year, int years) {
    const std::uint64_t x = mix(cui, salt);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", first_year + static_cast<int>(x % years),
                  1 + static_cast<int>(x / 7 % 12), 1 + static_cast<int>(x / 97 % 28));
    return text;
}

constexpr const char* NAME_WORDS[] = {
    "TRANSPORT",  "CONSTRUCT", "AGRO",    "MEDICAL", "SOFT",   "COMERT", "DISTRIBUTIE",
    "CONSULTING", "ALIMENTAR", "AUTO",    "TEHNIC",  "DESIGN", "INVEST", "LOGISTIC",
    "PROIECT",    "SERVICE",   "INSTAL",  "EXPERT",  "GRUP",   "IMPEX",  "NORD",
    "CARPATI",    "DUNAREA",   "MOLDOVA", "BANAT",   "DELTA",  "FLORA",  "ȘTEFAN"};
constexpr const char* STREETS[] = {"Str. Academiei",
                                   "Bd. Ștefan cel Mare și Sfânt",
                                   "Str. Memorandumului",
                                   "Calea Victoriei",
                                   "Str. Mihai Eminescu",
                                   "Bd. Unirii",
                                   "Str. Republicii",
                                   "Aleea Teilor",
                                   "Str. Avram Iancu",
                                   "Șos. Pantelimon",
                                   "Str. Gării",
                                   "Bd. Independenței",
                                   "Str. Florilor",
                                   "Calea Moșilor",
                                   "Str. Libertății",
                                   "Str. Tudor Vladimirescu",
                                   "Bd. Revoluției din 1989",
                                   "Str. Primăverii"};
constexpr const char* CAEN[] = {"6201", "4941", "4120", "4711", "5610", "7022", "4321",
                                "8621", "4520", "1071", "6820", "4690", "7112", "0111"};
constexpr const char* FORMS[] = {"SOCIETATE COMERCIALĂ CU RĂSPUNDERE LIMITATĂ",
                                 "SOCIETATE PE ACȚIUNI", "PERSOANĂ FIZICĂ AUTORIZATĂ",
                                 "ÎNTREPRINDERE INDIVIDUALĂ"};

// Uses six salts, from salt to salt + 5, so callers must leave that much room: the head office
// takes 20 to 25, a separate fiscal domicile 40 to 45. The prefix starts each key.
void vary_address(nlohmann::json& address, char prefix, std::int64_t cui, std::uint64_t salt) {
    const std::string x(1, prefix);
    address[x + "denumire_Strada"] = pick(STREETS, cui, salt);
    address[x + "numar_Strada"] = std::to_string(1 + mix(cui, salt + 1) % 240);
    address[x + "cod_Postal"] = digits(cui, salt + 2, 6);
    address[x + "detalii_Adresa"] =
        mix(cui, salt + 3) % 3 == 0
            ? "BL. " + digits(cui, salt + 4, 2) + ", AP. " + digits(cui, salt + 5, 2)
            : std::string();
}

// Half "RO 1234567", a fifth "RO1234567", a tenth digits as text, a fifth whole numbers.
CellValue code_cell(std::size_t i, std::int64_t cui) {
    const std::string digits = std::to_string(cui);
    // The form follows the row index, not the code, so ten consecutive rows hold the exact shares:
    // indexes 0 to 4, 5 and 6, 7, then 8 and 9.
    const std::size_t kind = i % 10;
    if (kind < 5) {
        return "RO " + digits;
    }
    if (kind < 7) {
        return "RO" + digits;
    }
    if (kind < 8) {
        return digits;
    }
    return cui;
}

}  // namespace

// Starts from the fake's record and overwrites chosen fields; the county and locality, for
// example, stay as the fake gave them. Later steps read what earlier ones wrote, so the head
// office must be varied before it is copied.
nlohmann::json varied_record(std::int64_t cui, const std::string& date) {
    nlohmann::json record = test::FakeAnafService::company_record(cui, date);
    auto& general = record["date_generale"];
    const std::string registered = date_of(cui, 1, 1991, 35);
    general["denumire"] = std::string(pick(NAME_WORDS, cui, 2)) + " " + pick(NAME_WORDS, cui, 3) +
                          " " + digits(cui, 4, 3) + (mix(cui, 5) % 4 == 0 ? " S.A." : " S.R.L.");
    general["telefon"] = mix(cui, 6) % 4 == 0 ? std::string() : "07" + digits(cui, 7, 8);
    general["data_inregistrare"] = registered;
    // Rebuilt from the same date as data_inregistrare so that the two agree: "2014-03-09" becomes
    // "09.03.2014".
    general["stare_inregistrare"] = "INREGISTRAT din data " + registered.substr(8, 2) + "." +
                                    registered.substr(5, 2) + "." + registered.substr(0, 4);
    general["cod_CAEN"] = pick(CAEN, cui, 8);
    general["forma_juridica"] = pick(FORMS, cui, 9);
    general["iban"] = mix(cui, 10) % 2 == 0
                          ? "RO" + digits(cui, 11, 2) + "BTRL" + digits(cui, 12, 16)
                          : std::string();
    auto& head_office = record["adresa_sediu_social"];
    vary_address(head_office, 's', cui, 20);
    auto& domicile = record["adresa_domiciliu_fiscal"];
    if (mix(cui, 30) % 3 == 0) {
        vary_address(domicile, 'd', cui, 40);  // a fiscal domicile elsewhere
    } else {
        // Here the domicile is the head office, so the street fields are copied under the 'd'
        // keys, not drawn again.
        for (const char* m : {"denumire_Strada", "numar_Strada", "cod_Postal", "detalii_Adresa"}) {
            domicile[std::string("d") + m] = head_office[std::string("s") + m];
        }
    }
    general["codPostal"] = head_office["scod_Postal"];
    // Joined from the varied head office so that both sections agree; get<std::string>() throws if
    // a part is not text.
    general["adresa"] = head_office["sdenumire_Judet"].get<std::string>() + ", " +
                        head_office["sdenumire_Localitate"].get<std::string>() + ", " +
                        head_office["sdenumire_Strada"].get<std::string>() + " Nr. " +
                        head_office["snumar_Strada"].get<std::string>();
    auto& periods = record["inregistrare_scop_Tva"]["perioade_TVA"];
    periods[1]["data_inceput_ScpTVA"] = date_of(cui, 50, 2017, 9);
    return record;
}

std::string varied_reply(const std::vector<std::int64_t>& cuis, const std::string& date) {
    // An explicit array, so that an empty list of codes gives [] and not null.
    nlohmann::json found = nlohmann::json::array();
    for (const std::int64_t cui : cuis) {
        found.push_back(varied_record(cui, date));
    }
    return nlohmann::json{{"cod", 200},
                          {"message", "SUCCESS"},
                          {"found", std::move(found)},
                          {"notFound", nlohmann::json::array()}}
        .dump();
}

namespace {

RowPtr service_row(std::int64_t cui, std::size_t i) {
    auto row = std::make_shared<ResultRow>();
    // Matches indexes 99, 199 and so on. Such a row has no company fields, but both branches set
    // Status because make_result_table reads it.
    if (i % 100 == 99) {
        row->append("CIF", cui);
        row->append("Status", "NOT_FOUND");
    } else {
        *row = flatten_company(varied_record(cui, CHECK_DATE));
        row->append("Status", "OK");
    }
    return row;
}

// An empty text is no cell in our workbook, so none in openpyxl's either.
nlohmann::json json_cell(const CellView& v) {
    if (v.is_empty() || (v.is_text() && v.as_text().empty())) {
        return nullptr;
    }
    if (v.is_bool()) {
        return v.as_bool();
    }
    if (v.is_int()) {
        return v.as_int();
    }
    if (v.is_double()) {
        return v.as_double();
    }
    return std::string(v.as_text());
}

}  // namespace

std::vector<InputRow> make_input_rows(std::size_t codes) {
    std::vector<InputRow> rows;
    // This is the exact final size: 2500 codes give 2502 rows, the extra ones after indexes 999
    // and 1999.
    rows.reserve(codes + codes / 1000);
    for (std::size_t i = 0; i < codes; ++i) {
        // The step of 73 keeps the codes distinct: index 2 gives 10000146.
        const auto cui = static_cast<std::int64_t>(10'000'000 + 73 * i);
        rows.push_back({code_cell(i, cui), "SC FIRMA " + std::to_string(i) + " SRL"});
        if (i % 1000 == 999) {
            rows.push_back({CellValue(), "FARA COD " + std::to_string(i)});
        }
    }
    return rows;
}

void write_input_workbook(const std::filesystem::path& path, const std::vector<InputRow>& rows) {
    detail::SheetStreamWriter sheet(path, {});
    sheet.add_row({CellView::of_text("CIF"), CellView::of_text("Denumire")});
    for (const auto& row : rows) {
        sheet.add_row({CellView(row.code), CellView::of_text(row.name)});
    }
    sheet.finish();
}

// Rows with an empty code give no result row. Every other code must be one that clean_cif accepts,
// as there is no fallback value.
ResultTable make_result_table(const std::vector<InputRow>& rows) {
    RowBlock out;
    out.reserve(rows.size());
    // The base row already has CIF and Status. They are hidden because the extending row adds its
    // own CIF_Curat and Status.
    const std::vector<ColumnName> hidden{"CIF", "Status"};
    std::size_t i = 0;
    for (const auto& in : rows) {
        if (in.code.is_empty()) {
            continue;
        }
        const std::int64_t cui = clean_cif(in.code).value();
        // The index counts codes, not input rows, so skipped empty rows do not shift which codes
        // become NOT_FOUND.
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
    for (const auto& c : table.columns()) {
        header.push_back(c.str());
    }
    out << header.dump() << '\n';
    std::vector<CellView> cells;
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        table.row_cells(r, cells);
        nlohmann::json line = nlohmann::json::array();
        for (const CellView& v : cells) {
            line.push_back(json_cell(v));
        }
        out << line.dump() << '\n';
    }
    // A failed open leaves the stream in an error state that later writes do not clear, so a path
    // that cannot be opened is reported here.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace anaf::bench
