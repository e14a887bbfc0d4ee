// SPDX-License-Identifier: MIT
#include "app_gui.h"
#include "application.h"

int main(int argc, char** argv) {
    anaf::install_thread_exception_hook();
    anaf::Application app(argc, argv);
    anaf::AnafApp window;
    window.show();
    anaf::exec_and_exit(app);
}
