// SPDX-License-Identifier: MIT
#include "translations.h"

#include <QCoreApplication>
#include <QTranslator>

namespace anaf {

void install_qt_translations(QCoreApplication& app) {
    // Lives as long as the program: Qt keeps only a pointer to it.
    static QTranslator* translator = nullptr;
    if (translator != nullptr) {
        return;
    }
    auto* loaded = new QTranslator(&app);
    if (!loaded->load(QStringLiteral(":/i18n/qt_ro.qm"))) {
        delete loaded;  // the program then speaks Qt's English, which loses nothing
        return;
    }
    QCoreApplication::installTranslator(loaded);
    translator = loaded;
}

}  // namespace anaf
