// The envelope follower per 512-sample block at 48 kHz, with and without the history feed
// its editor's graph drains, as a fraction of real time (counter "rt").

#include "support/BenchKit.h"
#include "effects/dynamics_eq/EnvFollowerProcessor.h"

namespace env_follower_bench
{

static void runFollower (benchmark::State& state, bool feedsHistory)
{
    bench::ensureEnvironment();
    EnvFollowerProcessor f (feedsHistory);
    f.prepare (bench::sampleRate, bench::blockSize);
    float drained[EnvFollowerProcessor::historyQueueCapacity];
    bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) {
        f.process (b, m);
        // Keep the queues from filling up, so every push is a real write.
        if (auto* q = f.getLevelQueue(); q != nullptr && q->getFreeSpace() == 0)
        {
            q->read (drained, (int) std::size (drained));
            f.getEnvelopeQueue()->read (drained, (int) std::size (drained));
        }
    });
}

static void BM_EnvFollowerWithFeed (benchmark::State& state) { runFollower (state, true); }
static void BM_EnvFollowerWithoutFeed (benchmark::State& state) { runFollower (state, false); }
BENCHMARK (BM_EnvFollowerWithFeed)->UseManualTime()->Iterations (20);
BENCHMARK (BM_EnvFollowerWithoutFeed)->UseManualTime()->Iterations (20);

} // namespace env_follower_bench
