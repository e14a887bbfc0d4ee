// SPDX-License-Identifier: MIT
// The company record the fake service answers with: every member of a v9 record, in the
// kinds the real service uses (dates and codes as texts, flags as booleans).
#include <array>
#include <string>

#include "fake_anaf_service.h"

namespace anaf::test {
namespace {

// Builds the JSON record of one company from nothing but its number and the date passed in, so the
// same arguments give the same record every time. The number's remainder by 3 picks a Place, which
// feeds the one-line address, the registry number, the tax office and both structured address
// blocks, so these parts agree with each other. Nothing is kept between calls, and the remaining
// members are fixed texts and flags.
struct Place {
    const char* judet;
    const char* cod_judet;
    const char* judet_auto;
    const char* localitate;
    const char* cod_localitate;
    const char* strada;
    const char* cod_postal;
    const char* organ_fiscal;
};

// company_record indexes this table with cui % 3, so a row added or removed needs that divisor
// changed too.
constexpr std::array<Place, 3> PLACES{{
    {"MUNICIPIUL BUCUREȘTI", "40", "B", "Sector 1 Mun. București", "179141", "Str. Academiei",
     "010011", "Administrația Sector 1 a Finanțelor Publice"},
    {"CLUJ", "12", "CJ", "Mun. Cluj-Napoca", "54975", "Str. Memorandumului", "400114",
     "Administrația Județeană a Finanțelor Publice Cluj"},
    {"IAȘI", "22", "IS", "Mun. Iași", "95060", "Bd. Ștefan cel Mare și Sfânt", "700064",
     "Administrația Județeană a Finanțelor Publice Iași"},
}};

// Both address blocks share these key stems, and the prefix letter tells them apart: 's' gives
// "sdenumire_Strada", 'd' gives "ddenumire_Strada". Only even numbers carry address details, so
// tests can meet both a filled and an empty text.
nlohmann::json address(char prefix, const Place& p, std::int64_t cui) {
    const std::string x(1, prefix);
    return {{x + "denumire_Strada", p.strada},
            {x + "numar_Strada", std::to_string(1 + cui % 97)},
            {x + "denumire_Localitate", p.localitate},
            {x + "cod_Localitate", p.cod_localitate},
            {x + "denumire_Judet", p.judet},
            {x + "cod_Judet", p.cod_judet},
            {x + "cod_JudetAuto", p.judet_auto},
            {x + "tara", ""},
            {x + "detalii_Adresa", cui % 2 == 0 ? "BL. A2, SC. 1, AP. 14" : ""},
            {x + "cod_Postal", p.cod_postal}};
}

}  // namespace

nlohmann::json FakeAnafService::company_record(std::int64_t cui, const std::string& date) {
    // cui must not be negative: the remainder keeps the sign, and -1 would turn into a huge index.
    // 14 % 3 is 2, which picks the third row.
    const Place& p = PLACES[static_cast<std::size_t>(cui % 3)];
    // The same formula as in address(), so the one-line address and the structured ones name the
    // same house. It runs from 1 to 97: 14 gives "15".
    const std::string number = std::to_string(1 + cui % 97);
    const std::string street = std::string(p.strada) + " Nr. " + number;
    // The registry number joins the county code to a number from 100 to 9099: 14 gives
    // "J22/114/2012". Its year matches the fixed registration date.
    nlohmann::json general = {
        {"cui", cui},
        {"data", date},
        {"denumire", "EXEMPLU " + std::to_string(cui) + " S.R.L."},
        {"adresa", std::string(p.judet) + ", " + p.localitate + ", " + street},
        {"nrRegCom", std::string(1, 'J').append(p.cod_judet) + "/" +
                         std::to_string(cui % 9000 + 100) + "/2012"},
        {"telefon", "0212345678"},
        {"fax", ""},
        {"codPostal", p.cod_postal},
        {"act", ""},
        {"stare_inregistrare", "INREGISTRAT din data 14.03.2012"},
        {"data_inregistrare", "2012-03-14"},
        {"cod_CAEN", "6201"},
        {"iban", ""},
        {"statusRO_e_Factura", true},
        {"organFiscalCompetent", p.organ_fiscal},
        {"forma_de_proprietate", "PROPR.PRIVATA-CAPITAL PRIVAT AUTOHTON"},
        {"forma_organizare", "PERSOANA JURIDICA"},
        {"forma_juridica", "SOCIETATE COMERCIALĂ CU RĂSPUNDERE LIMITATĂ"}};
    // An earlier, closed VAT period and the one in force, as the service lists them.
    nlohmann::json periods = nlohmann::json::array(
        {{{"data_inceput_ScpTVA", "2012-04-01"},
          {"data_sfarsit_ScpTVA", "2016-06-30"},
          {"data_anul_imp_ScpTVA", "2016-07-01"},
          {"mesaj_ScpTVA", "anulare înregistrare în scopuri de TVA"}},
         {{"data_inceput_ScpTVA", "2018-02-01"},
          {"data_sfarsit_ScpTVA", ""},
          {"data_anul_imp_ScpTVA", ""},
          {"mesaj_ScpTVA", "înregistrat în scopuri de TVA conform art. 316 din Codul Fiscal"}}});
    // scpTVA is true to agree with the last period above, whose empty end date leaves it open.
    // Both addresses come from the same place and number.
    return {{"date_generale", general},
            {"inregistrare_scop_Tva", {{"scpTVA", true}, {"perioade_TVA", periods}}},
            {"inregistrare_RTVAI",
             {{"dataInceputTvaInc", ""},
              {"dataSfarsitTvaInc", ""},
              {"dataActualizareTvaInc", ""},
              {"dataPublicareTvaInc", ""},
              {"tipActTvaInc", ""},
              {"statusTvaIncasare", false}}},
            {"stare_inactiv",
             {{"dataInactivare", ""},
              {"dataReactivare", ""},
              {"dataPublicare", ""},
              {"dataRadiere", ""},
              {"statusInactivi", false}}},
            {"inregistrare_SplitTVA",
             {{"dataInceputSplitTVA", ""}, {"dataAnulareSplitTVA", ""}, {"statusSplitTVA", false}}},
            {"adresa_sediu_social", address('s', p, cui)},
            {"adresa_domiciliu_fiscal", address('d', p, cui)}};
}

}  // namespace anaf::test
