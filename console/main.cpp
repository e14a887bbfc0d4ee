// SPDX-License-Identifier: MIT
// verificare-cif-console: the menu, or the subcommands check, bulk and changes.
#include "console_main.h"

int main(int argc, char** argv) {
    return anaf::console_main(argc, argv);
}
