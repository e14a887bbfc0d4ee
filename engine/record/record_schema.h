// SPDX-License-Identifier: MIT
// The v9 company record as the engine reads it: its sections and their members, the flat
// row's 57 columns (CIF and the 56 fields), the facts a re-check reports the change of, the
// VAT period in force, and the members of a reply that hold the records. Every other room
// reaches the record through these names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <anaf/cell_value.h>
#include <anaf/columns.h>
#include <anaf/result_table.h>

namespace anaf {

// A reply: {"cod":200,"message":"SUCCESS","found":[record...],"notFound":[number...]}.
inline constexpr std::string_view REPLY_FOUND = "found";
inline constexpr std::string_view REPLY_NOT_FOUND = "notFound";

// The sections of a record. The VAT period is no section of the record itself: it is the
// period in force among the VAT section's list of periods (see latest_period).
enum class RecordSection : std::uint8_t {
    general,
    vat,
    vat_period,
    vat_on_receipt,
    inactive,
    split_vat,
    head_office,
    fiscal_domicile,
};
inline constexpr std::size_t RECORD_SECTION_COUNT = 8;
inline constexpr std::array<std::string_view, RECORD_SECTION_COUNT> RECORD_SECTION_NAMES = {
    "date_generale", "inregistrare_scop_Tva", "perioade_TVA",        "inregistrare_RTVAI",
    "stare_inactiv", "inregistrare_SplitTVA", "adresa_sediu_social", "adresa_domiciliu_fiscal"};

constexpr std::string_view section_name(RecordSection s) {
    return RECORD_SECTION_NAMES[static_cast<std::size_t>(s)];
}

// The member of a VAT period that orders the periods.
inline constexpr std::string_view PERIOD_START = "data_inceput_ScpTVA";

// The query date the service echoes inside each record: date_generale.data.
inline constexpr RecordSection ECHOED_DATE_SECTION = RecordSection::general;
inline constexpr std::string_view ECHOED_DATE = "data";

struct CompanyField {
    std::string_view key;  // column of the flat row
    RecordSection section;
    std::string_view member;  // member of that section
};

inline constexpr std::size_t COMPANY_FIELD_COUNT = 57;  // CIF and the 56 named fields
// The flat row's columns in order, each section's fields together.
inline constexpr std::array<CompanyField, COMPANY_FIELD_COUNT> COMPANY_FIELDS = {{
    {columns::CIF, RecordSection::general, "cui"},
    {columns::DATA_CAUTARE, RecordSection::general, ECHOED_DATE},
    {columns::DENUMIRE, RecordSection::general, "denumire"},
    {columns::ADRESA_TEXT, RecordSection::general, "adresa"},
    {columns::NR_REG_COM, RecordSection::general, "nrRegCom"},
    {columns::TELEFON, RecordSection::general, "telefon"},
    {columns::FAX, RecordSection::general, "fax"},
    {columns::COD_POSTAL, RecordSection::general, "codPostal"},
    {columns::ACT_AUTORIZARE, RecordSection::general, "act"},
    {columns::STARE_INREGISTRARE, RecordSection::general, "stare_inregistrare"},
    {columns::DATA_INREGISTRARE, RecordSection::general, "data_inregistrare"},
    {columns::COD_CAEN, RecordSection::general, "cod_CAEN"},
    {columns::IBAN, RecordSection::general, "iban"},
    {columns::RO_E_FACTURA, RecordSection::general, "statusRO_e_Factura"},
    {columns::ORGAN_FISCAL_COMPETENT, RecordSection::general, "organFiscalCompetent"},
    {columns::FORMA_DE_PROPRIETATE, RecordSection::general, "forma_de_proprietate"},
    {columns::FORMA_ORGANIZARE, RecordSection::general, "forma_organizare"},
    {columns::FORMA_JURIDICA, RecordSection::general, "forma_juridica"},
    {columns::PLATITOR_TVA_SCPTVA, RecordSection::vat, "scpTVA"},
    {columns::TVA_DATA_INCEPUT_SCPTVA, RecordSection::vat_period, PERIOD_START},
    {columns::TVA_DATA_SFARSIT_SCPTVA, RecordSection::vat_period, "data_sfarsit_ScpTVA"},
    {columns::TVA_DATA_ANUL_IMP_SCPTVA, RecordSection::vat_period, "data_anul_imp_ScpTVA"},
    {columns::TVA_MESAJ_SCPTVA, RecordSection::vat_period, "mesaj_ScpTVA"},
    {columns::TVA_INCASARE_STATUS, RecordSection::vat_on_receipt, "statusTvaIncasare"},
    {columns::TVA_INCASARE_DATAINCEPUT, RecordSection::vat_on_receipt, "dataInceputTvaInc"},
    {columns::TVA_INCASARE_DATASFARSIT, RecordSection::vat_on_receipt, "dataSfarsitTvaInc"},
    {columns::TVA_INCASARE_DATAACTUALIZARE, RecordSection::vat_on_receipt, "dataActualizareTvaInc"},
    {columns::TVA_INCASARE_DATAPUBLICARE, RecordSection::vat_on_receipt, "dataPublicareTvaInc"},
    {columns::TVA_INCASARE_TIPACT, RecordSection::vat_on_receipt, "tipActTvaInc"},
    {columns::INACTIV_STATUS, RecordSection::inactive, "statusInactivi"},
    {columns::INACTIV_DATAINACTIVARE, RecordSection::inactive, "dataInactivare"},
    {columns::INACTIV_DATAREACTIVARE, RecordSection::inactive, "dataReactivare"},
    {columns::INACTIV_DATAPUBLICARE, RecordSection::inactive, "dataPublicare"},
    {columns::INACTIV_DATARADIERE, RecordSection::inactive, "dataRadiere"},
    {columns::SPLITTVA_STATUS, RecordSection::split_vat, "statusSplitTVA"},
    {columns::SPLITTVA_DATAINCEPUT, RecordSection::split_vat, "dataInceputSplitTVA"},
    {columns::SPLITTVA_DATAANULARE, RecordSection::split_vat, "dataAnulareSplitTVA"},
    {columns::SEDIU_STRADA, RecordSection::head_office, "sdenumire_Strada"},
    {columns::SEDIU_NUMAR, RecordSection::head_office, "snumar_Strada"},
    {columns::SEDIU_LOCALITATE, RecordSection::head_office, "sdenumire_Localitate"},
    {columns::SEDIU_CODLOCALITATE, RecordSection::head_office, "scod_Localitate"},
    {columns::SEDIU_JUDET, RecordSection::head_office, "sdenumire_Judet"},
    {columns::SEDIU_CODJUDET, RecordSection::head_office, "scod_Judet"},
    {columns::SEDIU_CODJUDETAUTO, RecordSection::head_office, "scod_JudetAuto"},
    {columns::SEDIU_TARA, RecordSection::head_office, "stara"},
    {columns::SEDIU_DETALII, RecordSection::head_office, "sdetalii_Adresa"},
    {columns::SEDIU_CODPOSTAL, RecordSection::head_office, "scod_Postal"},
    {columns::DOMFISC_STRADA, RecordSection::fiscal_domicile, "ddenumire_Strada"},
    {columns::DOMFISC_NUMAR, RecordSection::fiscal_domicile, "dnumar_Strada"},
    {columns::DOMFISC_LOCALITATE, RecordSection::fiscal_domicile, "ddenumire_Localitate"},
    {columns::DOMFISC_CODLOCALITATE, RecordSection::fiscal_domicile, "dcod_Localitate"},
    {columns::DOMFISC_JUDET, RecordSection::fiscal_domicile, "ddenumire_Judet"},
    {columns::DOMFISC_CODJUDET, RecordSection::fiscal_domicile, "dcod_Judet"},
    {columns::DOMFISC_CODJUDETAUTO, RecordSection::fiscal_domicile, "dcod_JudetAuto"},
    {columns::DOMFISC_TARA, RecordSection::fiscal_domicile, "dtara"},
    {columns::DOMFISC_DETALII, RecordSection::fiscal_domicile, "ddetalii_Adresa"},
    {columns::DOMFISC_CODPOSTAL, RecordSection::fiscal_domicile, "dcod_Postal"},
}};

// The keys of COMPANY_FIELDS as interned column names, in the same order.
const std::vector<ColumnName>& company_columns();

// The fields whose texts repeat from company to company (offices, forms, the VAT message,
// places, dates): rows refer to one process-wide copy of each.
const std::array<bool, COMPANY_FIELD_COUNT>& repeating_fields();

enum class FactKind {
    Text,  // compared and shown as trimmed text
    Flag,  // true/false, shown as "DA"/"NU" (a workbook's "True"/"False" reads the same)
};

// A fact of the record whose change a re-check reports.
struct WatchedFact {
    RecordSection section;
    std::string_view member;  // member of that section
    std::string_view column;  // the same fact in a result workbook; empty: no column holds it
    std::string_view label;   // "Ce s-a schimbat" in the report
    FactKind kind;
    // Lower comes first among one code's changes: what decides whether the VAT on a supplier's
    // invoices can be deducted (found at ANAF 0, inactive 1, VAT registration 2, struck off 3)
    // before the rest.
    int priority;
};

inline constexpr std::string_view FOUND_LABEL = "Găsit la ANAF";
inline constexpr int FOUND_PRIORITY = 0;

inline constexpr std::array<WatchedFact, 16> WATCHED_FACTS{{
    {RecordSection::general, "stare_inregistrare", columns::STARE_INREGISTRARE,
     "Stare înregistrare", FactKind::Text, 3},
    {RecordSection::general, "denumire", columns::DENUMIRE, "Denumire", FactKind::Text, 4},
    {RecordSection::general, "adresa", columns::ADRESA_TEXT, "Adresa sediului", FactKind::Text, 4},
    {RecordSection::general, "cod_CAEN", columns::COD_CAEN, "Cod CAEN", FactKind::Text, 4},
    {RecordSection::general, "statusRO_e_Factura", columns::RO_E_FACTURA, "Registrul RO e-Factura",
     FactKind::Flag, 4},
    {RecordSection::general, "data_inreg_Reg_RO_e_Factura", "", "RO e-Factura: data înscrierii",
     FactKind::Text, 4},
    {RecordSection::vat, "scpTVA", columns::PLATITOR_TVA_SCPTVA, "Plătitor de TVA", FactKind::Flag,
     2},
    {RecordSection::vat_period, PERIOD_START, columns::TVA_DATA_INCEPUT_SCPTVA,
     "TVA: data înregistrării", FactKind::Text, 2},
    {RecordSection::vat_period, "data_sfarsit_ScpTVA", columns::TVA_DATA_SFARSIT_SCPTVA,
     "TVA: data încetării", FactKind::Text, 2},
    {RecordSection::vat_on_receipt, "statusTvaIncasare", columns::TVA_INCASARE_STATUS,
     "TVA la încasare", FactKind::Flag, 4},
    {RecordSection::vat_on_receipt, "dataInceputTvaInc", columns::TVA_INCASARE_DATAINCEPUT,
     "TVA la încasare: data începerii", FactKind::Text, 4},
    {RecordSection::vat_on_receipt, "dataSfarsitTvaInc", columns::TVA_INCASARE_DATASFARSIT,
     "TVA la încasare: data încetării", FactKind::Text, 4},
    {RecordSection::inactive, "statusInactivi", columns::INACTIV_STATUS, "Inactiv", FactKind::Flag,
     1},
    {RecordSection::inactive, "dataInactivare", columns::INACTIV_DATAINACTIVARE, "Data inactivării",
     FactKind::Text, 1},
    {RecordSection::inactive, "dataReactivare", columns::INACTIV_DATAREACTIVARE, "Data reactivării",
     FactKind::Text, 1},
    {RecordSection::split_vat, "statusSplitTVA", columns::SPLITTVA_STATUS, "Split TVA",
     FactKind::Flag, 4},
}};
inline constexpr std::size_t WATCHED_FACT_COUNT = WATCHED_FACTS.size();

// The watched facts' values in a record, in WATCHED_FACTS' order; empty when absent.
using WatchedValues = std::array<CellValue, WATCHED_FACT_COUNT>;

// The VAT period in force among `periods`: the one with the latest start date (ISO dates
// compare as text, a start that is no text counts as ""; on a tie the first wins). Both
// readers pick it so: `as_period` gives an element's period, or nothing for an element that
// is no object, and `start_of` a period's start as text.
template <typename Period, typename Periods, typename AsPeriod, typename StartOf>
std::optional<Period> latest_period(const Periods& periods, AsPeriod as_period, StartOf start_of) {
    std::optional<Period> best;
    std::string_view best_start;
    for (const auto& element : periods) {
        const std::optional<Period> period = as_period(element);
        if (!period) {
            continue;
        }
        const std::string_view start = start_of(*period);
        if (!best || start > best_start) {
            best = period;
            best_start = start;
        }
    }
    return best;
}

}  // namespace anaf
