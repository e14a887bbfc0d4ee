// SPDX-License-Identifier: MIT
#include "service/company_record.h"

#include <algorithm>

#include <anaf/columns.h>

namespace anaf {

namespace {

using nlohmann::json;

// Flattens one company record, a nested JSON object, into a row with one cell per entry of
// COMPANY_FIELDS. That table drives everything: company_columns and repeating_fields are each
// derived from it once, on first use, and flatten_company walks all three by the same index. For
// each entry it finds the section, reads the member through safe_get and turns it into a cell.
// Missing or blank parts fall back to shared static values, so gaps become empty cells instead of
// errors. The references passed around point into the caller's record, which must stay alive
// meanwhile.
constexpr std::string_view GENERAL = "date_generale";
constexpr std::string_view VAT = "inregistrare_scop_Tva";
// Unlike the other section names, this one is a member of the VAT section, so flatten_company
// resolves it separately.
constexpr std::string_view VAT_PERIOD = "perioade_TVA";
constexpr std::string_view VAT_ON_RECEIPT = "inregistrare_RTVAI";
constexpr std::string_view INACTIVE = "stare_inactiv";
constexpr std::string_view SPLIT_VAT = "inregistrare_SplitTVA";
constexpr std::string_view HEAD_OFFICE = "adresa_sediu_social";
constexpr std::string_view FISCAL_DOMICILE = "adresa_domiciliu_fiscal";

// The default result of safe_get. It is a static because safe_get returns a reference that must
// stay valid after the call.
const json& null_json() {
    static const json null_value;
    return null_value;
}

// Stands in for a missing section: every member looked up in it is absent, so callers need no case
// of their own for it.
const json& empty_object() {
    static const json object = json::object();
    return object;
}

}  // namespace

// Judges by kind and content, so a section sent as null, [] or "" is treated just like one left
// out. section_of relies on this to swap in the empty object.
bool is_blank_json(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return true;
        case json::value_t::boolean:
            return !v.get<bool>();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            // Reading integers as doubles may lose digits but never turns a non-zero one into 0.0,
            // so the test holds for all three number kinds.
            return v.get<double>() == 0.0;
        case json::value_t::string:
            return v.get_ref<const std::string&>().empty();  // json::empty() is false for a text
        case json::value_t::array:
        case json::value_t::object:
            return v.empty();
        default:
            return false;
    }
}

namespace {

// Only blank values are replaced. A non-blank value of the wrong kind, such as the number 5, is
// returned as it stands, and safe_get later reads each of its members as null.
const json& section_of(const json& parent, std::string_view name) {
    const json& s = safe_get(parent, name, empty_object());
    return is_blank_json(s) ? empty_object() : s;
}

// The v9 service sends the VAT periods as a list; the period in force is the object with the
// latest start date (ISO dates compare as text; on a tie the first one wins).
const json& period_in_force(const json& periods) {
    if (!periods.is_array()) {
        // Anything but a list is taken as the period itself, which covers a single object and the
        // empty object section_of gives for missing periods.
        return periods;
    }
    // Starts at the empty object, so an empty list, or one holding no objects, still returns a
    // valid reference and gives empty period cells.
    const json* best = &empty_object();
    std::string best_start;
    bool found = false;
    for (const json& p : periods) {
        if (!p.is_object()) {
            continue;
        }
        const json& start = safe_get(p, "data_inceput_ScpTVA");
        // A period whose start is missing or not a text counts as "", which sorts before every
        // date, so any dated period beats it.
        const std::string text = start.is_string() ? start.get<std::string>() : std::string();
        // `found` lets the first object in even when its start is "", which is not greater than
        // the initial best_start. With starts "2015-01-01", "2020-03-01" and "2020-03-01", the
        // second replaces the first and the third, being equal, does not replace the second.
        if (!found || text > best_start) {
            best = &p;
            best_start = text;
            found = true;
        }
    }
    return *best;
}

}  // namespace

