// SPDX-License-Identifier: MIT
// `serve` as a program of its own (the console program's code aimed at the fake service),
// and the console program as a front end asking through it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "fake_anaf_service.h"
#include "scratch_dir.h"
#include "store/answer_store.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Outcome {
    int status = -1;
    std::string out;
};

Outcome run(const std::vector<std::string>& args) {
    const test::Child child = test::spawn(CONSOLE_UNDER_TEST, args);
    Outcome o;
    o.out = test::read_rest(child);
    o.status = test::wait_for(child);
    // Windows' standard output in text mode ends its lines with \r\n.
    for (std::size_t at = 0; (at = o.out.find("\r\n", at)) != std::string::npos;) {
        o.out.erase(at, 1);
    }
    return o;
}

// The program's standard error, which spawn leaves to the test's: written to a file.
Outcome run_with_errors(const std::vector<std::string>& args, const fs::path& err_file,
                        std::string& err) {
    const test::Child child = test::spawn(CONSOLE_UNDER_TEST, args, {true, err_file, false});
    test::read_rest(child);
    Outcome o;
    o.status = test::wait_for(child);
    err = test::read_bytes(err_file);
    return o;
}

// A loopback port that nobody listens on: a fake service's, once it has ended.
int closed_port() {
    return test::FakeAnafService().port();
}

// A serve child on a free loopback port, aimed at `fake`, its standard error in a file.
class ServeChild {
  public:
    explicit ServeChild(const test::FakeAnafService& fake, std::vector<std::string> extra = {})
        : url_env_("VERIFICARE_CIF_TEST_URL", fake.url()) {
        std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        child_ = test::spawn(CONSOLE_UNDER_TEST, args, {true, dir_ / "err.txt", true});
        const std::string line = test::read_line(child_);  // "Ascult pe http://127.0.0.1:N"
        const auto at = line.find("http://");
        url_ = at == std::string::npos ? std::string() : line.substr(at);
    }
    ~ServeChild() {
        if (child_.started() && !waited_) {
            test::kill(child_);
            test::wait_for(child_);
        }
    }

    const std::string& url() const { return url_; }
    int port() const { return std::stoi(url_.substr(url_.rfind(':') + 1)); }
    // Asks it to stop as its user would (SIGTERM, Ctrl+Break) and waits: its exit status.
    int stop_and_wait() {
        if (!test::request_stop(child_)) {
            ADD_FAILURE() << "the stop request could not be sent";
            test::kill(child_);
        }
        waited_ = true;
        return test::wait_for(child_);
    }
    std::string errors() const { return test::read_bytes(dir_ / "err.txt"); }

  private:
    test::EnvGuard url_env_;
    test::ScratchDir dir_;
    test::Child child_;
    std::string url_;
    bool waited_ = false;
};

TEST(ServeProgram, RowsEqualTheCommandLinesAndFrontEndsAskThroughIt) {
    test::FakeAnafService fake;
    fake.set_not_found({20000000});
    ServeChild serve(fake);
    ASSERT_FALSE(serve.url().empty());
    const std::vector<std::string> codes = {"RO14399840", "fără cifre", "20000000"};

    // The command line asking ANAF itself.
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), codes.begin(), codes.end());
    args.insert(args.end(), {"--format", "json"});
    const Outcome direct = run(args);
    ASSERT_EQ(direct.status, 0);
    const std::size_t asked_directly = fake.request_count();

    httplib::Client client("127.0.0.1", serve.port());
    const auto res = client.Post("/v1/check", json{{"cui", codes}}.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, direct.out);

    // The command line pointed at the server, by --server and by the environment: the same
    // rows, and ANAF asked by the server.
    std::vector<std::string> through = args;
    through.insert(through.end(), {"--server", serve.url()});
    const Outcome by_option = run(through);
    EXPECT_EQ(by_option.status, 0);
    EXPECT_EQ(by_option.out, direct.out);
    Outcome by_environment;
    {
        const test::EnvGuard server("VERIFICARE_CIF_SERVER", serve.url());
        by_environment = run(args);
    }
    EXPECT_EQ(by_environment.out, direct.out);
    EXPECT_EQ(fake.request_count(), asked_directly + 3);
}

