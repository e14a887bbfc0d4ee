// SPDX-License-Identifier: MIT
// Cleans the code given as its argument with the installed engine and prints the number
// and the engine's version.
#include <iostream>
#include <string>

#include <anaf/cif.h>
#include <anaf/version.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const auto number = anaf::clean_cif(anaf::CellValue(std::string(argv[1])));
    if (!number) {
        return 1;
    }
    std::cout << *number << ' ' << anaf::kVersion << '\n';
    return 0;
}