// The order of entries is the order of the row's columns, and the index of an entry is shared with
// company_columns and repeating_fields. Keep entries of one section next to each other:
// flatten_company looks a section up again whenever the name changes, so scattering them costs
// extra lookups, though the cells stay the same. Each entry gives the column, the section and the
// member's name in the record; the head office and fiscal domicile members differ by their first
// letter, s or d.
const std::array<CompanyField, COMPANY_FIELD_COUNT> COMPANY_FIELDS = {{
    {columns::CIF, GENERAL, "cui"},
    {columns::DATA_CAUTARE, GENERAL, "data"},
    {columns::DENUMIRE, GENERAL, "denumire"},
    {columns::ADRESA_TEXT, GENERAL, "adresa"},
    {columns::NR_REG_COM, GENERAL, "nrRegCom"},
    {columns::TELEFON, GENERAL, "telefon"},
    {columns::FAX, GENERAL, "fax"},
    {columns::COD_POSTAL, GENERAL, "codPostal"},
    {columns::ACT_AUTORIZARE, GENERAL, "act"},
    {columns::STARE_INREGISTRARE, GENERAL, "stare_inregistrare"},
    {columns::DATA_INREGISTRARE, GENERAL, "data_inregistrare"},
    {columns::COD_CAEN, GENERAL, "cod_CAEN"},
    {columns::IBAN, GENERAL, "iban"},
    {columns::RO_E_FACTURA, GENERAL, "statusRO_e_Factura"},
    {columns::ORGAN_FISCAL_COMPETENT, GENERAL, "organFiscalCompetent"},
    {columns::FORMA_DE_PROPRIETATE, GENERAL, "forma_de_proprietate"},
    {columns::FORMA_ORGANIZARE, GENERAL, "forma_organizare"},
    {columns::FORMA_JURIDICA, GENERAL, "forma_juridica"},
    {columns::PLATITOR_TVA_SCPTVA, VAT, "scpTVA"},
    {columns::TVA_DATA_INCEPUT_SCPTVA, VAT_PERIOD, "data_inceput_ScpTVA"},
    {columns::TVA_DATA_SFARSIT_SCPTVA, VAT_PERIOD, "data_sfarsit_ScpTVA"},
    {columns::TVA_DATA_ANUL_IMP_SCPTVA, VAT_PERIOD, "data_anul_imp_ScpTVA"},
    {columns::TVA_MESAJ_SCPTVA, VAT_PERIOD, "mesaj_ScpTVA"},
    {columns::TVA_INCASARE_STATUS, VAT_ON_RECEIPT, "statusTvaIncasare"},
    {columns::TVA_INCASARE_DATAINCEPUT, VAT_ON_RECEIPT, "dataInceputTvaInc"},
    {columns::TVA_INCASARE_DATASFARSIT, VAT_ON_RECEIPT, "dataSfarsitTvaInc"},
    {columns::TVA_INCASARE_DATAACTUALIZARE, VAT_ON_RECEIPT, "dataActualizareTvaInc"},
    {columns::TVA_INCASARE_DATAPUBLICARE, VAT_ON_RECEIPT, "dataPublicareTvaInc"},
    {columns::TVA_INCASARE_TIPACT, VAT_ON_RECEIPT, "tipActTvaInc"},
    {columns::INACTIV_STATUS, INACTIVE, "statusInactivi"},
    {columns::INACTIV_DATAINACTIVARE, INACTIVE, "dataInactivare"},
    {columns::INACTIV_DATAREACTIVARE, INACTIVE, "dataReactivare"},
    {columns::INACTIV_DATAPUBLICARE, INACTIVE, "dataPublicare"},
    {columns::INACTIV_DATARADIERE, INACTIVE, "dataRadiere"},
    {columns::SPLITTVA_STATUS, SPLIT_VAT, "statusSplitTVA"},
    {columns::SPLITTVA_DATAINCEPUT, SPLIT_VAT, "dataInceputSplitTVA"},
    {columns::SPLITTVA_DATAANULARE, SPLIT_VAT, "dataAnulareSplitTVA"},
    {columns::SEDIU_STRADA, HEAD_OFFICE, "sdenumire_Strada"},
    {columns::SEDIU_NUMAR, HEAD_OFFICE, "snumar_Strada"},
    {columns::SEDIU_LOCALITATE, HEAD_OFFICE, "sdenumire_Localitate"},
    {columns::SEDIU_CODLOCALITATE, HEAD_OFFICE, "scod_Localitate"},
    {columns::SEDIU_JUDET, HEAD_OFFICE, "sdenumire_Judet"},
    {columns::SEDIU_CODJUDET, HEAD_OFFICE, "scod_Judet"},
    {columns::SEDIU_CODJUDETAUTO, HEAD_OFFICE, "scod_JudetAuto"},
    {columns::SEDIU_TARA, HEAD_OFFICE, "stara"},
    {columns::SEDIU_DETALII, HEAD_OFFICE, "sdetalii_Adresa"},
    {columns::SEDIU_CODPOSTAL, HEAD_OFFICE, "scod_Postal"},
    {columns::DOMFISC_STRADA, FISCAL_DOMICILE, "ddenumire_Strada"},
    {columns::DOMFISC_NUMAR, FISCAL_DOMICILE, "dnumar_Strada"},
    {columns::DOMFISC_LOCALITATE, FISCAL_DOMICILE, "ddenumire_Localitate"},
    {columns::DOMFISC_CODLOCALITATE, FISCAL_DOMICILE, "dcod_Localitate"},
    {columns::DOMFISC_JUDET, FISCAL_DOMICILE, "ddenumire_Judet"},
    {columns::DOMFISC_CODJUDET, FISCAL_DOMICILE, "dcod_Judet"},
    {columns::DOMFISC_CODJUDETAUTO, FISCAL_DOMICILE, "dcod_JudetAuto"},
    {columns::DOMFISC_TARA, FISCAL_DOMICILE, "dtara"},
    {columns::DOMFISC_DETALII, FISCAL_DOMICILE, "ddetalii_Adresa"},
    {columns::DOMFISC_CODPOSTAL, FISCAL_DOMICILE, "dcod_Postal"},
}};

