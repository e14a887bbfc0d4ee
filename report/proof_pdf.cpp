// SPDX-License-Identifier: MIT
// The heading is a QTextDocument; the table is drawn row by row with QPainter. A
// QTextDocument table lays 10,000 codes out in about 20 s; drawn rows take under 2 s, and
// each row's height is known before its page is chosen.
#include "proof_pdf.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QTextDocument>

#include <anaf/columns.h>
#include <anaf/errors.h>
#include <anaf/standing.h>
#include <anaf/version.h>

#include "proof_text.h"

namespace anaf::report {
namespace {

// The length is passed because a string_view need not end in a zero byte. The bytes are read as
// UTF-8, which keeps the Romanian letters intact.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A column the table lacks gives an empty string, so callers can ask for optional columns without
// checking first.
std::string cell(const ResultTable& table, std::size_t r, std::string_view column) {
    const ColumnName name(column);
    return table.has_column(name) ? text_form(table.cell(r, name)) : std::string();
}

// A standing fact with the date that goes with its value: when it began for DA, when it
// ended for NU.
struct DatedFact {
    // The column holding the yes/no value; a table without it makes the whole fact come out empty.
    std::string_view column;
    std::string_view since;  // the date a DA holds from
    std::string_view ended;  // the date a NU holds from, and the word for it
    std::string_view ended_word;
};

// The order must match the last five entries of COLUMNS, because block_of puts fact f in cell 5 +
// f. The empty names in the last entry mean it has no dates, so it prints just its yes or no.
constexpr std::array<DatedFact, 5> DATED_FACTS = {{
    {columns::PLATITOR_TVA_SCPTVA, columns::TVA_DATA_INCEPUT_SCPTVA,
     columns::TVA_DATA_SFARSIT_SCPTVA, "încetat la"},
    {columns::TVA_INCASARE_STATUS, columns::TVA_INCASARE_DATAINCEPUT,
     columns::TVA_INCASARE_DATASFARSIT, "încetat la"},
    {columns::INACTIV_STATUS, columns::INACTIV_DATAINACTIVARE, columns::INACTIV_DATAREACTIVARE,
     "reactivat la"},
    {columns::SPLITTVA_STATUS, columns::SPLITTVA_DATAINCEPUT, columns::SPLITTVA_DATAANULARE,
     "anulat la"},
    {columns::RO_E_FACTURA, {}, {}, {}},
}};

// "DA, din 2018-02-01", "NU, reactivat la 2020-01-01", "NU", or "" for a row without it.
std::string dated_fact(const ResultTable& table, std::size_t r, const DatedFact& fact) {
    const ColumnName name(fact.column);
    std::string text = table.has_column(name) ? yes_no(table.cell(r, name)) : std::string();
    if (text.empty()) {
        return text;
    }
    // Any other non-empty text is handled as a no, and so takes its date from the `ended` column.
    const bool yes = text == "DA";
    const std::string_view date_column = yes ? fact.since : fact.ended;
    const std::string date = date_column.empty() ? std::string() : cell(table, r, date_column);
    if (!date.empty()) {
        text += std::string(yes ? ", din " : ", ") +
                (yes ? "" : std::string(fact.ended_word) + " ") + date;
    }
    return text;
}

// A printed column: its header text and its width on paper, which ProofPages converts to device
// units.
struct Column {
    std::string_view title;
    double width_mm;
};

constexpr double PAGE_WIDTH_MM = 297;  // A4 landscape
constexpr double PAGE_HEIGHT_MM = 210;
constexpr double MARGIN_MM = 12;
constexpr double FOOTER_MM = 8;
// The widths add up to 273 mm, which is the 297 mm page less two 12 mm margins. Widening one
// column means narrowing another, or the table runs into the right margin.
constexpr std::array<Column, 10> COLUMNS = {{
    {"Nr.", 10},
    {"CIF", 22},
    {"Denumire", 56},
    {"Data", 18},
    {"Status", 24},
    {"Plătitor TVA", 31},
    {"TVA la încasare", 31},
    {"Inactiv", 31},
    {"Split TVA", 31},
    {"e-Factura", 19},
}};
// The five columns before the facts (Nr. to Status) plus one per standing fact must fill COLUMNS.
// Adding a fact stops the build here until the layout is adapted.
static_assert(STANDING_FACTS.size() + 5 == COLUMNS.size());

// One row of the table: its cells, and the line naming the reply that answered it.
struct Block {
    std::array<QString, COLUMNS.size()> cells;
    QString reply_line;
};

// `row` must be the entry of proof_rows for the same index r, since cells are taken from both the
// table and the row.
Block block_of(const ResultTable& table, std::size_t r, const ProofRow& row,
               const std::vector<ProofRequest>& requests) {
    Block b;
    b.cells[0] = QString::number(static_cast<qulonglong>(r + 1));
    // A row whose code gave no number shows the code as it was read, so it can still be
    // recognised.
    b.cells[1] = row.number ? QString::number(*row.number) : q(row.code);
    b.cells[2] = q(cell(table, r, columns::DENUMIRE));
    b.cells[3] = q(row.query_date);
    b.cells[4] = q(row.status);
    for (std::size_t f = 0; f < DATED_FACTS.size(); ++f) {
        b.cells[5 + f] = q(dated_fact(table, r, DATED_FACTS[f]));
    }
    if (row.request) {
        // Requests count from 1 and the vector from 0, so request 3 is at index 2. This relies on
        // the list being in the order ProofRecorder numbered it; at() throws if the number lies
        // outside it.
        const auto n = static_cast<std::size_t>(*row.request);
        b.reply_line = q("Răspuns: " + reply_file_name(*row.request) +
                         "   SHA-256: " + requests.at(n - 1).reply_sha256);
    } else {
        b.reply_line = QStringLiteral("Fără răspuns ANAF pentru acest rând.");
    }
    return b;
}

// Qt tries the families in order, so the text's width can differ between machines. Row heights are
// therefore measured with the font and not assumed.
QFont font(double points, bool bold = false, bool mono = false) {
    QFont f;
    f.setFamilies(
        mono ? QStringList{"DejaVu Sans Mono", "Consolas", "Liberation Mono", "Courier New"}
             : QStringList{"DejaVu Sans", "Arial", "Liberation Sans"});
    f.setPointSizeF(points);
    f.setBold(bold);
    // No ligatures: "fi" drawn as one glyph would be copied out of the PDF as "ﬁ", and the
    // text must read back exactly as it was written.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

QString heading_html(const ProofRun& run, std::size_t codes, std::size_t requests) {
    // The value is escaped, so a service address containing & or < prints as written. The label
    // goes in as it is and must be plain constant text.
    const auto line = [](std::string_view label, const std::string& value) {
        return "<p><b>" + q(label) + "</b> " + q(value).toHtmlEscaped() + "</p>";
    };
    QString html = QStringLiteral("<h1>Dovada verificării la ANAF</h1>");
    html += line("Creată:", utc_iso(run.created) + " (UTC)");
    html += line("Program:", std::string("verificare-cif ") + kVersion);
    html += line("Serviciul ANAF:", run.service_url);
    // An empty run date means the dates come from the rows, and the heading then says so in words.
    html += line("Data interogării:",
                 run.query_date.empty() ? std::string("data fiecărei facturi") : run.query_date);
    html +=
        line("Coduri:", std::to_string(codes) + "; cereri cu răspuns: " + std::to_string(requests));
    html += QStringLiteral(
        "<p>Fiecare rând arată răspunsul ANAF care i-a răspuns: fișierul din dosarul "
        "raspunsuri/ și amprenta lui SHA-256, trecute și în manifest.json.</p>");
    return html;
}

// Positions and heights are in device units at 300 per inch, measured from the page's top left
// corner. The constructor opens the first page, so new_page is for the later ones. Call
// prepare_heading before draw_heading, and end() before reading the buffer. The draw methods that
// return a double give the y at which the next item starts.
class ProofPages {
  public:
    explicit ProofPages(QBuffer& out) : writer_(&out) {
        // The page layout and resolution are set before the painter begins, because the first page
        // takes its geometry at that moment.
        writer_.setPageSize(QPageSize(QPageSize::A4));
        writer_.setPageOrientation(QPageLayout::Landscape);
        // With no margins in the writer, the painter's origin is the paper's corner; MARGIN_MM is
        // then added by the drawing code itself.
        writer_.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        writer_.setResolution(RESOLUTION);
        writer_.setTitle(QStringLiteral("Dovada verificării la ANAF"));
        writer_.setCreator(q(std::string("verificare-cif ") + kVersion));
        if (!painter_.begin(&writer_)) {
            throw RuntimeError("Dovada PDF nu a putut fi desenată.");
        }
        // Each column starts where the previous one ends. Nr. starts at 12 mm, about 141.7 units,
        // and is 10 mm or 118.1 units wide, so CIF starts at about 259.8.
        double x = mm(MARGIN_MM);
        for (std::size_t c = 0; c < COLUMNS.size(); ++c) {
            x_[c] = x;
            w_[c] = mm(COLUMNS[c].width_mm);
            x += w_[c];
        }
        pad_ = mm(1);
        // The writer is given as the paint device so that the metrics are in its 300 per inch
        // units; screen metrics would make the rows far too low.
        line_ = QFontMetricsF(text_, &writer_).lineSpacing();
        mono_line_ = QFontMetricsF(mono_, &writer_).lineSpacing();
    }

    // An inch is 25.4 mm, so 25.4 mm gives 300 units.
    double mm(double v) const { return v * RESOLUTION / 25.4; }
    double top() const { return mm(MARGIN_MM); }
    // Rows must end here, at 210 - 12 - 8 = 190 mm from the top, which leaves the last 8 mm above
    // the margin to the footer.
    double bottom() const { return mm(PAGE_HEIGHT_MM - MARGIN_MM - FOOTER_MM); }
    double table_width() const { return x_.back() + w_.back() - x_.front(); }
    double header_height() const { return line_ + 2 * pad_; }
    double line() const { return line_; }

    // The heading laid out to the table's width; its height once laid out.
    double prepare_heading(const QString& html) {
        // Without the paint device, the document would be laid out at the screen's resolution and
        // its height would not match what is drawn.
        heading_.documentLayout()->setPaintDevice(&writer_);
        heading_.setDefaultFont(font(9));
        // QTextDocument adds a margin of its own by default; at zero, the heading lines up with
        // the table's left edge.
        heading_.setDocumentMargin(0);
        heading_.setHtml(html);
        heading_.setTextWidth(table_width());
        // The 3 mm gap below the heading is added again in draw_heading. The two sums must stay
        // equal, or the first page's rows land somewhere other than where page_starts planned
        // them.
        return heading_.size().height() + mm(3);
    }

    double draw_heading() {
        // drawContents paints from the origin, so the origin is moved to the heading's place and
        // then restored, as all later drawing uses page coordinates.
        painter_.save();
        painter_.translate(x_.front(), top());
        heading_.drawContents(&painter_);
        painter_.restore();
        return top() + heading_.size().height() + mm(3);
    }

    // Text is measured with the same font, widths and wrap flags that draw_block draws with.
    // Change one and the other must follow, or wrapped text will run over the reply line.
    double block_height(const Block& b) const {
        const QFontMetricsF metrics(text_, &writer_);
        // Starting from one line keeps a row with empty cells at a normal height.
        double h = line_;
        for (std::size_t c = 0; c < COLUMNS.size(); ++c) {
            if (b.cells[c].isEmpty()) {
                continue;
            }
            // The height of 1e6 is just a bound that is not reached; the width is what makes the
            // text wrap.
            const QRectF r =
                metrics.boundingRect(QRectF(0, 0, w_[c] - 2 * pad_, 1e6),
                                     Qt::TextWordWrap | Qt::TextWrapAnywhere, b.cells[c]);
            h = std::max(h, r.height());
        }
        // The three pads go above the cells, between the cells and the reply line, and below the
        // reply line.
        return h + mono_line_ + 3 * pad_;
    }

    double draw_header_row(double y) {
        const double h = header_height();
        painter_.fillRect(QRectF(x_.front(), y, table_width(), h), QColor(225, 225, 225));
        painter_.setFont(bold_);
        for (std::size_t c = 0; c < COLUMNS.size(); ++c) {
            painter_.drawText(QRectF(x_[c] + pad_, y + pad_, w_[c] - 2 * pad_, line_),
                              Qt::AlignLeft, q(COLUMNS[c].title));
        }
        painter_.drawRect(QRectF(x_.front(), y, table_width(), h));
        return y + h;
    }

    // `h` must be what block_height returned for this same block, since the reply line's place is
    // worked out from it.
    double draw_block(const Block& b, double y, double h) {
        painter_.setFont(text_);
        for (std::size_t c = 0; c < COLUMNS.size(); ++c) {
            painter_.drawText(
                QRectF(x_[c] + pad_, y + pad_, w_[c] - 2 * pad_, h),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere, b.cells[c]);
        }
        painter_.setFont(mono_);
        // The reply line is set from the bottom up, so it sits under the tallest cell. It starts
        // at the CIF column and may run to the table's right edge.
        painter_.drawText(QRectF(x_[1] + pad_, y + h - mono_line_ - pad_,
                                 table_width() - w_[0] - 2 * pad_, mono_line_),
                          Qt::AlignLeft, b.reply_line);
        painter_.drawRect(QRectF(x_.front(), y, table_width(), h));
        return y + h;
    }

    // The total is printed on each page as it is drawn, so the caller must know the page count
    // before drawing the first one.
    void draw_footer(std::size_t page, std::size_t pages) {
        painter_.setFont(text_);
        painter_.drawText(
            QRectF(0, mm(PAGE_HEIGHT_MM - MARGIN_MM - FOOTER_MM / 2), mm(PAGE_WIDTH_MM), line_),
            Qt::AlignHCenter, QStringLiteral("Pagina %1 din %2").arg(page).arg(pages));
    }

    // The text is drawn one line below `y`, which leaves a blank line after the table.
    void draw_closing(double y, const std::string& manifest_sha256) {
        painter_.setFont(bold_);
        painter_.drawText(QRectF(x_.front(), y + line_, table_width(), line_), Qt::AlignLeft,
                          q("SHA-256 al manifest.json: " + manifest_sha256));
    }

    void new_page() {
        if (!writer_.newPage()) {
            throw RuntimeError("Dovada PDF nu a putut fi desenată.");
        }
    }

    // Ending the painter makes the writer finish the document; until then the buffer holds an
    // incomplete PDF.
    void end() { painter_.end(); }

  private:
    static constexpr int RESOLUTION = 300;
    // The writer is declared before the painter so that it is destroyed after it: a painter must
    // not outlive the device it paints on.
    QPdfWriter writer_;
    QPainter painter_;
    QTextDocument heading_;
    QFont text_ = font(7.5), bold_ = font(7.5, true), mono_ = font(6.5, false, true);
    std::array<double, COLUMNS.size()> x_{}, w_{};
    double pad_ = 0, line_ = 0, mono_line_ = 0;
};

// The first block of each page: pages are chosen before any is drawn, so that each can say
// how many there are.
std::vector<std::size_t> page_starts(const std::vector<double>& heights, double first_top,
                                     double top, double bottom) {
    // The list starts with 0 even when there are no blocks, so a run without rows still gets one
    // page with the heading and the header row.
    std::vector<std::size_t> starts{0};
    double y = first_top;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        // A block that is the first of its page stays there even if it is too tall, so no page is
        // left empty. With first_top 40, top 10, bottom 100 and three heights of 30, the first two
        // end at exactly 100 and fit; the third would reach 130, so the result is {0, 2}.
        if (y + heights[i] > bottom && i != starts.back()) {
            starts.push_back(i);
            y = top;
        }
        y += heights[i];
    }
    return starts;
}

}  // namespace

// Works in two passes: it first builds and measures every block and fixes the page count, then
// draws the pages with those same heights. `rows` must hold one entry per table row, in the
// table's order.
std::string proof_pdf(const ResultTable& table, const std::vector<ProofRow>& rows,
                      const std::vector<ProofRequest>& requests, const ProofRun& run,
                      const std::string& manifest_sha256) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the painter and the writer before the buffer's bytes are read.
        ProofPages pages(out);
        std::vector<Block> blocks;
        std::vector<double> heights;
        blocks.reserve(rows.size());
        heights.reserve(rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            blocks.push_back(block_of(table, r, rows[r], requests));
            heights.push_back(pages.block_height(blocks.back()));
        }
        const double heading =
            pages.prepare_heading(heading_html(run, rows.size(), requests.size()));
        const double header = pages.header_height();
        // The first page loses the heading's height as well as the header row's; later pages lose
        // just the header row's.
        const std::vector<std::size_t> starts = page_starts(heights, pages.top() + heading + header,
                                                            pages.top() + header, pages.bottom());
        // This repeats the sum for the last page to find where its rows end, because the closing
        // line's place must be known before any footer is drawn.
        double y = pages.top() + header;
        for (std::size_t i = starts.back(); i < heights.size(); ++i) {
            y += heights[i];
        }
        // With a single page, the last page is also the first, so the heading takes up room on it
        // too.
        if (starts.size() == 1) {
            y += heading;
        }
        // Three lines are kept free: the blank one, the closing line itself and one to spare.
        const bool closing_fits = y + 3 * pages.line() <= pages.bottom();
        // When the closing line does not fit, it gets a page of its own that counts in the total:
        // three pages of rows then read "din 4".
        const std::size_t page_count = starts.size() + (closing_fits ? 0 : 1);

        for (std::size_t page = 0; page < starts.size(); ++page) {
            if (page > 0) {
                pages.new_page();
            }
            y = page == 0 ? pages.draw_heading() : pages.top();
            y = pages.draw_header_row(y);
            // A page ends where the next one starts, and the last page ends with the last block.
            const std::size_t end = page + 1 < starts.size() ? starts[page + 1] : blocks.size();
            for (std::size_t i = starts[page]; i < end; ++i) {
                y = pages.draw_block(blocks[i], y, heights[i]);
            }
            pages.draw_footer(page + 1, page_count);
        }
        if (!closing_fits) {
            pages.new_page();
            y = pages.top();
            pages.draw_footer(page_count, page_count);
        }
        pages.draw_closing(y, manifest_sha256);
        pages.end();
    }
    const QByteArray& bytes = out.data();
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

}  // namespace anaf::report
