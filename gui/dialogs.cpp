// SPDX-License-Identifier: MIT
#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace anaf {

namespace {

// Implements the Dialogs interface with Qt's own widgets, so callers hold only the interface and
// get this class through make_qt_dialogs. Every method opens a modal dialog and returns after the
// user has closed it. No state is kept between calls, and a cancelled file dialog comes back as an
// empty string.
class QtDialogs final : public Dialogs {
  public:
    void error(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::critical(parent, title, text, QMessageBox::Ok);
    }
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    }
    void information(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
    }

    bool question(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        // The box owns both buttons, so the pointers stay valid for the comparison after exec and
        // must not be deleted here.
        QPushButton* yes = box.addButton(QStringLiteral("Da"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("Nu"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        // Escape or closing the box counts as "Nu", so dismissing the question returns false;
        // Enter takes the default, "Da".
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes;
    }

    QString open_file(QWidget* parent, const QString& title, const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    }

    QString save_file(QWidget* parent, const QString& title, const QString& filter,
                      const QString& default_suffix,
                      const QString& default_name = QString()) override {
        // getSaveFileName cannot add a default suffix, so the dialog is built by hand.
        QFileDialog dialog(parent, title, QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(default_suffix);
        if (!default_name.isEmpty()) {
            dialog.selectFile(default_name);
        }
        // The empty-list test also guards constFirst below, which must not be called on an empty
        // list.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return QString();
        }
        return dialog.selectedFiles().constFirst();
    }
};

}  // namespace

std::shared_ptr<Dialogs> make_qt_dialogs() {
    return std::make_shared<QtDialogs>();
}

}  // namespace anaf
