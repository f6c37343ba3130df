/*
 * Recovers the flanger's wet signal from its output and checks delay, feedback, stereo width and
 * the scope feed on it. As dry and wet each carry half, doubling the output and subtracting the
 * input leaves the wet part; a time code turns this into a lag, an impulse shows the feedback
 * returns. The tempo test also follows the feedback ring between audio and message thread: blocks
 * keep the old ring until a longer one has been made, then take it over without allocating.
 */
#include "effects/time_colour/FlangerProcessor.h"
#include "core/InternalPluginFactory.h"
#include "ModFxTestKit.h"
#include "support/AudioThreadProbe.h"
#include <gtest/gtest.h>
#include <memory>

namespace flanger_processor_test
{

using namespace modfx;

namespace
{
    std::unique_ptr<FlangerProcessor> makeFlanger (double bpm = 120.0)
    {
        auto f = std::make_unique<FlangerProcessor>();
        prepare (*f, bpm);
        EXPECT_TRUE (waitForTable (*f->getLfo().getGenerator()));
        // The default feedback of 5 % would mix older copies into the wet signal and spoil the lag
        // readings, so tests that need feedback turn it on themselves.
        f->getFeedbackParam()->setRealValue (0.0f);
        return f;
    }

    constexpr int settle = 12800; // a multiple of 10 blocks' worth: the scope phase is 0 after it

    /** Sets the LFO's "Freq" in hertz. */
    void setHertz (FlangerProcessor& f, float hz) { f.getFreqParam()->setRealValue (hz); }

    /** With feedback 0, out = 0.5 x + 0.5 wet: the lag of the wet copy of a time code. */
    std::vector<float> lags (const Signal& out, int channel, int from)
    {
        // At i = 12800 with a lag of 2000 the output is 6400 + 5400 = 11800. Doubling it and
        // taking off i gives 10800, so the lag is 2000. Element 0 belongs to sample "from".
        std::vector<float> d;
        for (size_t i = (size_t) from; i < out[(size_t) channel].size(); ++i)
            d.push_back ((float) i - (2.0f * out[(size_t) channel][i] - (float) i));
        return d;
    }

    // A delay between two samples spreads an impulse over its neighbours, so the sum over the
    // window gives the level where a single sample would not. at() throws if the window leaves the
    // signal.
    float sumAround (const std::vector<float>& x, int centre, int halfWidth = 3)
    {
        float s = 0.0f;
        for (int i = centre - halfWidth; i <= centre + halfWidth; ++i)
            s += x.at ((size_t) i);
        return s;
    }

