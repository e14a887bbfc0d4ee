// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "record/record_schema.h"
#include "record/reference_reader.h"

namespace anaf {
namespace {

using nlohmann::json;

// Checks how flatten_company turns one nested JSON record into a flat ResultRow, and how safe_get
// looks up a single member. A realistic record is compared column by column, then a table of
// malformed records is checked for which columns hold a value. Both tests first require the row's
// keys to equal expected_keys(), which comes from COMPANY_FIELDS, so a row has the full set of
// columns in schema order even when the input is null or an array. Values are then looked up by
// column name through row.get.
json realistic_record() {
    return json::parse(R"({
      "date_generale": {"cui": 14399840, "data": "2026-12-18", "denumire": "DANTE INTERNATIONAL SA",
        "adresa": "MUNICIPIUL BUCUREŞTI, SECTOR 6, ŞOS. VIRTUŢII, NR.148, SPAŢIUL E47",
        "nrRegCom": "J40/372/2002", "telefon": "0212006500", "fax": "", "codPostal": "060787",
        "act": "", "stare_inregistrare": "INREGISTRAT din data 11.01.2002",
        "data_inregistrare": "2002-01-11", "cod_CAEN": "4791", "iban": "",
        "statusRO_e_Factura": true, "organFiscalCompetent": "Direcţia Generală de Administrare a Marilor Contribuabili",
        "forma_de_proprietate": "PROPR.PRIVATA-CAPITAL PRIVAT AUTOHTON", "forma_organizare": "PERSOANA JURIDICA",
        "forma_juridica": "SOCIETATE COMERCIALĂ PE ACŢIUNI", "extra": 1},
      "inregistrare_scop_Tva": {"scpTVA": true, "perioade_TVA": [
        {"data_inceput_ScpTVA": "2002-02-01", "data_sfarsit_ScpTVA": "2005-01-01",
         "data_anul_imp_ScpTVA": "", "mesaj_ScpTVA": "vechi"},
        {"data_inceput_ScpTVA": "2010-03-01", "data_sfarsit_ScpTVA": "", "data_anul_imp_ScpTVA": "",
         "mesaj_ScpTVA": "platitor IN SCOPURI de TVA la data cautata"},
        "not a period"]},
      "inregistrare_RTVAI": {"dataInceputTvaInc": "", "dataSfarsitTvaInc": "", "dataActualizareTvaInc": "",
        "dataPublicareTvaInc": "", "tipActTvaInc": "", "statusTvaIncasare": false},
      "stare_inactiv": {"dataInactivare": "", "dataReactivare": "", "dataPublicare": "",
        "dataRadiere": "", "statusInactivi": false},
      "inregistrare_SplitTVA": {"dataInceputSplitTVA": "", "dataAnulareSplitTVA": "", "statusSplitTVA": false},
      "adresa_sediu_social": {"sdenumire_Strada": "Şos. Virtuţii", "snumar_Strada": "148",
        "sdenumire_Localitate": "Sector 6 Mun. Bucureşti", "scod_Localitate": "6", "sdenumire_Judet": "MUNICIPIUL BUCUREŞTI",
        "scod_Judet": "40", "scod_JudetAuto": "B", "stara": "", "sdetalii_Adresa": "SPAŢIUL E47", "scod_Postal": "060787"},
      "adresa_domiciliu_fiscal": {"dnumar_Strada": "148", "ddenumire_Strada": "Şos. Virtuţii",
        "ddenumire_Localitate": "Sector 6 Mun. Bucureşti", "dcod_Localitate": "6", "ddenumire_Judet": "MUNICIPIUL BUCUREŞTI",
        "dcod_Judet": "40", "dcod_JudetAuto": "B", "dtara": "", "ddetalii_Adresa": "  spaces kept  ", "dcod_Postal": 60787.0}
    })");
}

// Built from the schema instead of a written-out list, so a field added to COMPANY_FIELDS is
// expected here at once. The comparison therefore catches a row that drops, repeats or reorders a
// column, but not a wrong key in the schema itself.
std::vector<std::string> expected_keys() {
    std::vector<std::string> keys;
    for (const auto& f : COMPANY_FIELDS) {
        keys.emplace_back(f.key);
    }
    return keys;
}

// Keeps the row's own order, so comparing the result with expected_keys() tests the order of the
// columns as well as their names.
std::vector<std::string> keys_of(const ResultRow& row) {
    std::vector<std::string> keys;
    for (const auto& k : row.keys()) {
        keys.push_back(k.str());
    }
    return keys;
}

TEST(FlattenCompany, ReadsEveryFieldOfARealisticRecord) {
    const ResultRow row = flatten_company(realistic_record());
    // ASSERT ends the test here, because the lookups by name below say little about a row with the
    // wrong columns.
    ASSERT_EQ(keys_of(row), expected_keys());
    EXPECT_EQ(row.get("CIF"), CellValue(14399840));
    EXPECT_EQ(row.get("Denumire"), CellValue("DANTE INTERNATIONAL SA"));
    EXPECT_EQ(row.get("Fax"), CellValue(""));  // "" stays a value
    EXPECT_EQ(row.get("RO_e_Factura"), CellValue(true));
    EXPECT_EQ(row.get("Platitor_TVA_scpTVA"), CellValue(true));
    // The period in force is the one that started last.
    EXPECT_EQ(row.get("TVA_data_inceput_ScpTVA"), CellValue("2010-03-01"));
    // The message must come from the same period as the start date. Of the starts 2002-02-01 and
    // 2010-03-01 the later wins, so "vechi" from the first period must not appear. The third
    // element of the array is a string and has to be passed over without an error.
    EXPECT_EQ(row.get("TVA_mesaj_ScpTVA"), CellValue("platitor IN SCOPURI de TVA la data cautata"));
    // A false status is a value of its own and must not turn into an empty cell.
    EXPECT_EQ(row.get("TVA_Incasare_status"), CellValue(false));
    EXPECT_EQ(row.get("Inactiv_status"), CellValue(false));
    EXPECT_EQ(row.get("SplitTVA_status"), CellValue(false));
    EXPECT_EQ(row.get("Sediu_CodJudetAuto"), CellValue("B"));
    EXPECT_EQ(row.get("DomFisc_Detalii"), CellValue("  spaces kept  "));
    // The type in the JSON is kept: this postal code is the number 60787.0 and stays a number,
    // while the one of the registered office is the text "060787" with its leading zero.
    EXPECT_EQ(row.get("DomFisc_CodPostal"), CellValue(60787.0));
    EXPECT_EQ(row.get("DomFisc_Strada"), CellValue("Şos. Virtuţii"));
}

// Each case pairs a record with the columns that must hold a value; the rest must be empty. JSON
// null leaves a column empty, but 0 and false fill it: "denumire" null gives no Denumire,
// "telefon" 0 gives a Telefon. A perioade_TVA that is a single object instead of an array is read
// as the one period.
TEST(FlattenCompany, RecordsOfTheWrongKindsGiveEmptyFields) {
    const std::pair<json, std::vector<std::string>> cases[] = {
        // the record itself is no object: all empty
        {json::object(), {}},
        {json(nullptr), {}},
        {json::array({1, 2}), {}},
        {json("text"), {}},
        // sections of the wrong kind leave their fields empty, others are read
        {json{{"date_generale", json::array()}, {"stare_inactiv", {{"statusInactivi", true}}}},
         {"Inactiv_status"}},
        {json{{"inregistrare_scop_Tva", json::array({{{"scpTVA", true}}})}}, {}},
        {json{{"inregistrare_scop_Tva", {{"scpTVA", true}, {"perioade_TVA", json::array()}}}},
         {"Platitor_TVA_scpTVA"}},
        {json{{"inregistrare_scop_Tva",
               {{"scpTVA", false},
                {"perioade_TVA",
                 {{"data_inceput_ScpTVA", "2020-01-01"}, {"mesaj_ScpTVA", nullptr}}}}}},
         {"Platitor_TVA_scpTVA", "TVA_data_inceput_ScpTVA"}},
        {json{{"date_generale", {{"cui", "123"}, {"denumire", nullptr}, {"telefon", 0}}}},
         {"CIF", "Telefon"}},
        {json{{"adresa_sediu_social", "Str. X"}, {"adresa_domiciliu_fiscal", 0}}, {}},
    };
    for (const auto& [record, filled] : cases) {
        const ResultRow row = flatten_company(record);
        ASSERT_EQ(keys_of(row), expected_keys()) << record.dump();
        for (const auto& key : row.keys()) {
            // Compared in both directions, so a column filled by mistake fails just as a missing
            // value does.
            const bool want_value =
                std::find(filled.begin(), filled.end(), key.str()) != filled.end();
            EXPECT_EQ(!row.get(key).is_empty(), want_value) << record.dump() << " " << key.str();
        }
    }
    // The table above tests only whether a column is filled. These two checks pin the value: a cui
    // sent as text stays the text "123", and a telefon of 0 stays the number 0.
    EXPECT_EQ(flatten_company(json{{"date_generale", {{"cui", "123"}}}}).get("CIF"),
              CellValue("123"));
    EXPECT_EQ(flatten_company(json{{"date_generale", {{"telefon", 0}}}}).get("Telefon"),
              CellValue(0));
}

TEST(SafeGet, ReturnsMembersOfObjectsOnly) {
    // Differs from each value stored in the cases below, so a returned fallback cannot pass for a
    // member.
    const json fallback = "d";
    EXPECT_EQ(safe_get(json{{"a", 1}}, "a", fallback), json(1));
    // A member that is present but null is returned as null; the fallback stands in for an absent
    // key, not for a null value.
    EXPECT_EQ(safe_get(json{{"a", nullptr}}, "a", fallback), json(nullptr));
    EXPECT_EQ(safe_get(json{{"a", 1}}, "b", fallback), fallback);
    // The json library's own operator[] throws when an array or a string is indexed by a key, so
    // safe_get has to look at the kind first.
    EXPECT_EQ(safe_get(json::array({1}), "a", fallback), fallback);
    EXPECT_EQ(safe_get(json("a"), "a", fallback), fallback);
    // Without a third argument the fallback is null.
    EXPECT_TRUE(safe_get(json(nullptr), "a").is_null());
}

}  // namespace
}  // namespace anaf
