// SPDX-License-Identifier: MIT
#pragma once

class QCoreApplication;

namespace anaf {

// Makes Qt's own texts (the buttons of message boxes, the widget-based file dialog, the
// overwrite question, the entry's context menu) Romanian, from the catalogue built into the
// program. Call it once, before the window is built. The window's own texts need none.
void install_qt_translations(QCoreApplication& app);

}  // namespace anaf
