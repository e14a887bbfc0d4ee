// SPDX-License-Identifier: MIT
// Where a check's batches are answered: the asker its options name, or a client of ANAF's
// service of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <anaf/batch_asker.h>
#include <anaf/checks.h>
#include <anaf/run_observer.h>

#include "service/http/user_pacer.h"
#include "service/vat/vat_client.h"

namespace anaf {

// Hands each request that got a reply to EngineOptions::on_request.
class RequestForwarder final : public ExchangeObserver {
  public:
    explicit RequestForwarder(RequestObserver observer) : observer_(std::move(observer)) {}
    void on_exchange(const Exchange& exchange) override;

  private:
    RequestObserver observer_;
};

class BatchSource {
  public:
    // `channel` hears the pace's sentences (a wait for another run, a pace file that cannot
    // be used) and the long pauses ANAF asks for; none: nobody does.
    explicit BatchSource(const EngineOptions& options, RunObserver* channel = nullptr);

    BatchAnswers ask(const std::vector<std::int64_t>& cuis, const std::string& date);
    // Items with dates of their own (each number once). An asker is asked date by date.
    BatchAnswers ask_items(const std::vector<QueryItem>& items);

  private:
    std::shared_ptr<BatchAsker> asker_;
    std::unique_ptr<RequestForwarder> forwarder_;  // only with an observer, without an asker
    std::unique_ptr<Pacer> pacer_;                 // only on the real clock, without an asker
    std::unique_ptr<AnafVatClient> client_;        // only without an asker
};

// What the run says of a pause of `seconds` that ANAF asked for, starting now by the
// store's wall clock.
ServicePause service_pause(double seconds, const StoreOptions& store);

// The same answers in the two forms: rows and records for the engine, one answer a number
// for an asker. A failure row's Status is carried as it is.
BatchAnswers batch_answers(const std::vector<NumberAnswer>& answers);
std::vector<NumberAnswer> number_answers(const std::vector<std::int64_t>& cuis,
                                         const BatchAnswers& answers);

}  // namespace anaf
