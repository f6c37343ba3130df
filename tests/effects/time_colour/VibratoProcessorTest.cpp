/*
 * Checks a VibratoProcessor by measuring its delay directly. With a time code as input the output
 * tells which input sample is heard, and with a sine the swing in pitch shows how fast the delay
 * moves. Each test gets a processor from makeVibrato that is prepared and has its LFO table, and
 * the sweep measurements start after settle samples. The remaining tests cover zero depth, the off
 * switch, the factory and the saved state.
 */
#include "effects/time_colour/VibratoProcessor.h"
#include "core/InternalPluginFactory.h"
#include "ModFxTestKit.h"
#include <gtest/gtest.h>
#include <memory>

namespace vibrato_processor_test
{

using namespace modfx;

namespace
{
    std::unique_ptr<VibratoProcessor> makeVibrato()
    {
        auto v = std::make_unique<VibratoProcessor>();
        prepare (*v);
        EXPECT_TRUE (waitForTable (*v->getLfo().getGenerator()));
        return v;
    }

    constexpr int settle = 12000;
}

class VibratoProcessorTest : public test::DataRootsTest {};

TEST_F (VibratoProcessorTest, zeroDepthGivesTheInputBack)
{
    auto v = makeVibrato();
    v->getDepthParam()->setRealValue (0.0f);
    const auto out = run (*v, settle, sine (1000.0));
    const auto x = sine (1000.0);
    float worst = 0.0f;
    // The first 1000 samples are left out of the comparison. Channel 1 is read here, while the
    // other tests look at channel 0.
    for (int i = 1000; i < settle; ++i)
        worst = std::max (worst, std::abs (out[1][(size_t) i] - x (1, i)));
    EXPECT_LT (worst, 1e-5f);
}

TEST_F (VibratoProcessorTest, fullyWetDelaySweepsFromZeroToTwiceTheDepth)
{
    struct Case { float depth, delayMs, highMs; };
    // The longest delay is twice depth times delay: 2 * 1.0 * 40 ms = 80 ms, or 3840 samples at 48
    // per millisecond, and 2 * 0.5 * 25 ms = 25 ms, or 1200 samples.
    const Case cases[] = { { 100.0f, 40.0f, 80.0f }, { 50.0f, 25.0f, 25.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.depth);
        auto v = makeVibrato();
        v->getDepthParam()->setRealValue (c.depth);
        v->getDelayParam()->setRealValue (c.delayMs);
        const auto out = run (*v, settle + 48000, timeCode());

        // Only the delayed copy remains: out = x delayed, so i - out is the delay.
        std::vector<float> d;
        for (size_t i = settle; i < out[0].size(); ++i)
            d.push_back ((float) i - out[0][i]);
        EXPECT_NEAR (minOf (d), 0.0f, 1.0f);
        EXPECT_NEAR (maxOf (d), c.highMs * 48.0f, 1.0f);
        // highMs * 24 is half the longest delay in samples, the middle of the sweep, which is
        // crossed upwards once per cycle. One second at 2 Hz gives two.
        EXPECT_EQ (risingCrossings (d, c.highMs * 24.0f), 2) << "1/4 bar at 120 bpm: 2 Hz";
    }
}

TEST_F (VibratoProcessorTest, pitchSwingsByDepthTimesTheSweepRate)
{
    // 50 % of 25 ms at 2 Hz: d = 12.5 ms, f = 1000 (1 + d 2 pi 2 cos): +-157 Hz.
    auto v = makeVibrato();
    const auto out = run (*v, settle + 96000, sine (1000.0));
    // The times must be finer than whole samples: in a period of 48 samples an error of one sample
    // shifts the frequency by about 21 Hz, and the tolerance below is under 5 Hz.
    const auto t = crossingTimes (out[0], settle);
    // About 2000 periods are expected in two seconds; this stops the extremes from being taken
    // from too few of them.
    ASSERT_GT (t.size(), 1000u);

    double high = 0.0, low = 1e9;
    for (size_t k = 1; k < t.size(); ++k)
    {
        const auto f = rate / (t[k] - t[k - 1]);
        high = std::max (high, f);
        low = std::min (low, f);
    }
    // The swing is 1000 * 2 pi * 2 * 0.0125 = 157 Hz, the steepest slope of the delay times the
    // input frequency. A shrinking delay raises the pitch, a growing one lowers it by the same
    // amount.
    const double swing = 1000.0 * juce::MathConstants<double>::twoPi * 2.0 * 0.0125;
    EXPECT_NEAR (high - 1000.0, swing, 0.03 * swing);
    EXPECT_NEAR (1000.0 - low, swing, 0.03 * swing);
}

TEST_F (VibratoProcessorTest, switchedOffItLeavesBlocksAlone)
{
    auto v = makeVibrato();
    v->getEnabledParam()->setRealValue (0.0f);
    const auto out = run (*v, 2048, sine (440.0));
    const auto x = sine (440.0);
    // Exact equality is asked for: switched off, the processor must not even pass the samples
    // through a gain.
    for (int i = 0; i < 2048; i += 11)
        ASSERT_EQ (out[0][(size_t) i], x (0, i));
}

TEST_F (VibratoProcessorTest, factoryParametersAndState)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (VibratoProcessor::vibratoTypeId));
    auto* v = dynamic_cast<VibratoProcessor*> (made.get());
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v->getName(), "Vibrato");

    const char* names[] = { "Mix", "Delay", "Depth", "Freq", "Skew" };
    ASSERT_EQ (v->getNumParams(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (v->getParam (i)->getName (100), names[i]) << i;
    EXPECT_FLOAT_EQ (v->getDepthParam()->getRealValue(), 50.0f);
    EXPECT_FLOAT_EQ (v->getFreqParam()->getRealValue(), 0.25f);
    EXPECT_EQ (v->getFreqParam()->getUnits(), "meas");
    // The LFO's amplitude is no parameter of the vibrato. It has to be 1 without a unit, because
    // the depth is applied outside the LFO and any other value would scale the sweep twice.
    auto* amp = v->getLfo().getAmpParam();
    EXPECT_FLOAT_EQ (amp->getRealValue(), 1.0f);
    EXPECT_EQ (amp->getUnits(), "");
    EXPECT_FALSE (v->getLfo().getGenerator()->stereo.load());
    EXPECT_FALSE (v->getLfo().getGenerator()->useBlep.load());

    // Values other than the defaults are stored, so a load that did nothing would fail below.
    v->getLfo().getGenerator()->setWaveType (1);
    v->getDepthParam()->setRealValue (20.0f);
    juce::MemoryBlock blob;
    v->getStateInformation (blob);

    VibratoProcessor loaded;
    loaded.setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (test::pumpUntil ([&] { return ! loaded.isApplyPending(); }));
    EXPECT_EQ (loaded.getLfo().getGenerator()->getWaveType(), 1);
    EXPECT_FLOAT_EQ (loaded.getDepthParam()->getRealValue(), 20.0f);
    // Loading the LFO's settings must also leave its amplitude at 1 and without a unit, as in a
    // fresh vibrato.
    EXPECT_FLOAT_EQ (loaded.getLfo().getAmpParam()->getRealValue(), 1.0f);
    EXPECT_EQ (loaded.getLfo().getAmpParam()->getUnits(), "");
}

} // namespace vibrato_processor_test