    /** Wet returns of an impulse at t0 with feedback 50 %: 0.5, 0.25, 0.125 at t0 + 2000 +
        k x period, and the feedback's own returns in the dry half in between. */
    void expectReturnsEvery (FlangerProcessor& f, int period)
    {
        // For a period of 8000 the wet returns fall at 26000, 34000 and 42000 with 0.5, 0.25 and
        // 0.125. The fed-back signal itself shows in the dry half at 32000, 40000 and 48000, half
        // as strong as the wet return before it. The quiet window for k = 0 is centred on 30000
        // and reaches 1000 samples to either side.
        const int t0 = 24000;
        const auto out = run (f, t0 + 2000 + 3 * period + 1000, [t0] (int, int i) { return i == t0 ? 1.0f : 0.0f; });
        const auto& y = out[0];
        for (int k = 0; k < 3; ++k)
        {
            SCOPED_TRACE (k);
            const float level = 0.5f * std::pow (0.5f, (float) k);
            EXPECT_NEAR (sumAround (y, t0 + 2000 + k * period), level, 0.005f);
            EXPECT_NEAR (sumAround (y, t0 + (k + 1) * period), 0.5f * level, 0.005f);
            EXPECT_NEAR (sumAround (y, t0 + 2000 + k * period + period / 2, 1000), 0.0f, 1e-4f) << "nothing in between";
        }
    }
}

class FlangerProcessorTest : public test::DataRootsTest {};

TEST_F (FlangerProcessorTest, smallestDepthLagsTwoThousandSamplesAtHalfLevel)
{
    auto f = makeFlanger();
    // Depth adds 48 samples per unit on top of the fixed 2000, so 0.025 gives at most 1.2 more and
    // the lag is nearly constant.
    f->getDepthParam()->setRealValue (0.025f);
    const auto d = lags (run (*f, settle + 24000, timeCode()), 0, settle);
    EXPECT_GE (minOf (d), 2000.0f - 0.02f);
    EXPECT_LE (maxOf (d), 2001.2f + 0.02f);
}

TEST_F (FlangerProcessorTest, depthSweepsTheDelayWithTheLfoPeriod)
{
    auto f = makeFlanger();
    f->getDepthParam()->setRealValue (8.0f);
    setHertz (*f, 2.0f);
    // Depth 8 sweeps from 2000 to 2000 + 8 x 48 = 2384, with 2192 in the middle. The 48000 samples
    // after settling are one second, so 2 Hz crosses the middle upwards twice. The right channel
    // is read here.
    const auto d = lags (run (*f, settle + 48000, timeCode()), 1, settle);
    EXPECT_NEAR (minOf (d), 2000.0f, 0.5f);
    EXPECT_NEAR (maxOf (d), 2384.0f, 0.5f);
    EXPECT_EQ (risingCrossings (d, 2192.0f), 2) << "2 Hz: a sweep every 0.5 s";
}

TEST_F (FlangerProcessorTest, feedbackReturnsEveryRingPlusTheDelay)
{
    auto f = makeFlanger();
    f->getDepthParam()->setRealValue (0.025f);
    f->getFeedbackParam()->setRealValue (50.0f);
    // A bar is 96000 samples, a sixteenth of it 6000. The loop also passes through the 2000-sample
    // delay, which makes the period 8000.
    EXPECT_EQ (f->getFeedbackLength(), 6000) << "a sixteenth of a bar at 120 bpm";
    expectReturnsEvery (*f, 8000);
}

TEST_F (FlangerProcessorTest, slowingTheTempoGrowsTheRingOffTheAudioThread)
{
    auto f = makeFlanger();
    f->getDepthParam()->setRealValue (0.025f);
    f->getFeedbackParam()->setRealValue (50.0f);
    run (*f, 4 * blockSize, silence());

    setTempo (*f, 60.0);
    // The storage address identifies the ring, so a replacement is noticed whatever its length. No
    // messages are pumped during the next four blocks, so they must keep working with the old ring
    // even though the slower tempo asks for 12000 samples.
    const auto* storage = f->getFeedbackRing().getReadPointer (0);
    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    juce::MidiBuffer midi;
    {
        test::AudioThreadProbe probe;
        for (int b = 0; b < 4; ++b)
            f->process (block, midi);
        EXPECT_EQ (probe.allocations(), 0u);
    }
    EXPECT_EQ (f->getFeedbackRing().getReadPointer (0), storage) << "the block did not replace the ring";
    EXPECT_EQ (f->getFeedbackLength(), 6000);

    // The message thread makes the longer ring; the next block takes it over.
    std::size_t allocations = 0;
    // Blocks and messages alternate here until the longer ring is in use. A new probe is opened
    // around each process call, so that the message loop's own work between attempts stays out of
    // the count. The new period is 12000 + 2000 = 14000.
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        test::AudioThreadProbe probe;
        f->process (block, midi);
        allocations += probe.allocations();
        return f->getFeedbackLength() == 12000;
    }));
    EXPECT_EQ (allocations, 0u) << "taking the new ring over allocates nothing";
    EXPECT_NE (f->getFeedbackRing().getReadPointer (0), storage);
    expectReturnsEvery (*f, 14000);
}

TEST_F (FlangerProcessorTest, zeroFeedbackEmptiesTheRingAndSilenceComesOutSilent)
{
    auto f = makeFlanger();
    f->getFeedbackParam()->setRealValue (50.0f);
    juce::Random rng (7);
    run (*f, 24000, [&] (int, int) { return rng.nextFloat() - 0.5f; });
    ASSERT_GT (f->getFeedbackRing().getMagnitude (0, 0, 6000), 0.01f);

    f->getFeedbackParam()->setRealValue (0.0f);
    // The run is longer than the 6000-sample ring plus the delay, so silence replaces the old
    // noise everywhere. The zeros are compared exactly, which a tail that merely decays would
    // fail.
    const auto out = run (*f, 6000 + 2 * blockSize + 10000, silence());
    EXPECT_EQ (f->getFeedbackRing().getMagnitude (0, 0, 6000), 0.0f);
    EXPECT_EQ (f->getFeedbackRing().getMagnitude (1, 0, 6000), 0.0f);
    EXPECT_EQ (maxOf (out[0], out[0].size() - 2000), 0.0f);
    EXPECT_EQ (minOf (out[0], out[0].size() - 2000), 0.0f);
}

