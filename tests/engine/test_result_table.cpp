// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <anaf/result_table.h>
#include "core/row_builder.h"

namespace anaf {
namespace {

// Cells go in with set() in the order of the list, and that order is what the column tests below
// compare. A name given twice would make one cell, at the first place with the last value.
ResultRow make_row(std::initializer_list<std::pair<const char*, CellValue>> cells) {
    ResultRow row;
    for (const auto& [k, v] : cells) {
        row.set(k, v);
    }
    return row;
}

std::vector<std::string> names(const ResultTable& t) {
    std::vector<std::string> out;
    for (const auto& c : t.columns()) {
        out.push_back(c.str());
    }
    return out;
}

TEST(ResultTable, ColumnsAreTheUnionInOrderOfFirstAppearance) {
    // The first row gives CIF and Status. The second adds only Denumire, which therefore comes
    // last in the table although it stands before Status in its own row.
    const ResultTable t = ResultTable::from_rows({
        make_row({{"CIF", 1}, {"Status", "NOT_FOUND"}}),
        make_row({{"CIF", 2}, {"Denumire", "A SRL"}, {"Status", "OK"}}),
    });
    EXPECT_EQ(names(t), (std::vector<std::string>{"CIF", "Status", "Denumire"}));
    EXPECT_EQ(t.row_count(), 2u);
    // Row 0 has no Denumire of its own; the table answers with an empty cell instead of failing.
    EXPECT_TRUE(t.cell(0, "Denumire").is_empty());
    EXPECT_EQ(t.cell(1, "Denumire"), CellValue("A SRL"));

    // A name the table lacks ("Missing") is passed over, and the columns not named (CIF) follow in
    // their old order.
    const ResultTable r = t.reorder_first({"Status", "Missing", "Denumire"});
    EXPECT_EQ(names(r), (std::vector<std::string>{"Status", "Denumire", "CIF"}));
    EXPECT_EQ(r.head(1).row_count(), 1u);
    // Asking for more rows than there are gives them all: 5 of 2 is 2.
    EXPECT_EQ(r.head(5).row_count(), 2u);
    EXPECT_EQ(names(t.select({"Denumire"})), (std::vector<std::string>{"Denumire"}));

    // Rows built alike but extending bases of other shapes still bring the bases' columns.
    const auto short_base = std::make_shared<const ResultRow>(make_row({{"CIF", 3}}));
    const auto long_base =
        std::make_shared<const ResultRow>(make_row({{"CIF", 4}, {"Denumire", "B SRL"}}));
    // The three outputs have the same own cell and hide the same name; only the base of the third
    // has a Denumire. Taking the columns from the first row of each shape without looking at its
    // base would lose it.
    std::vector<ResultRow> outputs;
    for (const auto& base : {short_base, short_base, long_base}) {
        outputs.push_back(ResultRow::extending(base, {"CIF"}));
        outputs.back().set("CIF_Original", "RO");
    }
    const ResultTable extended = ResultTable::from_rows(std::move(outputs));
    // CIF is hidden in every row, so it is no column at all. The row's own cell comes first, then
    // what the base adds.
    EXPECT_EQ(names(extended), (std::vector<std::string>{"CIF_Original", "Denumire"}));
    EXPECT_EQ(extended.cell(2, "Denumire"), CellValue("B SRL"));

    EXPECT_TRUE(ResultTable().empty());
    EXPECT_TRUE(ResultTable::from_rows({}).empty());
    EXPECT_TRUE(ResultTable::from_rows({ResultRow()}).empty());  // a row but no column
}

TEST(ResultTable, RendersAnAlignedTextTable) {
    const ResultTable t = ResultTable::from_rows({
        make_row({{"CIF_Original", "RO 123"}, {"Denumire", "ŞTEFĂNESCU SRL"}, {"Status", "OK"}}),
        make_row({{"CIF_Original", 45.0}, {"Status", "CIF_INVALID"}}),
        make_row({{"CIF_Original", "RO\n9"}, {"Status", "OK"}}),
    });
    // Widths count characters, not bytes: the 14 of "ŞTEFĂNESCU SRL" plus two blanks put Status 16
    // places after the start of Denumire. A missing cell is filled with blanks, a line break in a
    // cell becomes a blank, 45.0 keeps its decimal, and the last column gets no padding.
    EXPECT_EQ(t.to_text(),
              "CIF_Original  Denumire        Status\n"
              "RO 123        ŞTEFĂNESCU SRL  OK\n"
              "45.0                          CIF_INVALID\n"
              "RO 9                          OK\n");
}

// Rows keep their cells packed; every kind must come back exactly as it went in, including
// the edges where a number or a text's length needs one more byte, after set() replaces a
// cell in the middle, and in a copy of the row.
TEST(ResultRow, KeepsEveryKindOfValueExactly) {
    // 63 and -64 are the ends of what seven signed bits hold, 8191 the top of fourteen; the values
    // just past INT32_MAX and INT32_MIN need more than 32 bits. The text with a NUL inside is
    // built with its length, since a plain literal would end at the NUL.
    const std::vector<CellValue> values = {
        CellValue(),
        CellValue(true),
        CellValue(false),
        CellValue(0),
        CellValue(63),
        CellValue(64),
        CellValue(-64),
        CellValue(-65),
        CellValue(8191),
        CellValue(8192),
        CellValue(std::int64_t{INT32_MAX}),
        CellValue(std::int64_t{INT32_MIN}),
        CellValue(std::int64_t{INT32_MAX} + 1),
        CellValue(std::int64_t{INT32_MIN} - 1),
        CellValue(INT64_MAX),
        CellValue(INT64_MIN),
        CellValue(-0.0),
        CellValue(1e300),
        CellValue(""),
        CellValue("Bd. Ștefan cel Mare și Sfânt"),
        CellValue(std::string("a\0b", 3)),
        CellValue(std::string(30, 'a')),
        CellValue(std::string(31, 'b')),
        CellValue(std::string(31 + 127, 'c')),
        CellValue(std::string(31 + 128, 'd')),
        CellValue(std::string(70000, 'x')),
    };
    ResultRow row;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each value's name is its index, so below "3" is the integer 0 and "13" is INT32_MIN - 1.
        row.append(std::to_string(i), values[i]);
    }
    row.shrink_to_fit();
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(row.get(std::to_string(i)), values[i]) << i;
        const CellView view = *row.find(std::to_string(i));
        if (view.is_text()) {  // a view promises the NUL after its text
            // The NUL is looked for at the text's length, so the one inside "a\0b" (index 1) does
            // not count; index 3 must hold another.
            EXPECT_EQ(view.text_c_str()[view.as_text().size()], '\0') << i;
        }
    }
    // Replacing keeps the position and the other cells; a copy keeps the old values.
    const ResultRow copy = row;
    // A small integer gives way to a text and a large one to a small number, so the packed cells
    // behind them must survive a change of size both ways.
    row.set("3", "now a text");
    row.set("13", 42);
    row.set("new", 2.5);
    EXPECT_EQ(row.get("3"), CellValue("now a text"));
    EXPECT_EQ(row.get("13"), CellValue(42));
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 3 && i != 13) {
            EXPECT_EQ(row.get(std::to_string(i)), values[i]) << i;
        }
        EXPECT_EQ(copy.get(std::to_string(i)), values[i]) << i;
    }
    EXPECT_EQ(row.keys()[3], ColumnName("3"));
    EXPECT_EQ(row.keys().back(), ColumnName("new"));
    // The two replacements add no cell, only "new" does: 26 values make 27.
    EXPECT_EQ(row.size(), values.size() + 1);
    EXPECT_FALSE(row.contains("missing"));
    // get() gives an empty cell for a missing name, just as for the empty value stored under "0";
    // contains() is what reports the name as missing.
    EXPECT_TRUE(row.get("missing").is_empty());
}

