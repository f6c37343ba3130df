/*
 * Runs a WaveGenProcessor on cleared buffers and checks the wave it produces. makeLfo sets up the
 * play head and waits for the first wave table, setFreq changes the frequency and waits for the
 * generator to take it over, and run then joins channel 0 of several blocks. The tests count
 * cycles for each unit of the frequency parameter, compare the phase unit and follow an amplitude
 * change through its ramp.
 */
#include "effects/time_colour/WaveGenProcessor.h"
#include "modulation/WaveGenAutomator.h"
#include "core/MidiParam.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace wave_gen_processor_test
{

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 4800;

    /** A processor at 48 kHz on the shared play head at 120 bpm in 4/4, sine published. */
    std::unique_ptr<WaveGenProcessor> makeLfo()
    {
        auto lfo = std::make_unique<WaveGenProcessor>();
        auto& shared = lfo->getSharedData();
        // Rate, tempo and metre are set before prepareToPlay. The tempo matters to the test in
        // bars: at 120 bpm in 4/4 one bar lasts 2 s.
        shared.sampleRate = sampleRate;
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setIsPlaying (false);
        shared.playHead.setPosition (info);
        lfo->setPlayHead (&shared.playHead);
        lfo->prepareToPlay (sampleRate, blockSize);
        auto& g = *lfo->getGenerator();
        // Messages are pumped until a table has been published and no render is pending, so no
        // later table can change the wave in the middle of a test.
        EXPECT_TRUE (test::pumpUntil ([&] { return g.getPublishCount() > 0 && ! g.isRenderPending(); }));
        return lfo;
    }

    std::vector<float> run (WaveGenProcessor& lfo, int numBlocks)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < numBlocks; ++b)
        {
            // The buffer still holds the last block's output; cleared, it makes the next output
            // the generator's signal alone.
            block.clear();
            lfo.process (block, midi);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        }
        return out;
    }

    int risingZeroCrossings (const std::vector<float>& x)
    {
        int count = 0;
        // A sample of exactly zero counts with the step up to it and not again with the next one.
        // A signal that starts at zero has no earlier sample, so its first rise is not counted.
        for (size_t i = 1; i < x.size(); ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
                ++count;
        return count;
    }

    /** Sets "Freq" and waits until the generator's increment follows. */
    void setFreq (WaveGenProcessor& lfo, float value, double expectedHz)
    {
        lfo.getFreqParam()->setRealValue (value);
        // The increment is the phase step per sample in radians: 2 Hz gives 2 pi * 2 / 48000 =
        // 0.000262. The tolerance is a share of the target, so it works for slow and audible rates
        // alike.
        const auto expected = (float) (juce::MathConstants<double>::twoPi * expectedHz / sampleRate);
        auto& g = *lfo.getGenerator();
        EXPECT_TRUE (test::pumpUntil ([&] { return std::abs (g.getToneIncrement() - expected) <= expected * 1.0e-4f; }));
    }
}

TEST (WaveGenProcessor, FrequencyFollowsTheUnitOfFreq)
{
    struct Case
    {
        const char* name;
        std::function<void (WaveGenProcessor&)> configure;
        float value;
        double expectedHz;
        int seconds;
    };

    // In the second case a bar of 2 s gives 0.5 Hz, and 8 s are needed to see four cycles. In the
    // third, semitone 0 stands for middle C at 261.6256 Hz, where one second is plenty.
    const Case cases[] = {
        { "2 Hz", [] (WaveGenProcessor&) {}, 2.0f, 2.0, 4 },
        { "1 bar at 120 bpm in 4/4", [] (WaveGenProcessor& p) { p.getFreqParam()->setBeatQuantisation (1); }, 1.0f, 0.5, 8 },
        { "semitone 0 over -24..24", [] (WaveGenProcessor& p)
          {
              p.getFreqParam()->setModeRange (ParameterValueObject::pitchMode, juce::NormalisableRange<float> (-24.0f, 24.0f), false);
              p.configureAsCarrier();
          }, 0.0f, 261.6256, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto lfo = makeLfo();
        // The unit is configured first, because the value set next is read in that unit: 1.0 means
        // one hertz or one bar.
        c.configure (*lfo);
        setFreq (*lfo, c.value, c.expectedHz);

        EXPECT_NEAR (lfo->getGenerator()->getToneIncrement(),
                     juce::MathConstants<double>::twoPi * c.expectedHz / sampleRate, 1.0e-6);

        // One second is 48000 / 4800 = 10 blocks.
        const auto signal = run (*lfo, c.seconds * (int) sampleRate / blockSize);
        const auto cycles = c.expectedHz * c.seconds;
        EXPECT_NEAR ((double) risingZeroCrossings (signal), cycles, 1.0);
    }
}

TEST (WaveGenProcessor, PhaseUnitIsTheDegreeSignOnItsOwn)
{
    // Both phase parameters carry the sign as UTF-8: read as single bytes it showed as two characters.
    const juce::String degree (juce::CharPointer_UTF8 ("\xc2\xb0"));
    auto lfo = makeLfo();
    EXPECT_EQ (lfo->getPhaseParam()->getUnits(), degree);
    WaveGenAutomator automator;
    EXPECT_EQ (automator.getPhaseParam().getUnits(), degree);
    // Two bytes have to decode to one character; this guards the expected string itself.
    EXPECT_EQ (degree.length(), 1);
}

TEST (WaveGenProcessor, AmpChangeRampsOverTheNextBlock)
{
    auto lfo = makeLfo();
    // 10 Hz at 48 kHz is 4800 samples, the block size. Each block therefore repeats the same wave,
    // and sample i of a later block can be compared with sample i of the full block.
    setFreq (*lfo, 10.0f, 10.0); // a block holds exactly one cycle

    run (*lfo, 1); // the gain ramps in from 0 during the first block
    const auto full = run (*lfo, 1);

    lfo->getAmpParam()->setRealValue (50.0f);
    // The new amplitude is awaited before the next block, so that the ramp falls in that block and
    // not in a later one.
    ASSERT_TRUE (test::pumpUntil ([&] { return lfo->getAmpParam()->getNormalisedValue() == 0.5f; }));
    const auto ramp = run (*lfo, 1);
    const auto half = run (*lfo, 1);

    float peak = 0.0f;
    for (auto v : full)
        peak = std::max (peak, std::abs (v));
    // The tolerance below is a share of this peak, so the reference must be a real signal and not
    // near silence.
    EXPECT_GT (peak, 0.5f);

    struct Check { const std::vector<float>* block; std::function<float (int)> gain; const char* name; };
    const Check checks[] = {
        { &ramp, [] (int i) { return 1.0f - 0.5f * (float) i / (float) blockSize; }, "ramp block" },
        { &half, [] (int) { return 0.5f; }, "after the ramp" },
    };

    for (const auto& c : checks)
    {
        SCOPED_TRACE (c.name);
        float worst = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            worst = std::max (worst, std::abs ((*c.block)[(size_t) i] - full[(size_t) i] * c.gain (i)));
        EXPECT_LT (worst, 0.01f * peak);
    }
}

} // namespace wave_gen_processor_test
