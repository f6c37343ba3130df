/*
 * Drives one WaveGenAutomator with made-up transport positions and checks its rate, its output and
 * its reaction to a stopped transport. A test chooses a wave shape and parameters, then steps the
 * musical position itself: outputAt places the play head, processes one block and reads the
 * resulting value. Sample rate and play head sit in process-wide shared data, so the fixture saves
 * both before a test and puts them back after it. Shapes are rendered in the background, which is
 * why tests that read the waveform first wait for useShape to succeed.
 */
#include "modulation/WaveGenAutomator.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace wave_gen_automator_test
{

namespace
{
    class WaveGenAutomatorTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The rate and position belong to data shared by the whole test process, so changes
            // left behind would reach later tests. If the play head has no position, savedPosition
            // stays default-made, and that is what TearDown writes back.
            savedRate = shared->sampleRate.load();
            auto pos = shared->playHead.getPosition();
            if (pos.hasValue())
                savedPosition = *pos;
            shared->sampleRate = 48000.0;
            // With sync on, the output can be read at a chosen quarter-note position, which
            // outputAt relies on when tests jump forwards and back.
            lfo.getSyncParam().applyValue (1.0f, false);
        }

        void TearDown() override
        {
            shared->sampleRate = savedRate;
            shared->playHead.setPosition (savedPosition);
        }

        void setTransport (double bpm, int numerator, double ppq, bool playing = true)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setBpm (bpm);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
            info.setPpqPosition (ppq);
            info.setIsPlaying (playing);
            shared->playHead.setPosition (info);
        }

        bool useShape (int shape)
        {
            auto& g = *lfo.getGenerator();
            // Let a render already under way finish first; otherwise its publish could raise the
            // count and be mistaken for the new shape's.
            test::pumpUntil ([&] { return ! g.isRenderPending(); });
            const auto before = g.getPublishCount();
            g.setWaveType (shape);
            // Both conditions matter: a higher count shows that something was published since the
            // request, and no pending render shows that it is the last one. Callers assert the
            // result, because continuing without it would measure the old waveform.
            return test::pumpUntil ([&] { return g.getPublishCount() > before && ! g.isRenderPending(); });
        }

        float outputAt (double bpm, int numerator, double ppq)
        {
            setTransport (bpm, numerator, ppq);
            lfo.process (block, midi);
            return lfo.getOutput();
        }

        // Declared before lfo so that the shared data outlives the automator that is tested
        // against it.
        juce::SharedResourcePointer<MySharedData> shared;
        WaveGenAutomator lfo;
        juce::AudioBuffer<float> block { 2, 64 };
        juce::MidiBuffer midi;
        double savedRate = 44100.0;
        juce::AudioPlayHead::PositionInfo savedPosition;
    };
}

TEST_F (WaveGenAutomatorTest, RateFollowsUnitsTempoAndMetre)
{
    struct Case { const char* units; float value; double bpm; int numerator; double hz; };
    // In "meas" the value is a cycle length in bars, in "Hz" it is the rate itself. For 0.25 bars
    // at 90 bpm in 3/4, a bar is 3 x 60 / 90 = 2 s, a quarter of it 0.5 s, hence 2 Hz. Tempo and
    // metre must leave the "Hz" rows unchanged.
    const Case cases[] = { { "meas", 1.0f, 120.0, 4, 0.5 },
                           { "meas", 0.25f, 90.0, 3, 2.0 },
                           { "meas", 1.0f, 0.0, 4, 0.5 },     // a tempo of 0 counts as 120
                           { "Hz", 2.0f, 120.0, 4, 2.0 },
                           { "Hz", 2.0f, 0.0, 3, 2.0 } };
    for (const auto& c : cases)
    {
        lfo.getFreqParam().setUnits (c.units);
        lfo.getFreqParam().setRealValue (c.value);
        setTransport (c.bpm, c.numerator, 0.0);
        lfo.process (block, midi);
        EXPECT_NEAR (lfo.computeRate(), c.hz, 1.0e-4) << c.units << " " << c.value << " " << c.bpm;
        // The increment is radians per sample: 2 Hz at 48000 gives 2 pi x 2 / 48000, about
        // 0.00026, so the tolerance has to be this small to mean anything.
        EXPECT_NEAR (lfo.getGenerator()->getToneIncrement(), juce::MathConstants<double>::twoPi * c.hz / 48000.0, 1.0e-7)
            << c.units << " " << c.bpm;
    }
}