TEST(ResultRow, SharedTextsReadBackExactlyAndAreKeptOnce) {
    const std::vector<std::string> texts = {
        "",
        "DGRFP BUCUREȘTI",
        std::string("a\0b", 3),
        std::string(96, 's'),
        std::string(97, 'l'),  // too long to share: the row keeps its own copy
    };
    ResultRow first;
    ResultRow second;
    // This extra cell puts the shared texts at other positions in the second row than in the
    // first.
    second.append_text("own", "x");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        detail::RowBuilder::append_shared_text(first, std::to_string(i), texts[i]);
        // The second row is given a fresh copy of the text, so equal addresses below come from
        // equal contents and not from the caller's buffer.
        detail::RowBuilder::append_shared_text(second, std::to_string(i), std::string(texts[i]));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const CellView a = *first.find(std::to_string(i));
        const CellView b = *second.find(std::to_string(i));
        EXPECT_EQ(a.as_text(), texts[i]);
        EXPECT_EQ(b.as_text(), texts[i]);
        EXPECT_EQ(a.text_c_str()[texts[i].size()], '\0');
        // Both rows point at the same bytes up to and including 96 bytes; from 97 on the addresses
        // must differ.
        EXPECT_EQ(a.as_text().data() == b.as_text().data(), texts[i].size() <= 96);
    }
    // Replacing a shared text leaves the other rows' copy alone.
    second.set("1", "altceva");
    EXPECT_EQ(first.get("1"), CellValue("DGRFP BUCUREȘTI"));
    EXPECT_EQ(second.get("1"), CellValue("altceva"));
}

