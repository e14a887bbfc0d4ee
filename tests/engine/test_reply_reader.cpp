// SPDX-License-Identifier: MIT
// The fast reply reader (simdjson) reads every reply as the reference (nlohmann) does: the
// same rows, the same failures, byte for byte. The fuzz target fuzz_reply_reader does the same
// on generated bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_anaf_service.h"
#include "reply_outcome.h"
#include "util/lending_pool.h"

namespace anaf::test {
namespace {

using json = nlohmann::json;

struct ReplyCase {
    const char* name;
    std::string body;
    bool fast;  // read by simdjson (false: handed to nlohmann)
};

std::string record_with(const std::string& section, const std::string& member, json value) {
    json record = FakeAnafService::company_record(123, "2026-12-18");
    record[section][member] = std::move(value);
    return json{{"found", {record}}}.dump();
}

TEST(ReplyReader, ReadsEveryReplyAsNlohmannDoes) {
    const json realistic = FakeAnafService().default_reply({11, 22, 33}, "2026-12-18");
    json single_period = FakeAnafService::company_record(44, "2026-12-18");
    single_period["inregistrare_scop_Tva"]["perioade_TVA"] = {{"data_inceput_ScpTVA", "2019-01-01"},
                                                              {"mesaj_ScpTVA", "unul"}};
    const std::vector<ReplyCase> cases = {
        {"the service's reply", realistic.dump(), true},
        {"the same, pretty-printed", realistic.dump(2), true},
        {"found and notFound of every kind",
         R"({"found":[{"date_generale":{"cui":"  12 "}},{"date_generale":{"cui":13.9}},
             {"date_generale":{"cui":"x"}},5,null,[]],
             "notFound":[14,"15"," -16 ",17.5,"1e3",true,null,{},9223372036854775807,
                         9223372036854775808,7]})",
         true},
        {"found beside notFound for one number",
         R"({"notFound":[21],"found":[{"date_generale":{"cui":21}}]})", true},
        {"found absent, null, false, zero, empty", R"({"found":null,"notFound":[1]})", true},
        {"found 0 and notFound {}", R"({"found":0,"notFound":{}})", true},
        {"found that is no list", R"({"found":{"cui":1}})", false},
        {"notFound that is a text", R"({"notFound":"123"})", false},
        {"not an object", "[1,2]", false},
        {"not JSON", "<html>Service Unavailable</html>", false},
        {"empty body", "", false},
        {"cut short", realistic.dump().substr(0, 500), false},
        {"byte-order mark", "\xEF\xBB\xBF" + realistic.dump(), false},
        {"invalid UTF-8", "{\"found\":[{\"date_generale\":{\"cui\":1,\"denumire\":\"\xC3\x28\"}}]}",
         false},
        {"lone surrogate", R"({"found":[{"date_generale":{"cui":1,"denumire":"\udc00"}}]})", false},
        {"escapes and NUL",
         R"({"found":[{"date_generale":{"cui":1,"denumire":"a\u0000b\"\u021b\n"}}]})", true},
        {"integers past int64",
         record_with("date_generale", "cod_CAEN", json::parse("18446744073709551615")), true},
        {"integers past uint64",
         R"({"found":[{"date_generale":{"cui":1,"act":18446744073709551616}}]})", false},
        {"floats and ints",
         R"({"found":[{"date_generale":{"cui":1,"act":1.0,"fax":-0,"iban":-0.0,"telefon":1e2,
             "codPostal":-12,"nrRegCom":1e-400}}]})",
         true},
        {"number overflow", R"({"found":[{"date_generale":{"cui":1,"act":1e400}}]})", false},
        {"nested object in a field",
         record_with("date_generale", "act",
                     json{{"b", 1},
                          {"a",
                           [] {
                               return json::array({1, "x"});
                           }()}}),
         false},
        {"list in a field",
         record_with("stare_inactiv", "dataRadiere", json::array({"2020-01-01"})), false},
        {"duplicate keys: the last wins",
         R"({"found":[{"date_generale":{"cui":1,"denumire":"A","denumire":"B"},
             "date_generale":{"cui":2,"denumire":"C","denumire":"D"}}],"found":[{"date_generale":{"cui":3}}]})",
         true},
        {"a single VAT period", json{{"found", {single_period}}}.dump(), true},
        {"VAT periods: ties, starts that are no text, no objects",
         R"({"found":[{"date_generale":{"cui":1},"inregistrare_scop_Tva":{"scpTVA":true,"perioade_TVA":[
             5,{"data_inceput_ScpTVA":7,"mesaj_ScpTVA":"fara"},{"data_inceput_ScpTVA":"2020","mesaj_ScpTVA":"a"},
             {"data_inceput_ScpTVA":"2020","mesaj_ScpTVA":"b"}]}},
            {"date_generale":{"cui":2},"inregistrare_scop_Tva":{"perioade_TVA":[1,2]}},
            {"date_generale":{"cui":3},"inregistrare_scop_Tva":{"perioade_TVA":"x"}}]})",
         true},
        {"sections blank or no object",
         R"({"found":[{"date_generale":{"cui":1},"adresa_sediu_social":"","stare_inactiv":"x",
             "inregistrare_RTVAI":[1],"inregistrare_SplitTVA":0,"inregistrare_scop_Tva":false}]})",
         true},
        {"a record that is no object", R"({"found":["x",{"date_generale":"y"}]})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reply_outcome(c.body, true), reply_outcome(c.body, false));
        bool fast = false;
        try {
            fast = Reply::read(c.body).read_fast();
        } catch (const std::exception&) {
        }
        EXPECT_EQ(fast, c.fast);
    }
}

