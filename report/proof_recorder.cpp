// SPDX-License-Identifier: MIT
#include <fstream>
#include <random>
#include <system_error>

#include "proof.h"
#include "proof_text.h"

namespace anaf::report {

namespace fs = std::filesystem;

// Shared by the recorder, its copies and the observers it hands out. The spilled replies live as
// long as the last of these, and the folder is deleted with it.
struct ProofRecorder::State {
    std::vector<ProofRequest> requests;
    fs::path folder;  // empty: replies stay in memory

    State() = default;
    // A copy would name the same folder, and the first of the two to be destroyed would delete the
    // other's replies.
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (!folder.empty()) {
            // The error code overload is used so that a failed removal does not throw out of a
            // destructor.
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    }

    // Puts the reply in a file of the folder; false when it cannot.
    bool spill(ProofRequest& request, std::string_view reply) const {
        if (folder.empty()) {
            return false;
        }
        const fs::path file = folder / (std::to_string(request.n) + ".json");
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reply.data(), static_cast<std::streamsize>(reply.size()));
        // Closing flushes what is still buffered, so a full disk can show up only here; the stream
        // is therefore checked afterwards.
        out.close();
        if (!out) {
            return false;
        }
        // Set only once the write has succeeded, so a non-empty path means the whole reply was
        // written.
        request.reply_file = file;
        return true;
    }
};

ProofRecorder::ProofRecorder() : state_(std::make_shared<State>()) {}

ProofRecorder ProofRecorder::spilling(const fs::path& parent) {
    ProofRecorder recorder;
    if (parent.empty()) {
        return recorder;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = parent / ("verificare-cif-raspunsuri-" + std::to_string(random()));
        std::error_code ec;
        // create_directory returns false when the name is already taken, so a folder belonging to
        // another run is not adopted. If all 100 attempts fail, `folder` stays empty and replies
        // are kept in memory.
        if (fs::create_directory(folder, ec) && !ec) {
            recorder.state_->folder = folder;
            break;
        }
    }
    return recorder;
}

RequestObserver ProofRecorder::observer() const {
    // The state is captured by value, so the observer keeps working after the recorder itself is
    // gone.
    return [state = state_](const SentRequest& sent) {
        // The number is the count so far plus one, which makes request n the element at n - 1;
        // proof_pdf relies on this.
        ProofRequest request{static_cast<int>(state->requests.size()) + 1,
                             std::string(sent.body),
                             sent.sent_unix_ms,
                             sent.http_status,
                             {},
                             {},
                             sha256_hex(sent.reply),
                             sent.reply.size(),
                             sent.asked,
                             sent.answered};
        // A reply that could not be written to disk is kept in memory, so it is not lost.
        if (!state->spill(request, sent.reply)) {
            request.reply = std::string(sent.reply);
        }
        state->requests.push_back(std::move(request));
    };
}

const std::vector<ProofRequest>& ProofRecorder::requests() const {
    return state_->requests;
}

}  // namespace anaf::report
