// SPDX-License-Identifier: MIT
// Every message box and file dialog of the window, behind one small interface so that tests
// can answer them without a person.
#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace anaf {

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // Modal boxes with a single OK button; each returns once the box is closed.
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // A modal question with the buttons "Da" and "Nu"; true for "Da".
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;

    // Modal file dialogs; an empty result means the user cancelled. `filter` is in Qt's
    // "Label (*.a *.b)" form.
    virtual QString open_file(QWidget* parent, const QString& title, const QString& filter) = 0;
    // Appends `default_suffix` (without its dot) to a name typed without one, and asks before
    // replacing an existing file. `default_name`, when given, is the name offered.
    virtual QString save_file(QWidget* parent, const QString& title, const QString& filter,
                              const QString& default_suffix,
                              const QString& default_name = QString()) = 0;
};

// The platform's own boxes and dialogs.
std::shared_ptr<Dialogs> make_qt_dialogs();

}  // namespace anaf