TEST_F (WaveGenAutomatorTest, QuarterBarInThreeFourAtNinetyRunsTwoCyclesASecond)
{
    ASSERT_TRUE (useShape (0));
    lfo.getFreqParam().setUnits ("meas");
    lfo.getFreqParam().setRealValue (0.25f);

    // 3.25 seconds of transport in blocks of 64 samples; count rising zero crossings.
    const double ppqPerBlock = 64.0 / 48000.0 * 90.0 / 60.0;
    int rising = 0;
    // The first value only seeds the comparison, so a waveform starting at zero adds no crossing
    // at position 0.
    float previous = outputAt (90.0, 3, 0.0);
    // The cast cuts 2437.5 to 2437 blocks. At 0.002 quarters a block that is 4.874 quarters, and
    // with 0.75 quarters to a cycle about 6.5 cycles, so the run stops far from a cycle boundary
    // and the count of six does not hang on rounding.
    const int blocks = (int) (3.25 * 48000.0 / 64.0);
    for (int b = 1; b <= blocks; ++b)
    {
        const auto v = outputAt (90.0, 3, b * ppqPerBlock);
        // The uneven signs count a value of exactly zero once: it ends a crossing as v, but as the
        // next previous it is not below zero.
        if (previous < 0.0f && v >= 0.0f)
            ++rising;
        previous = v;
    }
    EXPECT_EQ (rising, 6);
}

TEST_F (WaveGenAutomatorTest, BipolarAndUnipolarSpans)
{
    struct Case { float range, amp, low, high; };
    // Range 1 swings around zero and range 0 stays at or above it, with the same upper peak. The
    // amount scales the peak: 50 percent of 0.5 is 0.25.
    const Case cases[] = { { 1.0f, 100.0f, -0.5f, 0.5f },
                           { 1.0f, 50.0f, -0.25f, 0.25f },
                           { 0.0f, 100.0f, 0.0f, 0.5f },
                           { 0.0f, 50.0f, 0.0f, 0.25f } };
    ASSERT_TRUE (useShape (0));
    lfo.getFreqParam().setRealValue (1.0f);
    for (const auto& c : cases)
    {
        lfo.getRangeParam().applyValue (c.range, false);
        lfo.getAmpParam().setRealValue (c.amp);
        // Start values outside the reachable span, so the first output replaces both.
        float lo = 10.0f, hi = -10.0f;
        // 1 Hz at 120 bpm: one cycle every two quarter notes.
        for (int i = 0; i < 400; ++i)
        {
            const auto v = outputAt (120.0, 4, i * 2.0 / 400.0);
            lo = juce::jmin (lo, v);
            hi = juce::jmax (hi, v);
        }
        EXPECT_NEAR (lo, c.low, 2.0e-3f) << c.range << " " << c.amp;
        EXPECT_NEAR (hi, c.high, 2.0e-3f) << c.range << " " << c.amp;
    }
}

TEST_F (WaveGenAutomatorTest, NinetyDegreesEqualsAQuarterCycleLater)
{
    ASSERT_TRUE (useShape (0));
    // At 1 Hz and 120 bpm a cycle lasts two quarters. The reference values must be gathered before
    // the phase changes, because one automator serves both passes; the second pass also steps back
    // to position 0, so the output has to follow the position and not a running phase.
    lfo.getFreqParam().setRealValue (1.0f);
    std::vector<float> later;
    for (int i = 0; i < 16; ++i)
        later.push_back (outputAt (120.0, 4, 0.1 * i + 0.5));   // 0.5 quarters = a quarter cycle
    lfo.getPhaseParam().setRealValue (90.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR (outputAt (120.0, 4, 0.1 * i), later[(size_t) i], 1.0e-3f) << i;
}

TEST_F (WaveGenAutomatorTest, StoppedTransportHoldsTheOutput)
{
    ASSERT_TRUE (useShape (0));
    setTransport (120.0, 4, 0.3, false);
    lfo.process (block, midi);
    const auto first = lfo.getOutput();
    // Without this a silent output would pass the loop below as well. Position 0.3 lies inside the
    // cycle, away from its start.
    EXPECT_NE (first, 0.0f);
    for (int i = 0; i < 20; ++i)
    {
        lfo.process (block, midi);
        // Exact equality is intended: twenty further blocks at an unchanged, stopped position must
        // not advance the phase even slightly.
        EXPECT_EQ (lfo.getOutput(), first);
    }
}

} // namespace wave_gen_automator_test