// Looks the key up with find because operator[] on a const json requires the key to exist. The
// fallback is returned by reference, so a temporary must not be passed if the result is kept. A
// member that is present but null is returned as null, not replaced by the fallback.
const json& safe_get(const json& d, std::string_view key, const json& fallback) {
    if (!d.is_object()) {
        return fallback;
    }
    const auto it = d.find(key);
    return it == d.end() ? fallback : *it;
}

const json& safe_get(const json& d, std::string_view key) {
    return safe_get(d, key, null_json());
}

// The switch follows nlohmann's own kinds, so 5 stays a whole number and 5.0 a decimal. Kinds not
// named, null among them, give an empty cell.
CellValue cell_from_json(const json& value) {
    switch (value.type()) {
        case json::value_t::boolean:
            return CellValue(value.get<bool>());
        case json::value_t::number_integer:
            return CellValue(value.get<std::int64_t>());
        // nlohmann parses integers without a minus sign as unsigned, so this is the usual path for
        // whole numbers. They become signed cells as long as they fit.
        case json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            // The limit is compared as unsigned, before the cast: 9223372036854775807 passes,
            // while 9223372036854775808 would turn negative and goes to text instead.
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) {
                return CellValue(static_cast<std::int64_t>(u));
            }
            return CellValue(std::to_string(u));  // beyond int64: keep every digit as text
        }
        case json::value_t::number_float:
            return CellValue(value.get<double>());
        case json::value_t::string:
            return CellValue(value.get<std::string>());
        case json::value_t::array:
        case json::value_t::object:
            return CellValue(value.dump());
        default:
            return CellValue();
    }
}

// Builds the column names in table order on the first call and hands out the same vector
// afterwards, so rows do not create their names anew and position i always names
// COMPANY_FIELDS[i].
const std::vector<ColumnName>& company_columns() {
    static const std::vector<ColumnName> columns = [] {
        std::vector<ColumnName> c;
        for (const auto& f : COMPANY_FIELDS) {
            c.emplace_back(f.key);
        }
        return c;
    }();
    return columns;
}

