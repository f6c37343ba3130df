// Web client: request rate through one client against the local test service, and the
// JSON answer conversion rate beside JUCE's bare parser.

#include "../tests/support/TestWebService.h"
#include "../tests/support/TestWebService.cpp" // the bench target only builds bench/*.cpp
#include "web/API_Adaptor.h"
#include "web/JsonToJuceReader.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <benchmark/benchmark.h>
#include <chrono>

namespace web_bench
{

namespace
{
    using Clock = std::chrono::steady_clock;

    struct LocalService
    {
        LocalService()
        {
            if (service.isRunning())
            {
                previous = API_Adaptor::getServiceAddress();
                API_Adaptor::setServiceAddress (service.getBaseAddress());
                service.script ("pack/search/", TestWebService::Answer::json (R"({"results": [{"id": 1, "name": "Pack"}], "page": 1})"));
            }
        }
        ~LocalService() { API_Adaptor::setServiceAddress (previous); }

        juce::ScopedJuceInitialiser_GUI juce;
        TestWebService service;
        juce::String previous;
    };

    juce::String makeAnswer (size_t minimumBytes)
    {
        juce::MemoryOutputStream out;
        out << "{\"count\": 0, \"results\": [";
        for (int i = 0; out.getDataSize() < minimumBytes; ++i)
        {
            if (i > 0)
                out << ",";
            out << "{\"id\": " << i << ", \"title\": \"Loop number " << i << "\", \"bpm\": " << (90 + i % 60)
                << ", \"price\": 1.99, \"owned\": false, \"key\": null, \"tags\": [\"drums\", \"house\", \"122\"]"
                << ", \"download_link\": \"https://cdn.example.test/media/7310/Loop%20" << i << ".wav\""
                << ", \"producer\": {\"name\": \"Someone\", \"id\": " << (i % 17) << "}}";
        }
        out << "]}";
        return out.toString();
    }

    const juce::String& megabyteAnswer()
    {
        static const juce::String text = makeAnswer (1 << 20);
        return text;
    }
}

// Queued requests: one client, distinct fields, each answer stored before the batch ends.
static void BM_QueuedRequestsOneClient (benchmark::State& state)
{
    LocalService local;
    if (! local.service.isRunning())
        return state.SkipWithError (local.service.getError().toRawUTF8());

    API_Adaptor client;
    auto address = API_Adaptor::endpoint ("pack/search/");
    const int batch = (int) state.range (0);
    int page = 0;
    double seconds = 0;
    juce::int64 sent = 0;

    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        const auto before = API_Adaptor::getTotalStoredResponses();
        for (int i = 0; i < batch; ++i)
            client.addRequest (address.withParameter ("page", juce::String (page++)), 1, {});
        while (API_Adaptor::getTotalStoredResponses() - before < batch)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        seconds += std::chrono::duration<double> (Clock::now() - t0).count();
        sent += batch;
    }
    state.counters["requests_per_s"] = (double) sent / seconds;
}
BENCHMARK (BM_QueuedRequestsOneClient)->Arg (20)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();

// Synchronous requests: the same client and service without the queue's pacing.
static void BM_SynchronousRequestsOneClient (benchmark::State& state)
{
    LocalService local;
    if (! local.service.isRunning())
        return state.SkipWithError (local.service.getError().toRawUTF8());

    API_Adaptor client;
    auto address = API_Adaptor::endpoint ("pack/search/");
    int page = 0;
    const auto t0 = Clock::now();
    for (auto _ : state)
    {
        auto answer = client.sendRequest (address.withParameter ("page", juce::String (page++)), true);
        benchmark::DoNotOptimize (answer.status);
        if (! answer.succeeded())
            return state.SkipWithError ("request failed");
    }
    const double seconds = std::chrono::duration<double> (Clock::now() - t0).count();
    state.counters["requests_per_s"] = (double) state.iterations() / seconds;
}
BENCHMARK (BM_SynchronousRequestsOneClient)->Iterations (300)->Unit (benchmark::kMillisecond)->UseRealTime();

// Reference: JUCE's parser alone on the same text.
static void BM_JuceJsonParse1MB (benchmark::State& state)
{
    const auto& text = megabyteAnswer();
    for (auto _ : state)
    {
        juce::var parsed;
        auto result = juce::JSON::parse (text, parsed);
        benchmark::DoNotOptimize (result.wasOk());
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}
BENCHMARK (BM_JuceJsonParse1MB)->Unit (benchmark::kMillisecond);

// The answer conversion: depth check, parse and value-tree layout.
static void BM_JsonToJuceReader1MB (benchmark::State& state)
{
    const auto& text = megabyteAnswer();
    for (auto _ : state)
    {
        juce::ValueTree tree ("response");
        JsonToJuceReader reader;
        benchmark::DoNotOptimize (reader.parse (text, tree));
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}
BENCHMARK (BM_JsonToJuceReader1MB)->Unit (benchmark::kMillisecond);

} // namespace web_bench
