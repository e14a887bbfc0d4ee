// SPDX-License-Identifier: MIT
#include "gui_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <atomic>
#include <stdexcept>

#include "app_gui.h"
#include "workbook_fixtures.h"

namespace anaf::test {

namespace {

// Gives the window tests their widgets, scripted dialogs, engine options and workbooks. A test
// queues answers in ScriptedDialogs and clicks a widget obtained from ui(); when the window then
// opens a file dialog or asks a question, the request is recorded and the front answer is taken
// from its queue. The message boxes share one path, show(), which records them and can be told to
// fail. The engine hooks from fast_options share one virtual clock.
template <typename Widget>
Widget* child(const AnafApp& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
    // Also null when the name belongs to a widget of another type. qFatal ends the program, so
    // callers get no null pointer.
    if (widget == nullptr) {
        qFatal("the window has no widget named %s", name);
    }
    return widget;
}

}  // namespace

WindowWidgets ui(const AnafApp& window) {
    // Filled by position: the order must match the fields of WindowWidgets, since two swapped
    // buttons would still compile.
    return {
        child<QLineEdit>(window, "cui_entry"),    child<QPushButton>(window, "btn_single"),
        child<QLabel>(window, "lbl_file"),        child<QPushButton>(window, "btn_pick"),
        child<QPushButton>(window, "btn_bulk"),   child<QPushButton>(window, "btn_changes"),
        child<QProgressBar>(window, "progress"),  child<QLabel>(window, "status"),
        child<QPushButton>(window, "btn_export"), child<QPlainTextEdit>(window, "txt_preview"),
    };
}

void ScriptedDialogs::show(const QString& kind, const QString& title, const QString& text) {
    if (fail_next_box) {
        // Cleared before the throw, so one failure is used up by one box; that box is not
        // recorded.
        fail_next_box = false;
        throw std::runtime_error("the box could not be shown");
    }
    boxes.push_back({kind, title, text});
    if (on_box) {
        on_box(boxes.back());
    }
}

void ScriptedDialogs::error(QWidget*, const QString& title, const QString& text) {
    show(QStringLiteral("error"), title, text);
}

void ScriptedDialogs::warning(QWidget*, const QString& title, const QString& text) {
    show(QStringLiteral("warning"), title, text);
}

void ScriptedDialogs::information(QWidget*, const QString& title, const QString& text) {
    show(QStringLiteral("information"), title, text);
}

bool ScriptedDialogs::question(QWidget*, const QString& title, const QString& text) {
    // Questions bypass show(), so neither fail_next_box nor on_box affects them.
    questions.push_back({QStringLiteral("question"), title, text});
    if (question_answers.empty()) {
        return false;
    }
    const bool answer = question_answers.front();
    question_answers.pop_front();
    return answer;
}

QString ScriptedDialogs::open_file(QWidget*, const QString& title, const QString& filter) {
    // Unlike fail_next_box this flag stays set, and the failed request is not recorded.
    if (fail_open_dialog) {
        throw std::runtime_error("the file dialog broke");
    }
    open_requests.push_back({title, filter, {}, {}});
    if (open_answers.empty()) {
        return {};
    }
    QString answer = open_answers.front();
    open_answers.pop_front();
    return answer;
}

QString ScriptedDialogs::save_file(QWidget*, const QString& title, const QString& filter,
                                   const QString& default_suffix, const QString& default_name) {
    save_requests.push_back({title, filter, default_suffix, default_name});
    // Runs after the request is recorded and before the queue is read, so the callback can still
    // supply the answer.
    if (on_save) {
        on_save();
    }
    if (save_answers.empty()) {
        return {};
    }
    QString answer = save_answers.front();
    save_answers.pop_front();
    return answer;
}

EngineOptions fast_options(const std::string& api_url) {
    EngineOptions options;
    options.api_url = api_url;
    // Both lambdas own the clock, so it lives as long as any copy of the hooks. A sleep of 1.0
    // moves it from 1000000.0 to 1000001.0 and returns at once; the atomic allows calls from
    // different threads.
    auto clock = std::make_shared<std::atomic<double>>(1'000'000.0);
    options.hooks.now = [clock] { return clock->load(); };
    options.hooks.sleep = [clock](double seconds) { clock->fetch_add(seconds); };
    // Taking the lower bound makes every random draw repeatable.
    options.hooks.uniform = [](double low, double) { return low; };
    options.timeouts = {2.0, 5.0};
    // No batch lines among the tests' output: an observer that hears nothing takes them.
    static RunObserver quiet;
    // Only the address is stored, so the observer is static to outlive this call.
    options.observer = &quiet;
    return options;
}

FakeReply json_reply(std::string body) {
    FakeReply reply;
    reply.body = std::move(body);
    return reply;
}

void write_workbook_rows(const std::filesystem::path& path,
                         const std::vector<std::vector<std::string>>& rows) {
    std::vector<fixtures::Row> cells;
    for (const auto& row : rows) {
        fixtures::Row& out = cells.emplace_back();
        for (const std::string& text : row) {
            out.push_back(text.empty() ? CellValue() : CellValue(text));
        }
    }
    fixtures::write_rows_workbook(path, cells);
}

void write_code_column(const std::filesystem::path& path, const std::vector<std::string>& codes) {
    fixtures::write_code_workbook(path, {codes.begin(), codes.end()});
}

QStringList preview_lines(const QString& preview) {
    return preview.split(u'\n', Qt::SkipEmptyParts);
}

QStringList preview_header(const QString& preview) {
    const QStringList lines = preview_lines(preview);
    if (lines.isEmpty()) {
        return {};
    }
    // Splits at any run of whitespace, so a column name containing a space comes back as several
    // entries.
    return lines.constFirst().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

}  // namespace anaf::test
