// SPDX-License-Identifier: MIT
// The window's widgets and how they are laid out.
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_gui.h"

namespace anaf {

namespace {

constexpr int PREVIEW_LINES = 10;
constexpr int ENTRY_CHARS = 34;

// A plain-text area that asks for the height of a number of lines of its font.
class LinesTextEdit : public QPlainTextEdit {
  public:
    LinesTextEdit(int lines, QWidget* parent) : QPlainTextEdit(parent), lines_(lines) {}

    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        const int text = fontMetrics().lineSpacing() * lines_;
        const int margin = static_cast<int>(2 * document()->documentMargin());
        return {QPlainTextEdit::sizeHint().width(), text + margin + m.top() + m.bottom()};
    }

  private:
    int lines_;
};

// A grid row whose cells keep their natural width and sit at the left of the frame: 8 pixels
// around every cell, so 16 between two cells.
QGridLayout* make_row_grid(QWidget* frame) {
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(16);
    grid->setColumnStretch(3, 1);
    return grid;
}

// The widget, with an object name by which tests and tools find it.
template <typename Widget>
Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The preview's columns line up only in a monospace font. Qt's fixed font on Windows is Courier
// New; Consolas (on every Windows since Vista) reads better, Courier New stays the fallback.
QFont preview_font() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
#ifdef Q_OS_WIN
    font.setFamilies({QStringLiteral("Consolas"), font.family()});
#endif
    return font;
}

}  // namespace

void AnafApp::_build_ui() {
    auto* central = new QWidget(this);
    auto* stack = new QVBoxLayout(central);
    // 10 pixels around every frame: 10 at the window's edges, 20 between two frames.
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(20);
    // Like any plain window, it may be made smaller than its contents.
    stack->setSizeConstraint(QLayout::SetNoConstraint);
    central->setMinimumSize(1, 1);
    stack->addWidget(build_single_frame());
    stack->addWidget(build_bulk_frame());
    stack->addWidget(build_progress_frame());
    stack->addWidget(build_export_frame());
    stack->addWidget(build_preview_frame(), 1);
    setCentralWidget(central);
    // Captions sit on the frame line, as in a classic labelled frame: a caption above the
    // frame would cost the preview two of its lines at the window's first size.
    central->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 4px; margin-top: 0.6em; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; "
        "left: 8px; padding: 0 3px; }"));
}

QWidget* AnafApp::build_single_frame() {
    auto* frame = new QGroupBox(QStringLiteral("Single check"));
    auto* grid = make_row_grid(frame);
    auto* prompt = new QLabel(QStringLiteral("CUI/CIF (acceptă orice format, se curăță automat):"));
    grid->addWidget(prompt, 0, 0, Qt::AlignLeft);
    cui_entry = named(new QLineEdit, "cui_entry");
    // Qt sizes an entry at 17 'x' plus its frame; keep the frame, make the text 34 digits.
    const int frame_width =
        cui_entry->sizeHint().width() - 17 * cui_entry->fontMetrics().horizontalAdvance(u'x');
    cui_entry->setFixedWidth(
        cui_entry->fontMetrics().horizontalAdvance(QString(ENTRY_CHARS, u'0')) + frame_width);
    grid->addWidget(cui_entry, 0, 1, Qt::AlignLeft);
    // Users type a code and press Enter: the same as the button, while the button is there.
    connect(cui_entry, &QLineEdit::returnPressed, this, [this] {
        if (btn_single->isEnabled()) {
            run_guarded(&AnafApp::run_single);
        }
    });
    btn_single = named(new QPushButton(QStringLiteral("Verifică")), "btn_single");
    connect(btn_single, &QPushButton::clicked, this, [this] { run_guarded(&AnafApp::run_single); });
    grid->addWidget(btn_single, 0, 2);
    return frame;
}

QWidget* AnafApp::build_bulk_frame() {
    auto* frame = new QGroupBox(QStringLiteral("Bulk check"));
    auto* grid = make_row_grid(frame);
    lbl_file = named(new QLabel(QStringLiteral("Fișier: (nimic selectat)")), "lbl_file");
    grid->addWidget(lbl_file, 0, 0, Qt::AlignLeft);
    btn_pick = named(new QPushButton(QStringLiteral("Alege fișier Excel...")), "btn_pick");
    connect(btn_pick, &QPushButton::clicked, this, [this] { run_guarded(&AnafApp::pick_file); });
    grid->addWidget(btn_pick, 0, 1);
    btn_bulk = named(new QPushButton(QStringLiteral("Rulează bulk")), "btn_bulk");
    connect(btn_bulk, &QPushButton::clicked, this, [this] { run_guarded(&AnafApp::run_bulk); });
    grid->addWidget(btn_bulk, 0, 2);
    btn_changes = named(new QPushButton(QStringLiteral("Modificări...")), "btn_changes");
    btn_changes->setEnabled(false);
    connect(btn_changes, &QPushButton::clicked, this,
            [this] { run_guarded(&AnafApp::save_changes); });
    grid->addWidget(btn_changes, 0, 3);
    grid->setColumnStretch(3, 0);
    grid->setColumnStretch(4, 1);
    return frame;
}

QWidget* AnafApp::build_progress_frame() {
    auto* frame = new QFrame;
    auto* stack = new QVBoxLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    progress = named(new QProgressBar, "progress");
    progress->setOrientation(Qt::Horizontal);
    progress->setTextVisible(false);
    progress->setValue(0);
    auto* bar_row = new QVBoxLayout;
    bar_row->setContentsMargins(2, 4, 2, 4);
    bar_row->addWidget(progress);
    stack->addLayout(bar_row);
    status = named(new QLabel(QStringLiteral("Gata.")), "status");
    // A long line (the store's note after a run's counts) wraps rather than being cut off.
    status->setWordWrap(true);
    stack->addWidget(status);
    return frame;
}

QWidget* AnafApp::build_export_frame() {
    auto* frame = new QFrame;
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    btn_export = named(new QPushButton(QStringLiteral("Export rezultate Excel...")), "btn_export");
    btn_export->setEnabled(false);
    connect(btn_export, &QPushButton::clicked, this,
            [this] { run_guarded(&AnafApp::export_results); });
    row->addWidget(btn_export);
    btn_proof = named(new QPushButton(QStringLiteral("Salvează dovada...")), "btn_proof");
    btn_proof->setEnabled(false);
    btn_proof->setToolTip(QStringLiteral(
        "Răspunsurile ANAF ale ultimei verificări, manifest.json și dovada.pdf, într-o arhivă"));
    connect(btn_proof, &QPushButton::clicked, this, [this] { run_guarded(&AnafApp::save_proof); });
    row->addWidget(btn_proof);
    row->addStretch(1);
    return frame;
}

QWidget* AnafApp::build_preview_frame() {
    auto* frame = new QGroupBox(QStringLiteral("Preview rezultate (primele 10 rânduri)"));
    auto* stack = new QVBoxLayout(frame);
    stack->setContentsMargins(8, 8, 8, 8);
    txt_preview = named(new LinesTextEdit(PREVIEW_LINES, frame), "txt_preview");
    txt_preview->setFont(preview_font());
    txt_preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    txt_preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txt_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stack->addWidget(txt_preview);
    return frame;
}

}  // namespace anaf
