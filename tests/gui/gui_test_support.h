// SPDX-License-Identifier: MIT
// What the window tests share: dialogs answered by a script, a virtual clock for the
// engine, and small workbooks written on the spot.
#pragma once

#include <QString>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <anaf/checks.h>

#include "dialogs.h"
#include "fake_anaf_service.h"
#include "translations.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace anaf {
class AnafApp;
}

namespace anaf::test {

// The window's widgets, found by their object names. A widget missing under its name ends
// the test program with a message naming it.
struct WindowWidgets {
    QLineEdit* cui_entry;
    QPushButton* btn_single;
    QLabel* lbl_file;
    QPushButton* btn_pick;
    QPushButton* btn_bulk;
    QPushButton* btn_changes;
    QProgressBar* progress;
    QLabel* status;
    QPushButton* btn_export;
    QPlainTextEdit* txt_preview;
};
WindowWidgets ui(const AnafApp& window);

struct Box {
    QString kind;  // "error", "warning" or "information"
    QString title;
    QString text;
    bool operator==(const Box&) const = default;
};

// The refusal shown when a save would replace the workbook the bulk check read.
inline const Box INPUT_WOULD_BE_REPLACED{
    "error", "Eroare",
    "Fișierul ales este chiar fișierul de intrare al verificării bulk și ar fi înlocuit. "
    "Alege alt nume; nu am scris nimic."};

struct FileRequest {
    QString title;
    QString filter;
    QString default_suffix;
    QString default_name;
};

// Records every box and answers file dialogs and questions from queues (an empty queue
// answers as a cancelled dialog, or "Nu"). `on_box` runs while a box is "open", so a test can look
// at the window at that moment (`on_save` likewise for the save dialog); `fail_next_box` makes the
// next box fail instead of showing.
class ScriptedDialogs : public Dialogs {
  public:
    void error(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    QString open_file(QWidget* parent, const QString& title, const QString& filter) override;
    QString save_file(QWidget* parent, const QString& title, const QString& filter,
                      const QString& default_suffix,
                      const QString& default_name = QString()) override;

    std::vector<Box> boxes;
    std::vector<FileRequest> open_requests;
    std::vector<FileRequest> save_requests;
    std::deque<QString> open_answers;
    std::deque<QString> save_answers;
    std::vector<Box> questions;         // kind "question"; not among `boxes`
    std::deque<bool> question_answers;  // an empty queue answers "Nu"
    std::function<void(const Box&)> on_box;
    std::function<void()> on_save;
    bool fail_next_box = false;
    bool fail_open_dialog = false;

  private:
    void show(const QString& kind, const QString& title, const QString& text);
};

// Engine options aimed at `api_url`, with a virtual clock so that the one-second spacing
// of requests and the retry back-off cost no real time, and the per-batch lines swallowed.
EngineOptions fast_options(const std::string& api_url);

// A 200 reply with this body.
FakeReply json_reply(std::string body);

// One worksheet, row 1 = `rows[0]`; an empty text leaves its cell blank.
void write_workbook_rows(const std::filesystem::path& path,
                         const std::vector<std::vector<std::string>>& rows);

// A header "CIF" and one code per row.
void write_code_column(const std::filesystem::path& path, const std::vector<std::string>& codes);

// The column names of the first line of a preview text.
QStringList preview_header(const QString& preview);
// The non-empty lines of a preview text.
QStringList preview_lines(const QString& preview);

}  // namespace anaf::test

// The main() of a window test: the process-wide hooks the program installs, then the test.
#define ANAF_GUI_TEST_MAIN(TestClass)           \
    int main(int argc, char** argv) {           \
        anaf::install_thread_exception_hook();  \
        anaf::Application app(argc, argv);      \
        anaf::install_qt_translations(app);     \
        TestClass test;                         \
        return QTest::qExec(&test, argc, argv); \
    }