TEST(ResultRow, ExtendingShowsOwnCellsThenTheBaseMinusHidden) {
    auto base = std::make_shared<const ResultRow>(
        make_row({{"CIF", 7}, {"Denumire", "X"}, {"Status", "OK"}}));
    ResultRow out = ResultRow::extending(base, {"CIF", "Status"});
    out.set("CIF_Original", "RO7");
    out.set("CIF_Curat", 7);
    // The base's Status is hidden, so this one is the row's own third cell and stands before
    // Denumire, the only base cell still shown.
    out.set("Status", "OK");
    std::vector<std::string> keys;
    for (const auto& k : out.keys()) {
        keys.push_back(k.str());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"CIF_Original", "CIF_Curat", "Status", "Denumire"}));
    EXPECT_FALSE(out.contains("CIF"));
    EXPECT_EQ(out.get("Denumire"), CellValue("X"));
}

TEST(TableBuilder, SnapshotsShareEarlierRowsAndKeepTheirOwnSize) {
    TableBuilder builder;
    builder.append(
        {std::make_shared<const ResultRow>(make_row({{"CIF", 1}, {"Status", "NOT_FOUND"}}))});
    // The snapshot is taken between two appends: it must stay at one row and two columns whatever
    // the builder gets later.
    const ResultTable first = builder.snapshot();
    builder.append({std::make_shared<const ResultRow>(
                        make_row({{"CIF", 2}, {"Denumire", "B"}, {"Status", "OK"}})),
                    std::make_shared<const ResultRow>(make_row({{"CIF", 3}, {"Status", "OK"}}))});
    const ResultTable second = builder.snapshot();
    EXPECT_EQ(first.row_count(), 1u);
    EXPECT_EQ(names(first), (std::vector<std::string>{"CIF", "Status"}));
    EXPECT_EQ(second.row_count(), 3u);
    EXPECT_EQ(names(second), (std::vector<std::string>{"CIF", "Status", "Denumire"}));
    // Equal addresses show that the snapshots share the row itself and not a copy of it.
    EXPECT_EQ(&first.row(0), &second.row(0));
    EXPECT_EQ(second.cell(2, "CIF"), CellValue(3));
    EXPECT_EQ(second.head(2).cell(1, "Denumire"), CellValue("B"));
}

TEST(SharedRows, EachRowLivesWhileAnyPointerToItsBlockDoes) {
    RowPtr kept;
    {
        RowBlock block = shared_rows({make_row({{"CIF", 1}, {"Denumire", "Prima"}}),
                                      make_row({{"CIF", 2}, {"Denumire", "A doua"}})});
        ASSERT_EQ(block.size(), 2u);
        // The second row is kept, not the first, while the block's own vector ends with the scope:
        // a pointer to any one row has to keep the row's storage alive.
        kept = block[1];
    }
    EXPECT_EQ(kept->get("Denumire"), CellValue("A doua"));
    EXPECT_EQ(kept->get("CIF"), CellValue(2));
}

}  // namespace
}  // namespace anaf
