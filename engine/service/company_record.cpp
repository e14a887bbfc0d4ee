// SPDX-License-Identifier: MIT
#include "service/company_record.h"

#include <algorithm>

namespace anaf {

namespace {

using nlohmann::json;

constexpr std::string_view GENERAL = "date_generale";
constexpr std::string_view VAT = "inregistrare_scop_Tva";
constexpr std::string_view VAT_PERIOD = "perioade_TVA";
constexpr std::string_view VAT_ON_RECEIPT = "inregistrare_RTVAI";
constexpr std::string_view INACTIVE = "stare_inactiv";
constexpr std::string_view SPLIT_VAT = "inregistrare_SplitTVA";
constexpr std::string_view HEAD_OFFICE = "adresa_sediu_social";
constexpr std::string_view FISCAL_DOMICILE = "adresa_domiciliu_fiscal";

const json& null_json() {
    static const json null_value;
    return null_value;
}

const json& empty_object() {
    static const json object = json::object();
    return object;
}

// null, false, zero, "", [] and {} all stand for a missing section.
bool is_blank(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return true;
        case json::value_t::boolean:
            return !v.get<bool>();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return v.get<double>() == 0.0;
        case json::value_t::string:
        case json::value_t::array:
        case json::value_t::object:
            return v.empty();
        default:
            return false;
    }
}

const json& section_of(const json& parent, std::string_view name) {
    const json& s = safe_get(parent, name, empty_object());
    return is_blank(s) ? empty_object() : s;
}

// The v9 service sends the VAT periods as a list; the period in force is the object with the
// latest start date (ISO dates compare as text; on a tie the first one wins).
const json& period_in_force(const json& periods) {
    if (!periods.is_array())
        return periods;
    const json* best = &empty_object();
    std::string best_start;
    bool found = false;
    for (const json& p : periods) {
        if (!p.is_object())
            continue;
        const json& start = safe_get(p, "data_inceput_ScpTVA");
        const std::string text = start.is_string() ? start.get<std::string>() : std::string();
        if (!found || text > best_start) {
            best = &p;
            best_start = text;
            found = true;
        }
    }
    return *best;
}

}  // namespace

