// SPDX-License-Identifier: MIT
// `serve` as a program of its own (the console program's code aimed at the fake service),
// and the console program as a front end asking through it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    return o;
}

// The program's standard error, which spawn leaves to the test's: redirected to a file.
Outcome run_with_errors(const std::vector<std::string>& args, const fs::path& err_file,
                        std::string& err) {
    std::string command = "'" CONSOLE_UNDER_TEST "'";
    for (const std::string& a : args) {
        command += " '" + a + "'";
    }
    command += " > /dev/null 2> '" + err_file.string() + "'";
    Outcome o;
    const int status = std::system(command.c_str());
    o.status = test::system_exit_status(status);
    std::ifstream in(err_file);
    err.assign(std::istreambuf_iterator<char>(in), {});
    return o;
}

// A loopback port that nobody listens on: bound, then closed again.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A serve child on a free loopback port, aimed at `fake`.
class ServeChild {
  public:
    explicit ServeChild(const test::FakeAnafService& fake, std::vector<std::string> extra = {}) {
        ::setenv("VERIFICARE_CIF_TEST_URL", fake.url().c_str(), 1);
        std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        child_ = test::spawn(CONSOLE_UNDER_TEST, args);
        const std::string line = test::read_line(child_);  // "Ascult pe http://127.0.0.1:N"
        const auto at = line.find("http://");
        url_ = at == std::string::npos ? std::string() : line.substr(at);
    }
    ~ServeChild() {
        if (child_.pid > 0 && !waited_) {
            ::kill(child_.pid, SIGKILL);
            test::wait_for(child_);
        }
    }

    const std::string& url() const { return url_; }
    int port() const { return std::stoi(url_.substr(url_.rfind(':') + 1)); }
    int terminate_and_wait() {
        ::kill(child_.pid, SIGTERM);
        waited_ = true;
        return test::wait_for(child_);
    }

  private:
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
    ::setenv("VERIFICARE_CIF_SERVER", serve.url().c_str(), 1);
    const Outcome by_environment = run(args);
    ::unsetenv("VERIFICARE_CIF_SERVER");
    EXPECT_EQ(by_environment.out, direct.out);
    EXPECT_EQ(fake.request_count(), asked_directly + 3);
    EXPECT_EQ(serve.terminate_and_wait(), 0);
}

TEST(ServeProgram, AnUnreachableServerIsAnErrorNotAFallBackToAnaf) {
    test::FakeAnafService fake;
    ::setenv("VERIFICARE_CIF_TEST_URL", fake.url().c_str(), 1);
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
    ::chmod(empty.c_str(), 0600);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        mode_t key_mode;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"no key file", {"serve", "--listen", "0.0.0.0:0"}, 0600, "--api-key-file"},
        {"key file others can read",
         {"serve", "--listen", "0.0.0.0:0", "--api-key-file", keys.string()},
         0644,
         "alți utilizatori"},
        {"key file without keys",
         {"serve", "--listen", "0.0.0.0:0", "--api-key-file", empty.string()},
         0600,
         "nicio cheie"},
        {"no such key file",
         {"serve", "--api-key-file", (dir / "lipsă.txt").string()},
         0600,
         "nu poate fi citit"},
        {"not HOST:PORT", {"serve", "--listen", "8780"}, 0600, "GAZDĂ:PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::chmod(keys.c_str(), c.key_mode);
        std::string err;
        const Outcome o = run_with_errors(c.args, dir / "err.txt", err);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.find("cheie-unu"), std::string::npos);
    }
}

// SIGTERM while ANAF is still answering a batch: the server waits for that answer, stores
// it, sends nothing more and ends with 0.
TEST(ServeProgram, SigtermDuringABatchLosesNoAnswer) {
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
    EXPECT_EQ(serve.terminate_and_wait(), 0);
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
