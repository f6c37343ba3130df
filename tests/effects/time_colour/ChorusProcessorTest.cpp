/*
 * Measures the chorus from outside by running known signals through it and working back from the
 * output. A time code, whose samples are their own index, lets delays() turn an output sample into
 * a delay, and the sweep tests compare that curve with the expected bounds. Sines check the level
 * and the switched-off path, and the last test covers parameters, saving and loading. Tests take a
 * prepared chorus from makeChorus(), set parameters, then run blocks.
 */
#include "effects/time_colour/ChorusProcessor.h"
#include "core/InternalPluginFactory.h"
#include "ModFxTestKit.h"
#include <gtest/gtest.h>
#include <memory>

namespace chorus_processor_test
{

using namespace modfx;

namespace
{
    // The wait for the table comes after prepare(), so that test blocks run with the LFO's wave in
    // place. A fatal ASSERT would need a function returning void, hence the EXPECT.
    std::unique_ptr<ChorusProcessor> makeChorus()
    {
        auto c = std::make_unique<ChorusProcessor>();
        prepare (*c);
        EXPECT_TRUE (waitForTable (*c->getLfo().getGenerator()));
        return c;
    }

    constexpr int settle = 12000; // the LFO's level and channel gains, and the reader's fade-in

    /** The delay of each output sample, from a time code through the chorus:
        out = 0.7 x + 0.7 (x delayed). */
    std::array<std::vector<float>, 2> delays (ChorusProcessor& c, int numSamples)
    {
        const auto out = run (c, numSamples, timeCode());
        std::array<std::vector<float>, 2> d;
        // Dividing by 0.7 leaves x plus its delayed copy, and taking off i leaves the delayed
        // index. At i = 12000 with a delay of 1200, out = 8400 + 7560 = 15960, which gives 22800,
        // then 10800, then 1200. Element 0 of the result belongs to sample 12000.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = settle; i < numSamples; ++i)
                d[(size_t) ch].push_back ((float) i - (out[(size_t) ch][(size_t) i] / 0.7f - (float) i));
        return d;
    }
}

class ChorusProcessorTest : public test::DataRootsTest {};

TEST_F (ChorusProcessorTest, zeroDepthGivesOnePointFourTimesTheInput)
{
    auto c = makeChorus();
    c->getDepthParam()->setRealValue (0.0f);
    const auto out = run (*c, settle, sine (1000.0));
    const auto x = sine (1000.0);
    float worst = 0.0f;
    for (int i = 1000; i < settle; ++i)
        worst = std::max (worst, std::abs (out[0][(size_t) i] - 1.4f * x (0, i)));
    EXPECT_LT (worst, 1e-4f);
}

TEST_F (ChorusProcessorTest, delaySweepsBetweenItsDesignBounds)
{
    struct Case { float depth, delayMs, lowMs, highMs; };
    // The bounds are delay x depth x (1 - depth) and delay x depth x (1 + depth). For 25 ms at 50
    // % that is 12.5 x 0.5 = 6.25 ms and 12.5 x 1.5 = 18.75 ms.
    const Case cases[] = { { 100.0f, 40.0f, 0.0f, 80.0f }, { 50.0f, 25.0f, 6.25f, 18.75f }, { 20.0f, 10.0f, 1.6f, 2.4f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.depth);
        auto chorus = makeChorus();
        chorus->getDepthParam()->setRealValue (c.depth);
        chorus->getDelayParam()->setRealValue (c.delayMs);
        const auto d = delays (*chorus, settle + 48000);
        // At 48 samples per millisecond the tolerance is one sample. The crossing level used below
        // is the middle of the sweep: (6.25 + 18.75) x 24 = 600 samples, or 12.5 ms.
        EXPECT_NEAR (minOf (d[0]), c.lowMs * 48.0f, 1.0f);
        EXPECT_NEAR (maxOf (d[0]), c.highMs * 48.0f, 1.0f);
        // "Freq" at 1/4 bar, 120 bpm in 4/4: two sweeps a second.
        EXPECT_EQ (risingCrossings (d[0], (c.lowMs + c.highMs) * 24.0f), 2);
    }
}

TEST_F (ChorusProcessorTest, stereoSwitchMakesTheSidesSweepOppositely)
{
    for (bool stereo : { false, true })
    {
        SCOPED_TRACE (stereo);
        auto c = makeChorus();
        c->getDepthParam()->setRealValue (100.0f);
        c->getDelayParam()->setRealValue (40.0f);
        c->getStereoParam()->setRealValue (stereo ? 1.0f : 0.0f);
        // Half a second after settling holds one full sweep at the default quarter bar, so both
        // extremes are seen. With 40 ms = 1920 samples at full depth, the stereo sides add up to
        // 3840 and drift up to 3840 apart.
        const auto d = delays (*c, settle + 24000);

        float sumLow = 1e9f, sumHigh = -1e9f, differs = 0.0f;
        for (size_t i = 0; i < d[0].size(); ++i)
        {
            sumLow = std::min (sumLow, d[0][i] + d[1][i]);
            sumHigh = std::max (sumHigh, d[0][i] + d[1][i]);
            differs = std::max (differs, std::abs (d[0][i] - d[1][i]));
        }
        if (stereo)
        {
            // d (1 - m) and d (1 + m): they add up to 2d throughout.
            EXPECT_NEAR (sumLow, 3840.0f, 2.0f);
            EXPECT_NEAR (sumHigh, 3840.0f, 2.0f);
            EXPECT_GT (differs, 3000.0f);
        }
        else
        {
            EXPECT_LT (differs, 0.05f);
        }
        EXPECT_EQ (c->getLfo().getGenerator()->stereo.load(), stereo);
    }
}

TEST_F (ChorusProcessorTest, switchedOffItLeavesBlocksAndItsStateAlone)
{
    auto a = makeChorus(), b = makeChorus();
    // Both copies take the same opening, so b can serve as the reference that is not switched off.
    run (*a, 4096, sine (300.0));
    run (*b, 4096, sine (300.0));

    a->getEnabledParam()->setRealValue (0.0f);
    const auto passed = run (*a, 4096, sine (777.0));
    const auto x = sine (777.0);
    for (int i = 0; i < 4096; i += 13)
        ASSERT_EQ (passed[1][(size_t) i], x (1, i));

    // Back on, it carries on as if those blocks had never come.
    a->getEnabledParam()->setRealValue (1.0f);
    const auto resumed = run (*a, 8192, sine (300.0), 4096);
    const auto reference = run (*b, 8192, sine (300.0), 4096);
    for (size_t i = 0; i < resumed[0].size(); i += 7)
        ASSERT_NEAR (resumed[0][i], reference[0][i], 1e-6f) << i;
}

TEST_F (ChorusProcessorTest, factoryParametersAndState)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (ChorusProcessor::chorusTypeId));
    auto* c = dynamic_cast<ChorusProcessor*> (made.get());
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getName(), "Chorus");

    const char* names[] = { "Mix", "Freq", "Delay", "Depth", "Stereo" };
    ASSERT_EQ (c->getNumParams(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (c->getParam (i)->getName (100), names[i]) << i;
    EXPECT_EQ (c->getFreqParam()->getUnits(), "meas");
    EXPECT_FLOAT_EQ (c->getFreqParam()->getRealValue(), 0.25f);
    EXPECT_FLOAT_EQ (c->getDelayParam()->getRealValue(), 25.0f);
    EXPECT_FLOAT_EQ (c->getDepthParam()->getRealValue(), 50.0f);
    EXPECT_EQ (c->getDepthParam()->getValueObject(), c->getLfo().getAmpParam()->getValueObject());
    EXPECT_FLOAT_EQ (c->getStereoParam()->getRealValue(), 0.0f);
    EXPECT_EQ (c->getStereoParam()->buttonMode, 1);
    EXPECT_FALSE (c->getLfo().getGenerator()->stereo.load());

    c->getLfo().getGenerator()->setWaveType (3);
    c->getStereoParam()->setRealValue (1.0f);
    c->getDepthParam()->setRealValue (75.0f);
    juce::MemoryBlock blob;
    c->getStateInformation (blob);

    ChorusProcessor loaded;
    loaded.setStateInformation (blob.getData(), (int) blob.getSize());
    // The state is applied later through the message loop, so the getters must wait until nothing
    // is pending.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! loaded.isApplyPending(); }));
    EXPECT_EQ (loaded.getLfo().getGenerator()->getWaveType(), 3);
    EXPECT_TRUE (loaded.getLfo().getGenerator()->stereo.load());
    EXPECT_FLOAT_EQ (loaded.getDepthParam()->getRealValue(), 75.0f);
    // Depth and the LFO's amp share one value object, so the unit and range end are checked too:
    // Depth has to keep its percent scale after both have been loaded.
    EXPECT_EQ (loaded.getDepthParam()->getUnits(), "%");
    EXPECT_FLOAT_EQ (loaded.getDepthParam()->getCurrentRangeEnd(), 100.0f);
}

} // namespace chorus_processor_test