const std::array<CompanyField, COMPANY_FIELD_COUNT> COMPANY_FIELDS = {{
    {"CIF", GENERAL, "cui"},
    {"Data_Cautare", GENERAL, "data"},
    {"Denumire", GENERAL, "denumire"},
    {"Adresa_Text", GENERAL, "adresa"},
    {"Nr_Reg_Com", GENERAL, "nrRegCom"},
    {"Telefon", GENERAL, "telefon"},
    {"Fax", GENERAL, "fax"},
    {"Cod_Postal", GENERAL, "codPostal"},
    {"Act_Autorizare", GENERAL, "act"},
    {"Stare_Inregistrare", GENERAL, "stare_inregistrare"},
    {"Data_Inregistrare", GENERAL, "data_inregistrare"},
    {"Cod_CAEN", GENERAL, "cod_CAEN"},
    {"IBAN", GENERAL, "iban"},
    {"RO_e_Factura", GENERAL, "statusRO_e_Factura"},
    {"Organ_Fiscal_Competent", GENERAL, "organFiscalCompetent"},
    {"Forma_de_Proprietate", GENERAL, "forma_de_proprietate"},
    {"Forma_Organizare", GENERAL, "forma_organizare"},
    {"Forma_Juridica", GENERAL, "forma_juridica"},
    {"Platitor_TVA_scpTVA", VAT, "scpTVA"},
    {"TVA_data_inceput_ScpTVA", VAT_PERIOD, "data_inceput_ScpTVA"},
    {"TVA_data_sfarsit_ScpTVA", VAT_PERIOD, "data_sfarsit_ScpTVA"},
    {"TVA_data_anul_imp_ScpTVA", VAT_PERIOD, "data_anul_imp_ScpTVA"},
    {"TVA_mesaj_ScpTVA", VAT_PERIOD, "mesaj_ScpTVA"},
    {"TVA_Incasare_status", VAT_ON_RECEIPT, "statusTvaIncasare"},
    {"TVA_Incasare_dataInceput", VAT_ON_RECEIPT, "dataInceputTvaInc"},
    {"TVA_Incasare_dataSfarsit", VAT_ON_RECEIPT, "dataSfarsitTvaInc"},
    {"TVA_Incasare_dataActualizare", VAT_ON_RECEIPT, "dataActualizareTvaInc"},
    {"TVA_Incasare_dataPublicare", VAT_ON_RECEIPT, "dataPublicareTvaInc"},
    {"TVA_Incasare_tipAct", VAT_ON_RECEIPT, "tipActTvaInc"},
    {"Inactiv_status", INACTIVE, "statusInactivi"},
    {"Inactiv_dataInactivare", INACTIVE, "dataInactivare"},
    {"Inactiv_dataReactivare", INACTIVE, "dataReactivare"},
    {"Inactiv_dataPublicare", INACTIVE, "dataPublicare"},
    {"Inactiv_dataRadiere", INACTIVE, "dataRadiere"},
    {"SplitTVA_status", SPLIT_VAT, "statusSplitTVA"},
    {"SplitTVA_dataInceput", SPLIT_VAT, "dataInceputSplitTVA"},
    {"SplitTVA_dataAnulare", SPLIT_VAT, "dataAnulareSplitTVA"},
    {"Sediu_Strada", HEAD_OFFICE, "sdenumire_Strada"},
    {"Sediu_Numar", HEAD_OFFICE, "snumar_Strada"},
    {"Sediu_Localitate", HEAD_OFFICE, "sdenumire_Localitate"},
    {"Sediu_CodLocalitate", HEAD_OFFICE, "scod_Localitate"},
    {"Sediu_Judet", HEAD_OFFICE, "sdenumire_Judet"},
    {"Sediu_CodJudet", HEAD_OFFICE, "scod_Judet"},
    {"Sediu_CodJudetAuto", HEAD_OFFICE, "scod_JudetAuto"},
    {"Sediu_Tara", HEAD_OFFICE, "stara"},
    {"Sediu_Detalii", HEAD_OFFICE, "sdetalii_Adresa"},
    {"Sediu_CodPostal", HEAD_OFFICE, "scod_Postal"},
    {"DomFisc_Strada", FISCAL_DOMICILE, "ddenumire_Strada"},
    {"DomFisc_Numar", FISCAL_DOMICILE, "dnumar_Strada"},
    {"DomFisc_Localitate", FISCAL_DOMICILE, "ddenumire_Localitate"},
    {"DomFisc_CodLocalitate", FISCAL_DOMICILE, "dcod_Localitate"},
    {"DomFisc_Judet", FISCAL_DOMICILE, "ddenumire_Judet"},
    {"DomFisc_CodJudet", FISCAL_DOMICILE, "dcod_Judet"},
    {"DomFisc_CodJudetAuto", FISCAL_DOMICILE, "dcod_JudetAuto"},
    {"DomFisc_Tara", FISCAL_DOMICILE, "dtara"},
    {"DomFisc_Detalii", FISCAL_DOMICILE, "ddetalii_Adresa"},
    {"DomFisc_CodPostal", FISCAL_DOMICILE, "dcod_Postal"},
}};

const json& safe_get(const json& d, std::string_view key, const json& fallback) {
    if (!d.is_object())
        return fallback;
    const auto it = d.find(key);
    return it == d.end() ? fallback : *it;
}

const json& safe_get(const json& d, std::string_view key) {
    return safe_get(d, key, null_json());
}

CellValue cell_from_json(const json& value) {
    switch (value.type()) {
        case json::value_t::boolean:
            return CellValue(value.get<bool>());
        case json::value_t::number_integer:
            return CellValue(value.get<std::int64_t>());
        case json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX))
                return CellValue(static_cast<std::int64_t>(u));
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

ResultRow flatten_company(const json& company) {
    static const std::vector<ColumnName> keys = [] {
        std::vector<ColumnName> k;
        for (const auto& f : COMPANY_FIELDS)
            k.emplace_back(f.key);
        return k;
    }();
    const json& vat = section_of(company, VAT);
    const json& periods = section_of(vat, VAT_PERIOD);
    const json& period = period_in_force(periods);
    auto section = [&](std::string_view name) -> const json& {
        if (name == VAT)
            return vat;
        if (name == VAT_PERIOD)
            return period;
        return section_of(company, name);
    };
    ResultRow row;
    row.reserve(COMPANY_FIELDS.size() + 1, 1024);  // + Status; shrunk once complete
    // The table lists each section's fields together: look a section up once, not per field.
    std::string_view current_name;
    const json* current = nullptr;
    for (std::size_t i = 0; i < COMPANY_FIELDS.size(); ++i) {
        const CompanyField& f = COMPANY_FIELDS[i];
        if (current == nullptr || f.section != current_name) {
            current = &section(f.section);
            current_name = f.section;
        }
        row.append(keys[i], cell_from_json(safe_get(*current, f.member)));
    }
    return row;
}

}  // namespace anaf