// Marks, by table index, the fields whose texts flatten_company appends as shared. The list below
// is matched by column key and not by position, so its order is free, and a column added to
// COMPANY_FIELDS stays unmarked until it is named here.
const std::array<bool, COMPANY_FIELD_COUNT>& repeating_fields() {
    static const auto table = [] {
        // Dates repeat too: some 13,000 days since the register began, the query date in
        // every record of a run. Postal codes and streets are too many to keep once.
        const std::array repeating = {columns::DATA_CAUTARE,
                                      columns::STARE_INREGISTRARE,
                                      columns::DATA_INREGISTRARE,
                                      columns::COD_CAEN,
                                      columns::ORGAN_FISCAL_COMPETENT,
                                      columns::FORMA_DE_PROPRIETATE,
                                      columns::FORMA_ORGANIZARE,
                                      columns::FORMA_JURIDICA,
                                      columns::TVA_DATA_INCEPUT_SCPTVA,
                                      columns::TVA_DATA_SFARSIT_SCPTVA,
                                      columns::TVA_DATA_ANUL_IMP_SCPTVA,
                                      columns::TVA_MESAJ_SCPTVA,
                                      columns::TVA_INCASARE_DATAINCEPUT,
                                      columns::TVA_INCASARE_DATASFARSIT,
                                      columns::TVA_INCASARE_DATAACTUALIZARE,
                                      columns::TVA_INCASARE_DATAPUBLICARE,
                                      columns::TVA_INCASARE_TIPACT,
                                      columns::INACTIV_DATAINACTIVARE,
                                      columns::INACTIV_DATAREACTIVARE,
                                      columns::INACTIV_DATAPUBLICARE,
                                      columns::INACTIV_DATARADIERE,
                                      columns::SPLITTVA_DATAINCEPUT,
                                      columns::SPLITTVA_DATAANULARE,
                                      columns::SEDIU_LOCALITATE,
                                      columns::SEDIU_CODLOCALITATE,
                                      columns::SEDIU_JUDET,
                                      columns::SEDIU_CODJUDET,
                                      columns::SEDIU_CODJUDETAUTO,
                                      columns::SEDIU_TARA,
                                      columns::DOMFISC_LOCALITATE,
                                      columns::DOMFISC_CODLOCALITATE,
                                      columns::DOMFISC_JUDET,
                                      columns::DOMFISC_CODJUDET,
                                      columns::DOMFISC_CODJUDETAUTO,
                                      columns::DOMFISC_TARA};
        // The braces set every flag to false, so only columns named above end up true.
        std::array<bool, COMPANY_FIELD_COUNT> t{};
        for (std::size_t i = 0; i < COMPANY_FIELD_COUNT; ++i) {
            for (const auto name : repeating) {
                // Keeping the earlier value of t[i] matters: without it, the next name that
                // differs would clear a match already made.
                t[i] = t[i] || COMPANY_FIELDS[i].key == name;
            }
        }
        return t;
    }();
    return table;
}

// Resolves the VAT section and its period first, then makes one pass over the table. Each entry
// appends exactly one cell, present or not, so every record gives the same columns in the same
// order. A `company` that is no object gives a row of empty cells.
ResultRow flatten_company(const json& company) {
    const std::vector<ColumnName>& keys = company_columns();
    const json& vat = section_of(company, VAT);
    const json& periods = section_of(vat, VAT_PERIOD);
    // Looked up in `vat`, not in `company`. If the VAT section is missing, `vat` is the empty
    // object and the periods come out empty as well.
    const json& period = period_in_force(periods);
    // Returns a reference by explicit type. A plain auto return would copy the section, and the
    // loop stores the address of what it gets.
    auto section = [&](std::string_view name) -> const json& {
        if (name == VAT) {
            return vat;
        }
        if (name == VAT_PERIOD) {
            return period;
        }
        return section_of(company, name);
    };
    ResultRow row;
    row.reserve(1024);  // shrunk once complete
    const auto& repeating = repeating_fields();
    // The table lists each section's fields together: look a section up once, not per field.
    std::string_view current_name;
    // Null means no section has been looked up yet, and the pointer is set before its first use
    // because the test below checks for null first.
    const json* current = nullptr;
    for (std::size_t i = 0; i < COMPANY_FIELDS.size(); ++i) {
        const CompanyField& f = COMPANY_FIELDS[i];
        // The first 18 entries share the general section and cost one lookup between them; the
        // whole table has eight such runs, so eight lookups serve a record.
        if (current == nullptr || f.section != current_name) {
            current = &section(f.section);
            current_name = f.section;
        }
        const json& value = safe_get(*current, f.member);
        // The kind is tested as well as the flag, because get_ref to a string throws on any other
        // kind: a null date in a repeating field takes the other branch and gives an empty cell.
        if (repeating[i] && value.is_string()) {
            row.append_shared_text(keys[i], value.get_ref<const std::string&>());
        } else {
            row.append(keys[i], cell_from_json(value));
        }
    }
    return row;
}

}  // namespace anaf