TEST_F (FlangerProcessorTest, spreadScalesTheWetSide)
{
    struct Case { float spread, sideOverMid; };
    for (const auto& c : { Case { 100.0f, 1.0f }, Case { 0.0f, 0.0f }, Case { 200.0f, 2.0f } })
    {
        SCOPED_TRACE (c.spread);
        auto f = makeFlanger();
        f->getDepthParam()->setRealValue (0.025f);
        f->getSpreadParam()->setRealValue (c.spread);
        // Left only: its side and mid are equal.
        const auto x = sine (440.0);
        const auto out = run (*f, settle + 9600, [&] (int ch, int i) { return ch == 0 ? x (0, i) : 0.0f; });
        double mid = 0.0, side = 0.0;
        for (size_t i = settle; i < out[0].size(); ++i)
        {
            // The right input is silent, so its wet part is just twice the output. Mid and side
            // keep the same constant factor, which cancels in the ratio: equal at 100 %, no side
            // at 0 %, double at 200 %.
            const double l = 2.0 * out[0][i] - x (0, (int) i), r = 2.0 * out[1][i];
            mid += (l + r) * (l + r);
            side += (l - r) * (l - r);
        }
        EXPECT_NEAR (std::sqrt (side / mid), c.sideOverMid, 0.01);
    }
}

TEST_F (FlangerProcessorTest, scopeTakesEveryTenthWetSample)
{
    auto f = makeFlanger();
    juce::Random rng (3);
    const auto noise = [&] (int, int) { return rng.nextFloat() - 0.5f; };
    run (*f, settle, noise);
    ASSERT_EQ (f->getScopePhase(), 0);
    float drained[1000];
    // Samples queued while settling are read out first, so the count below covers the short block
    // alone.
    for (int side = 0; side < 2; ++side)
        while (f->getScopeQueue (side).read (drained, 1000) > 0) {}

    juce::AudioBuffer<float> block (2, 25);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 25; ++i)
            block.setSample (ch, i, rng.nextFloat() - 0.5f);
    // process() works in place, so the dry input is copied first; the wet part is worked out from
    // it afterwards.
    juce::AudioBuffer<float> input (block);
    juce::MidiBuffer midi;
    f->process (block, midi);

    for (int side = 0; side < 2; ++side)
    {
        float got[4] = {};
        // A block of 25 holds two full tens, which deliver wet samples 0 and 10. The remaining
        // five count towards the next ten and show up as the phase.
        ASSERT_EQ (f->getScopeQueue (side).read (got, 4), 2);
        for (int k = 0; k < 2; ++k)
        {
            const auto wet = 2.0f * block.getSample (side, 10 * k) - input.getSample (side, 10 * k);
            EXPECT_NEAR (got[k], wet, 1e-5f) << side << " " << k;
        }
    }
    EXPECT_EQ (f->getScopePhase(), 5);
}

TEST_F (FlangerProcessorTest, factoryParametersAndState)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (FlangerProcessor::flangerTypeId));
    auto* f = dynamic_cast<FlangerProcessor*> (made.get());
    ASSERT_NE (f, nullptr);
    EXPECT_EQ (f->getName(), "Flanger");

    const char* names[] = { "Mix", "Depth", "Feedback", "Freq", "Warp", "Phase", "Tone", "Spread" };
    ASSERT_EQ (f->getNumParams(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (f->getParam (i)->getName (100), names[i]) << i;
    EXPECT_FLOAT_EQ (f->getDepthParam()->getRealValue(), 8.0f);
    EXPECT_FLOAT_EQ (f->getFeedbackParam()->getRealValue(), 5.0f);
    EXPECT_NEAR (f->getFreqParam()->getRealValue(), 0.199f, 1e-4f);
    EXPECT_FLOAT_EQ (f->getSpreadParam()->getRealValue(), 150.0f);
    EXPECT_TRUE (f->getLfo().getGenerator()->stereo.load());
    EXPECT_FALSE (f->getLfo().getGenerator()->useBlep.load());

    f->getLfo().getGenerator()->setWaveType (4);
    f->getFeedbackParam()->setRealValue (40.0f);
    juce::MemoryBlock blob;
    f->getStateInformation (blob);

    FlangerProcessor loaded;
    loaded.setStateInformation (blob.getData(), (int) blob.getSize());
    // Loading finishes through the message loop, so the values are read after the pending flag
    // clears.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! loaded.isApplyPending(); }));
    EXPECT_EQ (loaded.getLfo().getGenerator()->getWaveType(), 4);
    EXPECT_FLOAT_EQ (loaded.getFeedbackParam()->getRealValue(), 40.0f);
    EXPECT_FLOAT_EQ (loaded.getFeedbackParam()->getCurrentRangeEnd(), 50.0f);
    // The LFO's amp is separate from Depth here and must stay at 1 without a unit after loading.
    EXPECT_FLOAT_EQ (loaded.getLfo().getAmpParam()->getRealValue(), 1.0f);
    EXPECT_EQ (loaded.getLfo().getAmpParam()->getUnits(), "");
}

} // namespace flanger_processor_test
