// SPDX-License-Identifier: MIT
// The column names of the tables the checks return and of the workbooks written from them.
// Constants only: nothing here throws.
#pragma once

#include <array>
#include <string_view>

namespace anaf::columns {

// The three columns every result row begins with: the code as given, the number drawn from
// it ("" for a code without one) and the row's status word (see <anaf/status.h>).
inline constexpr std::string_view CIF_ORIGINAL = "CIF_Original";
inline constexpr std::string_view CIF_CURAT = "CIF_Curat";
inline constexpr std::string_view STATUS = "Status";
inline constexpr std::array<std::string_view, 3> LEADING = {CIF_ORIGINAL, CIF_CURAT, STATUS};

// The flat company record: the service row's own number (CIF), then the 56 fields of a
// record ANAF found, in the order a result table holds them after the leading three.
inline constexpr std::string_view CIF = "CIF";
inline constexpr std::string_view DATA_CAUTARE = "Data_Cautare";
inline constexpr std::string_view DENUMIRE = "Denumire";
inline constexpr std::string_view ADRESA_TEXT = "Adresa_Text";
inline constexpr std::string_view NR_REG_COM = "Nr_Reg_Com";
inline constexpr std::string_view TELEFON = "Telefon";
inline constexpr std::string_view FAX = "Fax";
inline constexpr std::string_view COD_POSTAL = "Cod_Postal";
inline constexpr std::string_view ACT_AUTORIZARE = "Act_Autorizare";
inline constexpr std::string_view STARE_INREGISTRARE = "Stare_Inregistrare";
inline constexpr std::string_view DATA_INREGISTRARE = "Data_Inregistrare";
inline constexpr std::string_view COD_CAEN = "Cod_CAEN";
inline constexpr std::string_view IBAN = "IBAN";
inline constexpr std::string_view RO_E_FACTURA = "RO_e_Factura";
inline constexpr std::string_view ORGAN_FISCAL_COMPETENT = "Organ_Fiscal_Competent";
inline constexpr std::string_view FORMA_DE_PROPRIETATE = "Forma_de_Proprietate";
inline constexpr std::string_view FORMA_ORGANIZARE = "Forma_Organizare";
inline constexpr std::string_view FORMA_JURIDICA = "Forma_Juridica";
inline constexpr std::string_view PLATITOR_TVA_SCPTVA = "Platitor_TVA_scpTVA";
inline constexpr std::string_view TVA_DATA_INCEPUT_SCPTVA = "TVA_data_inceput_ScpTVA";
inline constexpr std::string_view TVA_DATA_SFARSIT_SCPTVA = "TVA_data_sfarsit_ScpTVA";
inline constexpr std::string_view TVA_DATA_ANUL_IMP_SCPTVA = "TVA_data_anul_imp_ScpTVA";
inline constexpr std::string_view TVA_MESAJ_SCPTVA = "TVA_mesaj_ScpTVA";
inline constexpr std::string_view TVA_INCASARE_STATUS = "TVA_Incasare_status";
inline constexpr std::string_view TVA_INCASARE_DATAINCEPUT = "TVA_Incasare_dataInceput";
inline constexpr std::string_view TVA_INCASARE_DATASFARSIT = "TVA_Incasare_dataSfarsit";
inline constexpr std::string_view TVA_INCASARE_DATAACTUALIZARE = "TVA_Incasare_dataActualizare";
inline constexpr std::string_view TVA_INCASARE_DATAPUBLICARE = "TVA_Incasare_dataPublicare";
inline constexpr std::string_view TVA_INCASARE_TIPACT = "TVA_Incasare_tipAct";
inline constexpr std::string_view INACTIV_STATUS = "Inactiv_status";
inline constexpr std::string_view INACTIV_DATAINACTIVARE = "Inactiv_dataInactivare";
inline constexpr std::string_view INACTIV_DATAREACTIVARE = "Inactiv_dataReactivare";
inline constexpr std::string_view INACTIV_DATAPUBLICARE = "Inactiv_dataPublicare";
inline constexpr std::string_view INACTIV_DATARADIERE = "Inactiv_dataRadiere";
inline constexpr std::string_view SPLITTVA_STATUS = "SplitTVA_status";
inline constexpr std::string_view SPLITTVA_DATAINCEPUT = "SplitTVA_dataInceput";
inline constexpr std::string_view SPLITTVA_DATAANULARE = "SplitTVA_dataAnulare";
inline constexpr std::string_view SEDIU_STRADA = "Sediu_Strada";
inline constexpr std::string_view SEDIU_NUMAR = "Sediu_Numar";
inline constexpr std::string_view SEDIU_LOCALITATE = "Sediu_Localitate";
inline constexpr std::string_view SEDIU_CODLOCALITATE = "Sediu_CodLocalitate";
inline constexpr std::string_view SEDIU_JUDET = "Sediu_Judet";
inline constexpr std::string_view SEDIU_CODJUDET = "Sediu_CodJudet";
inline constexpr std::string_view SEDIU_CODJUDETAUTO = "Sediu_CodJudetAuto";
inline constexpr std::string_view SEDIU_TARA = "Sediu_Tara";
inline constexpr std::string_view SEDIU_DETALII = "Sediu_Detalii";
inline constexpr std::string_view SEDIU_CODPOSTAL = "Sediu_CodPostal";
inline constexpr std::string_view DOMFISC_STRADA = "DomFisc_Strada";
inline constexpr std::string_view DOMFISC_NUMAR = "DomFisc_Numar";
inline constexpr std::string_view DOMFISC_LOCALITATE = "DomFisc_Localitate";
inline constexpr std::string_view DOMFISC_CODLOCALITATE = "DomFisc_CodLocalitate";
inline constexpr std::string_view DOMFISC_JUDET = "DomFisc_Judet";
inline constexpr std::string_view DOMFISC_CODJUDET = "DomFisc_CodJudet";
inline constexpr std::string_view DOMFISC_CODJUDETAUTO = "DomFisc_CodJudetAuto";
inline constexpr std::string_view DOMFISC_TARA = "DomFisc_Tara";
inline constexpr std::string_view DOMFISC_DETALII = "DomFisc_Detalii";
inline constexpr std::string_view DOMFISC_CODPOSTAL = "DomFisc_CodPostal";

// Every column of a result table, in order: the leading three, then the 56 fields (the
// service row's CIF is not among them: CIF_Curat holds the number).
// clang-format off
inline constexpr std::array<std::string_view, 59> RESULT = {
    CIF_ORIGINAL, CIF_CURAT, STATUS, DATA_CAUTARE, DENUMIRE, ADRESA_TEXT, NR_REG_COM, TELEFON, FAX,
    COD_POSTAL, ACT_AUTORIZARE, STARE_INREGISTRARE, DATA_INREGISTRARE, COD_CAEN, IBAN,
    RO_E_FACTURA, ORGAN_FISCAL_COMPETENT, FORMA_DE_PROPRIETATE, FORMA_ORGANIZARE, FORMA_JURIDICA,
    PLATITOR_TVA_SCPTVA, TVA_DATA_INCEPUT_SCPTVA, TVA_DATA_SFARSIT_SCPTVA,
    TVA_DATA_ANUL_IMP_SCPTVA, TVA_MESAJ_SCPTVA, TVA_INCASARE_STATUS, TVA_INCASARE_DATAINCEPUT,
    TVA_INCASARE_DATASFARSIT, TVA_INCASARE_DATAACTUALIZARE, TVA_INCASARE_DATAPUBLICARE,
    TVA_INCASARE_TIPACT, INACTIV_STATUS, INACTIV_DATAINACTIVARE, INACTIV_DATAREACTIVARE,
    INACTIV_DATAPUBLICARE, INACTIV_DATARADIERE, SPLITTVA_STATUS, SPLITTVA_DATAINCEPUT,
    SPLITTVA_DATAANULARE, SEDIU_STRADA, SEDIU_NUMAR, SEDIU_LOCALITATE, SEDIU_CODLOCALITATE,
    SEDIU_JUDET, SEDIU_CODJUDET, SEDIU_CODJUDETAUTO, SEDIU_TARA, SEDIU_DETALII, SEDIU_CODPOSTAL,
    DOMFISC_STRADA, DOMFISC_NUMAR, DOMFISC_LOCALITATE, DOMFISC_CODLOCALITATE, DOMFISC_JUDET,
    DOMFISC_CODJUDET, DOMFISC_CODJUDETAUTO, DOMFISC_TARA, DOMFISC_DETALII, DOMFISC_CODPOSTAL};
// clang-format on

}  // namespace anaf::columns
