// SPDX-License-Identifier: MIT
// The Romanian texts of --help: descriptions, examples, and CLI11's own words translated.
#pragma once

#include <CLI/CLI.hpp>

namespace anaf::help {

// Holds the help texts of the program and its four subcommands, and one function that puts CLI11's
// own help into Romanian. run_command_line passes the descriptions to the app and its subcommands,
// sets the examples as footers, and calls romanian_help on the program and on each subcommand. The
// texts quote option names, default values and exit statuses, so a change to those in the parsing
// code has to be repeated here.
inline constexpr const char* PROGRAM_DESCRIPTION =
    "Verifică coduri fiscale (CUI/CIF) la serviciul ANAF al plătitorilor de TVA.\n"
    "Fără argumente pornește meniul interactiv.";

inline constexpr const char* PROGRAM_EXAMPLES =
    "Exemple:\n"
    "  verificare-cif-console check 14399840 --format json\n"
    "  verificare-cif-console bulk parteneri.xlsx -o rezultat.xlsx\n"
    "  verificare-cif-console changes noiembrie.xlsx decembrie.xlsx\n"
    "  verificare-cif-console serve --listen 0.0.0.0:8780 --api-key-file /etc/chei.txt\n"
    "\n"
    "Ajutor pentru o comandă: verificare-cif-console COMANDĂ --help";

inline constexpr const char* CHECK_DESCRIPTION =
    "Verifică unul sau mai multe coduri date în linia de comandă";
inline constexpr const char* BULK_DESCRIPTION =
    "Verifică toate codurile din prima coloană a unui fișier (.xlsx, .xls, .csv, .txt)";
inline constexpr const char* CHANGES_DESCRIPTION =
    "Compară două fișiere de rezultate și arată ce s-a schimbat";

inline constexpr const char* SERVE_DESCRIPTION =
    "Pornește serverul de birou: un singur ritm de cereri către ANAF pentru toți clienții";
// The address shown for a bare serve is also written in the help of --listen; the two must agree.
inline constexpr const char* SERVE_EXAMPLES =
    "Exemple:\n"
    "  verificare-cif-console serve                         (ascultă pe 127.0.0.1:8780)\n"
    "  verificare-cif-console serve --listen 0.0.0.0:8780 --api-key-file chei.txt\n"
    "  VERIFICARE_CIF_SERVER=http://server:8780 verificare-cif-console check 14399840\n"
    "\n"
    "Rulează până la SIGTERM sau Ctrl+C, apoi termină lotul în lucru, îl salvează în istoric\n"
    "și iese cu 0. Ieșire 2: adresă sau fișier de chei refuzat.";

inline constexpr const char* CHECK_EXAMPLES =
    "Exemple:\n"
    "  verificare-cif-console check 14399840 \"RO 14399840\" --format json | jq .\n"
    "  verificare-cif-console check 14399840 --date 2024-01-31 -o rezultat.csv\n"
    "\n"
    "Ieșire: 0 toate codurile au răspuns (sau sunt invalide), 3 unele coduri au rămas fără\n"
    "răspuns de la ANAF, 1 verificarea a eșuat, 2 linie de comandă greșită.";
// rezultat_bulk.xlsx repeats DEFAULT_BULK_OUTPUT, which applies when the format is xlsx and there
// is no -o. With --format csv and no -o the results go to standard output, as the third example
// shows.
inline constexpr const char* BULK_EXAMPLES =
    "Exemple:\n"
    "  verificare-cif-console bulk parteneri.xlsx                (scrie rezultat_bulk.xlsx)\n"
    "  verificare-cif-console bulk export_erp.csv -o rezultat.json\n"
    "  verificare-cif-console bulk parteneri.xlsx --format csv > rezultat.csv\n"
    "  verificare-cif-console bulk jurnal_cumparari.xlsx --date-column \"Data facturii\"\n"
    "  verificare-cif-console bulk jurnal_cumparari.xlsx --date-column B --proof dovada.zip\n"
    "\n"
    "Ieșire: 0 toate codurile au răspuns (sau sunt invalide), 3 unele coduri au rămas fără\n"
    "răspuns de la ANAF (rulați din nou), 1 verificarea a eșuat, 2 linie de comandă greșită.";
// Here 1 means that changes were found, where check and bulk use it for a failed run, so errors of
// this command end with 2.
inline constexpr const char* CHANGES_EXAMPLES =
    "Exemple:\n"
    "  verificare-cif-console changes noiembrie.xlsx decembrie.xlsx\n"
    "  verificare-cif-console changes noiembrie.xlsx decembrie.xlsx -o modificari_cif.xlsx\n"
    "\n"
    "Ieșire: 0 nicio modificare, 1 există modificări, 2 eroare.";

// Romanian labels for CLI11's help, and a Romanian --help flag.
inline void romanian_help(CLI::App& app) {
    // Labels are looked up by CLI11's English words; a word without an entry here is printed
    // unchanged.
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->label("Usage", "Utilizare");
    formatter->label("OPTIONS", "OPȚIUNI");
    formatter->label("SUBCOMMAND", "COMANDĂ");
    formatter->label("SUBCOMMANDS", "COMENZI");
    formatter->label("Positionals", "Argumente");
    formatter->label("REQUIRED", "OBLIGATORIU");
    formatter->column_width(34);
    app.formatter(formatter);
    app.set_help_flag("-h,--help", "Afișează acest ajutor și iese");
    // The default group reaches only options added later, such as --version; the loop below moves
    // those that exist already, the help flag just set among them.
    app.option_defaults()->group("Opțiuni");
    for (CLI::Option* opt : app.get_options()) {
        opt->group("Opțiuni");
    }
}

}  // namespace anaf::help