TEST(ServeProgram, AnUnreachableServerIsAnErrorNotAFallBackToAnaf) {
    test::FakeAnafService fake;
    const test::EnvGuard url("VERIFICARE_CIF_TEST_URL", fake.url());
    test::ScratchDir dir;
    const int port = closed_port();
    std::string err;
    const Outcome o = run_with_errors(
        {"check", "RO14399840", "--server", "http://127.0.0.1:" + std::to_string(port)},
        dir / "err.txt", err);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(err.find("nu poate fi contactat"), std::string::npos) << err;
    EXPECT_NE(err.find("nu au fost trimise la ANAF"), std::string::npos) << err;
    EXPECT_EQ(fake.request_count(), 0U);
}

TEST(ServeProgram, RefusesToListenBeyondLoopbackWithoutGoodKeys) {
    test::ScratchDir dir;
    const fs::path keys = dir / "chei.txt";
    std::ofstream(keys) << "# cheile biroului\ncheie-unu\n";
    const fs::path empty = dir / "goale.txt";
    std::ofstream(empty) << "\n# nimic\n";
    const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(empty, owner_only);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        fs::perms key_mode;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"no key file", {"serve", "--listen", "0.0.0.0:0"}, owner_only, "--api-key-file"},
#ifndef _WIN32
        {"key file others can read",
         {"serve", "--listen", "0.0.0.0:0", "--api-key-file", keys.string()},
         owner_only | fs::perms::group_read | fs::perms::others_read,
         "alți utilizatori"},
#endif
        {"key file without keys",
         {"serve", "--listen", "0.0.0.0:0", "--api-key-file", empty.string()},
         owner_only,
         "nicio cheie"},
        {"no such key file",
         {"serve", "--api-key-file", (dir / "lipsă.txt").string()},
         owner_only,
         "nu poate fi citit"},
        {"not HOST:PORT", {"serve", "--listen", "8780"}, owner_only, "GAZDĂ:PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(keys, c.key_mode);
        std::string err;
        const Outcome o = run_with_errors(c.args, dir / "err.txt", err);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.find("cheie-unu"), std::string::npos);
    }
}

// A stop (SIGTERM, Ctrl+Break) while ANAF is still answering a batch: the server waits for
// that answer, stores it, sends nothing more and ends with 0.
TEST(ServeProgram, StopDuringABatchLosesNoAnswer) {
    test::FakeAnafService fake;
    fake.set_handler([&](const test::RecordedRequest& r) {
        test::FakeReply reply;
        reply.body = fake.default_reply(r.cuis, r.date).dump();
        reply.silence_seconds = 1.0;
        return reply;
    });
    ServeChild serve(fake);
    std::vector<std::string> codes;
    for (int i = 0; i < 150; ++i) {
        codes.push_back(std::to_string(5000 + i));
    }
    httplib::Client client("127.0.0.1", serve.port());
    const auto res = client.Post("/v1/bulk", json{{"cui", codes}}.dump(), "application/json");
    ASSERT_EQ(res->status, 202);
    while (fake.request_count() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // It ended by its own way out (the server stopped, its store closed), not by the system.
    EXPECT_EQ(serve.stop_and_wait(), 0);
    EXPECT_NE(serve.errors().find("Serverul s-a oprit"), std::string::npos) << serve.errors();
    ASSERT_EQ(fake.request_count(), 1U);

    const std::vector<std::int64_t> sent = fake.requests().at(0).cuis;
    ASSERT_EQ(sent.size(), 100U);
    AnswerStore store(fs::path(std::getenv("VERIFICARE_CIF_HOME")) / "istoric.sqlite3");
    const auto stored = store.latest_answers(sent, fake.requests().at(0).date, 0,
                                             std::numeric_limits<std::int64_t>::max(), false);
    EXPECT_EQ(stored.size(), sent.size());
}

}  // namespace
}  // namespace anaf
