// SPDX-License-Identifier: MIT
// The pace all runs of one user share through a locked file in the data folder. Pacers here
// stand for runs: each opens the file on its own, as a process does, and they share one
// virtual clock, as processes share the real one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"
#include "service/http/user_pacer.h"
#include "virtual_clock.h"

namespace anaf::test {
namespace {

struct Heard {
    std::vector<std::string> sentences;
    UserPacer::Tell tell() {
        return [this](const std::string& s) { sentences.push_back(s); };
    }
};

// Two runs send in turn: each send waits a second from the other's. A run that finds the
// other's send since its own says so once.
TEST(UserPacer, RunsOfOneUserSpaceTheirRequestsTogether) {
    ScratchDir home;
    VirtualClock clock;
    Heard first_heard;
    Heard second_heard;
    UserPacer first(home / PACE_FILE_NAME, 1.0, Clock(clock.hooks()), first_heard.tell());
    UserPacer second(home / PACE_FILE_NAME, 1.0, Clock(clock.hooks()), second_heard.tell());

    std::vector<double> sends;
    for (int round = 0; round < 3; ++round) {
        first.wait_to_start();
        sends.push_back(first.wait_to_send() - clock.start());
        second.wait_to_start();
        sends.push_back(second.wait_to_send() - clock.start());
    }
    EXPECT_EQ(sends, (std::vector<double>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(first_heard.sentences, std::vector<std::string>{WAITING_FOR_ANOTHER_RUN});
    EXPECT_EQ(second_heard.sentences, std::vector<std::string>{WAITING_FOR_ANOTHER_RUN});
}

// A run that comes after another has ended waits out the second since its last request,
// and says nothing: it waited for no run that is still asking.
TEST(UserPacer, ARunAfterAnotherWaitsItsSecondSilently) {
    ScratchDir home;
    VirtualClock clock;
    Heard heard;
    {
        UserPacer earlier(home / PACE_FILE_NAME, 1.0, Clock(clock.hooks()), heard.tell());
        earlier.wait_to_start();
        earlier.wait_to_send();
    }
    clock.hooks().sleep(0.25);
    UserPacer later(home / PACE_FILE_NAME, 1.0, Clock(clock.hooks()), heard.tell());
    later.wait_to_start();
    EXPECT_DOUBLE_EQ(later.wait_to_send() - clock.start(), 1.0);
    later.wait_to_start();
    EXPECT_DOUBLE_EQ(later.wait_to_send() - clock.start(), 2.0);
    EXPECT_TRUE(heard.sentences.empty());
}

// A run that finds the file locked waits for the lock, then for the pace, and says so once.
TEST(UserPacer, ARunThatFindsTheFileLockedWaitsAndSaysSoOnce) {
    ScratchDir home;
    VirtualClock clock;
    Heard heard;
    UserPacer pacer(home / PACE_FILE_NAME, 1.0, Clock(clock.hooks()), heard.tell());
    LockFile other(home / PACE_FILE_NAME);
    other.lock();
    std::atomic<bool> sent = false;
    std::thread run([&] {
        pacer.wait_to_start();
        pacer.wait_to_send();
        sent = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(sent) << "the pacer did not wait for the lock";
    other.write(pace_line(clock.now()));
    other.unlock();
    run.join();
    EXPECT_DOUBLE_EQ(*pacer.last_start() - clock.start(), 1.0);
    pacer.wait_to_send();
    EXPECT_EQ(heard.sentences, std::vector<std::string>{WAITING_FOR_ANOTHER_RUN});
}

// A stamp later than now (the machine restarted, its clock began again) costs one spacing
// at most, never a wait until that moment.
TEST(UserPacer, AStampFromTheFutureCostsOneSpacingAtMost) {
    ScratchDir home;
    VirtualClock clock;
    std::ofstream(home / PACE_FILE_NAME, std::ios::binary) << pace_line(clock.now() + 1e6);
    UserPacer pacer(home / PACE_FILE_NAME, 1.0, Clock(clock.hooks()), {});
    pacer.wait_to_start();
    pacer.wait_to_send();
    EXPECT_EQ(clock.sleeps(), std::vector<double>{1.0});
}

// A folder that cannot hold the lock file: the run keeps its own pace and says so once,
// naming why.
TEST(UserPacer, WithoutItsFileAPacerKeepsItsOwnPaceAndSaysWhy) {
    ScratchDir home;
    std::filesystem::create_directory(home / PACE_FILE_NAME);  // a folder where the file goes
    VirtualClock clock;
    Heard heard;
    UserPacer pacer(home / PACE_FILE_NAME, 1.0, Clock(clock.hooks()), heard.tell());
    std::vector<double> sends;
    for (int i = 0; i < 3; ++i) {
        pacer.wait_to_start();
        sends.push_back(pacer.wait_to_send() - clock.start());
    }
    EXPECT_EQ(sends, (std::vector<double>{0, 1, 2}));
    const std::string path = (home / PACE_FILE_NAME).string();
    EXPECT_EQ(heard.sentences,
              std::vector<std::string>{
                  "Ritmul comun al cererilor nu poate fi ținut (nu pot deschide " + path +
                  ": în locul fișierului este un dosar): această verificare păstrează o secundă "
                  "doar între cererile ei."});
}

TEST(UserPacer, PaceLinesReadBackExactlyAndAnythingElseIsNone) {
    EXPECT_EQ(read_pace_line(pace_line(12345.678901234567)), 12345.678901234567);
    for (const char* text : {"", "\n", "12", "12 13\n", "12\nx", "a\n", "-\n"}) {
        EXPECT_FALSE(read_pace_line(text)) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace anaf::test