// A body read as a run reads it: the reply's rows, then each found company's row again from the
// record's stored text (as a resumed run or the store's reuse reads it). The reference takes
// that row from nlohmann's reading of the reply.
std::string reading(const std::string& body, bool fast) {
    std::string out = reply_outcome(body, fast);
    Answers answers;
    (fast ? Reply::read(body) : Reply::read_with_nlohmann(body)).apply(answers);
    std::vector<std::int64_t> found;
    for (const auto& [cui, answer] : answers) {
        if (!answer.record.empty()) {
            found.push_back(cui);
        }
    }
    std::sort(found.begin(), found.end());
    for (const std::int64_t cui : found) {
        const Answer& answer = answers.at(cui);
        out += std::to_string(cui) +
               " stored:" + row_text(fast ? found_row(answer.record) : answer.row) + "\n";
    }
    return out;
}

// Replies read on many short threads, several at once, each thread ending after its read (as
// the office server's and the window's threads do): each thread gets its own reply's rows (a
// parser lent to two readers at once would mix them), and a thread's end has nothing of the
// reading left to destroy (with mingw-w64 a thread_local parser's destructor ran on freed TLS
// storage there, and the program crashed in free()).
TEST(ReplyReader, ShortThreadsEachReadTheirOwnReply) {
    constexpr int THREADS = 240;
    constexpr std::size_t AT_ONCE = 8;
    std::vector<std::string> bodies;
    for (int i = 0; i < THREADS; ++i) {
        json found = json::array();
        for (int k = 1; k <= 4; ++k) {
            found.push_back(FakeAnafService::company_record((100 * i) + k, "2026-12-18"));
        }
        bodies.push_back(json{{"found", found}, {"notFound", {(100 * i) + 99}}}.dump());
    }
    std::vector<std::string> read(THREADS);
    std::vector<std::thread> running;
    for (int i = 0; i < THREADS; ++i) {
        if (running.size() == AT_ONCE) {
            running.front().join();
            running.erase(running.begin());
        }
        running.emplace_back([&, i] { read[i] = reading(bodies[i], true); });
    }
    for (std::thread& thread : running) {
        thread.join();
    }
    for (int i = 0; i < THREADS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i], reading(bodies[i], false));
    }
}

// The objects lent at once are distinct; each one given back (once, however its loan moved) is
// lent again, to whichever thread asks, before a new one is made.
TEST(LendingPool, LendsAnObjectToOneHolderAtATimeAndKeepsItForTheNext) {
    LendingPool<int> pool;
    const auto lend_at_once = [&pool](std::size_t count) {
        std::vector<LendingPool<int>::Loan> loans;  // moved as the vector grows
        std::set<const int*> lent;
        for (std::size_t i = 0; i < count; ++i) {
            loans.push_back(pool.lend());
            lent.insert(&*loans.back());
        }
        return lent;
    };
    const std::set<const int*> made = lend_at_once(3);
    EXPECT_EQ(made.size(), 3U);
    for (int i = 0; i < 10; ++i) {
        const int* lent = nullptr;
        std::thread([&] { lent = &*pool.lend(); }).join();
        EXPECT_TRUE(made.contains(lent));
    }
    const std::set<const int*> again = lend_at_once(4);
    EXPECT_EQ(again.size(), 4U);
    EXPECT_TRUE(std::includes(again.begin(), again.end(), made.begin(), made.end()));
}

}  // namespace
}  // namespace anaf::test
