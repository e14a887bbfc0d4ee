// SPDX-License-Identifier: MIT
// Progress on standard error: plain lines off a terminal, a bar redrawn at most ten times a
// second on one.
#include <algorithm>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "batch_progress.h"

namespace anaf {
namespace {

TEST(BatchProgress, PlainLinesOffATerminal) {
    std::ostringstream err;
    {
        BatchProgress progress(err, false);
        progress.batch_started(1, 2, 100, 107);
        progress.batch_done(1, 2);
        progress.note("o notă");
        progress.batch_started(2, 2, 7, 107);
        progress.batch_done(2, 2);
    }
    EXPECT_EQ(err.str(), "Batch 1/2: 100 CIF-uri\no notă\nBatch 2/2: 7 CIF-uri\n");
}

TEST(BatchProgress, BarTellsBatchesCodesAndTime) {
    EXPECT_EQ(BatchProgress::bar_text(0, 4, 0, 350, 0.0, 4.0),
              "[....................] 0/4 loturi, 0/350 coduri, 00:00 trecut, ~00:04 rămas");
    EXPECT_EQ(BatchProgress::bar_text(3, 4, 300, 350, 125.4, 3700.0),
              "[###############.....] 3/4 loturi, 300/350 coduri, 02:05 trecut, ~1:01:40 rămas");
}

TEST(BatchProgress, BarIsRedrawnInPlaceAtMostTenTimesASecond) {
    std::ostringstream err;
    double now = 100.0;
    BatchProgress progress(
        err, true, [&] { return now; }, false);
    progress.batch_started(1, 30, 100, 2905);  // the first batch always shows
    for (int i = 1; i < 30; ++i) {             // 29 batches within 0.29 s (answers reused, say)
        now += 0.01;
        progress.batch_done(i, 30);
        progress.batch_started(i + 1, 30, i + 1 == 30 ? 5 : 100, 2905);
    }
    now += 0.01;
    progress.batch_done(30, 30);  // the last one always shows
    progress.note("Gata.");
    progress.finish();
    const std::string text = err.str();
    const auto redraws = std::count(text.begin(), text.end(), '\r');
    EXPECT_GE(redraws, 3);  // first, at 0.1 s and 0.2 s, last, and the note's clearing
    EXPECT_LE(redraws, 6) << text;
    EXPECT_NE(text.find("\r[####################] 30/30 loturi, 2905/2905 coduri, 00:00 trecut, "
                        "~00:00 rămas\x1b[K"),
              std::string::npos)
        << text;
    // The note goes above the bar, which is then drawn again and ends its line.
    EXPECT_EQ(text.substr(text.size() - 7), "rămas\n") << text;
    EXPECT_NE(text.find("\r\x1b[KGata.\n[####"), std::string::npos) << text;
}

// The bar counts the run's own number of codes from its first batch on, not a guess from the
// size of that batch.
TEST(BatchProgress, BarCountsTheRunsCodesFromTheStart) {
    std::ostringstream err;
    double now = 100.0;
    BatchProgress progress(
        err, true, [&] { return now; }, false);
    progress.batch_started(1, 2, 100, 150);
    EXPECT_NE(err.str().find(" 0/2 loturi, 0/150 coduri, "), std::string::npos) << err.str();
}

// A pause ANAF asked for: the bar names its end until the batch is done.
TEST(BatchProgress, BarNamesTheEndOfAPauseUntilTheBatchIsDone) {
    std::ostringstream err;
    double now = 100.0;
    BatchProgress progress(
        err, true, [&] { return now; }, false);
    progress.batch_started(1, 2, 100, 150);
    progress.pause_until("10:42");
    EXPECT_NE(err.str().find(" rămas, pauză ANAF până la 10:42\x1b[K"), std::string::npos)
        << err.str();
    now += 1.0;
    progress.batch_done(1, 2);
    const std::string last = err.str().substr(err.str().rfind('\r'));
    EXPECT_EQ(last.find("pauză"), std::string::npos) << last;
}

}  // namespace
}  // namespace anaf
