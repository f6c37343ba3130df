/*
 * Exercises an envelope generator by its two rendering routes: advance moves it by a whole block
 * and returns the level, while applyToBuffer scales audio sample by sample. Tests either set stage
 * times directly or set parameters and call updateStageTimes, then start with noteOn and end with
 * noteOff. A further route, process, lets the level of the incoming audio open and release the
 * envelope. Saving and restoring state, and construction on a worker thread, are covered too.
 */
#include "modulation/ADSR_Generator.h"
#include "core/MidiParam.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <thread>

namespace adsr_generator_test
{

namespace
{
    // Release time and slopes are left at their defaults, so a test that depends on them must set
    // them itself.
    std::unique_ptr<ADSR_Generator> envelope (float attackMs, float decayMs)
    {
        auto adsr = std::make_unique<ADSR_Generator>();
        adsr->setSampleRate (48000);
        adsr->setAttackTime (attackMs);
        adsr->setDecayTime (decayMs);
        adsr->setSustainLevel (0.5f);
        return adsr;
    }
}

TEST (ADSR_Generator, blockPathRampsUpDecaysAndHolds)
{
    auto adsr = envelope (100.0f, 100.0f);
    adsr->noteOn (true);
    // At 48 kHz a block of 480 samples lasts 10 ms. The 100 ms attack therefore climbs 0.1 a
    // block, and the decay from 1 to 0.5 falls 0.05 a block.
    for (int block = 1; block <= 10; ++block)
        EXPECT_NEAR (adsr->advance (480), 0.1f * (float) block, 1e-4f) << block;
    for (int block = 1; block <= 10; ++block)
        EXPECT_NEAR (adsr->advance (480), 1.0f - 0.05f * (float) block, 1e-4f) << block;
    for (int block = 0; block < 5; ++block)
        EXPECT_NEAR (adsr->advance (480), 0.5f, 1e-6f);
    EXPECT_EQ (adsr->getStage(), ADSR_Generator::sustain);

    auto noSustain = envelope (100.0f, 100.0f);
    noSustain->setSustainEnabled (false);
    noSustain->noteOn (true);
    float last = 0.0f;
    // Ten blocks cover just the 100 ms attack time. With sustain disabled the envelope is already
    // at 0 and idle by then, with no decay time added.
    for (int block = 0; block < 10; ++block)
        last = noSustain->advance (480);
    EXPECT_EQ (last, 0.0f);
    EXPECT_EQ (noSustain->getStage(), ADSR_Generator::idle);
}

TEST (ADSR_Generator, releaseAndRetriggerContinueFromThePresentLevel)
{
    auto adsr = envelope (100.0f, 100.0f);
    adsr->setReleaseTime (200.0f);
    adsr->noteOn (true);
    for (int i = 0; i < 5; ++i)
        adsr->advance (480);   // level 0.5
    adsr->noteOff();
    // The release is entered part way along instead of from its start: from level 0.5 the elapsed
    // time begins at 102 ms of the 200 ms, which avoids a leap up to full level.
    EXPECT_NEAR (adsr->getElapsed(), 0.51f * 200.0f, 1e-3f);
    float level = 1.0f;
    // The count of 20 blocks, the full 200 ms release, keeps the loop finite if idle is never
    // reached.
    for (int i = 0; i < 20 && adsr->getStage() != ADSR_Generator::idle; ++i)
    {
        auto next = adsr->advance (480);
        EXPECT_LE (next, level);
        level = next;
    }
    EXPECT_EQ (adsr->getLevel(), 0.0f);
}

TEST (ADSR_Generator, beatLengthsFollowTheTempoAndSustainUsesDecibels)
{
    ADSR_Generator adsr;
    // A quarter of a measure is one beat in 4/4, which lasts 500 ms at 120 beats a minute. The
    // sustain of -80 dB is 10^(-80 / 20) = 0.0001.
    adsr.getAttackParam().setUnits ("meas");
    adsr.getAttackParam().setRealValue (0.25f);
    adsr.getSustainParam().setRealValue (-80.0f);
    adsr.updateStageTimes();
    EXPECT_NEAR (adsr.getAttackTime(), 500.0f, 1.0f);
    EXPECT_NEAR (adsr.getSustainLevel(), 0.0001f, 1e-6f);
}

TEST (ADSR_Generator, theModulatorOpensAboveTheTriggerAndReleasesBelow)
{
    ADSR_Generator adsr;
    adsr.getSyncParam().applyValue (0.0f, false);   // own transport, always playing
    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer midi;

    block.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.6f, 480);
    // The same envelope takes both blocks in turn, since the release checked below needs an attack
    // to have begun. The inputs of 0.6 and 0.4 lie on either side of the default trigger level.
    adsr.process (block, midi);
    EXPECT_EQ (adsr.getStage(), ADSR_Generator::attack);
    EXPECT_GT (adsr.getOutput(), 0.0f);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.4f, 480);
    adsr.process (block, midi);
    EXPECT_EQ (adsr.getStage(), ADSR_Generator::release);

    // A mono block reads its one channel, never past it.
    juce::AudioBuffer<float> mono (1, 480);
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 0.9f, 480);
    adsr.process (mono, midi);
    EXPECT_NEAR (adsr.getInputLevel(), 0.9f, 1e-4f);
}

TEST (ADSR_Generator, samplePathSilencesAnIdleEnvelopeAndStateRoundTrips)
{
    auto adsr = envelope (100.0f, 100.0f);
    juce::AudioBuffer<float> block (2, 256);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, 256);
    // No note was started, so the block of ones must come out as silence instead of passing
    // through unchanged.
    adsr->applyToBuffer (block);
    EXPECT_EQ (block.getMagnitude (0, 256), 0.0f);

    // The trigger level is a plain atomic member and the release time a parameter, so the round
    // trip covers both kinds of setting. The copy's release time is read straight after setState,
    // with no call to updateStageTimes.
    adsr->triggerLevel = 0.3f;
    adsr->getReleaseParam().setRealValue (1234.0f);
    juce::ValueTree state ("mod0");
    adsr->getState (state);
    EXPECT_TRUE (state.getChildWithName ("Attack").isValid());

    ADSR_Generator copy;
    copy.setState (state);
    EXPECT_FLOAT_EQ (copy.triggerLevel.load(), 0.3f);
    EXPECT_NEAR (copy.getReleaseTime(), 1234.0f, 1.0f);
}

TEST (ADSR_Generator, canBeBuiltOffTheMessageThread)
{
    std::unique_ptr<ADSR_Generator> built;
    std::thread worker ([&] { built = std::make_unique<ADSR_Generator>(); });
    // Joining first also makes it valid to read the pointer here, since the worker writes it by
    // reference.
    worker.join();   // would hang if construction waited for the message-manager lock
    ASSERT_NE (built, nullptr);
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (built->type.load(), 3);
}

TEST (ADSR_Generator, blockAndSamplePathsGiveTheSameLevelAtTheSameTime)
{
    // The release moment picks the stage that is cut short. In the last row, 150 ms falls between
    // the end of the attack at 50 and the end of the decay at 350; in the other rows the decay is
    // over by then.
    struct Case { float attackMs, decayMs, releaseMs, attackSlope, decaySlope, releaseSlope, sustainDb, releaseAtMs; };
    const Case cases[] = {
        { 100.0f, 100.0f, 200.0f, 0.0f, 0.0f, 0.0f, -6.0206f, 300.0f },     // linear, sustain 0.5
        { 100.0f, 100.0f, 200.0f, 0.0f, 0.0f, 0.0f, 0.0f, 300.0f },         // sustain 1: no fall
        { 100.0f, 100.0f, 200.0f, 0.0f, 0.0f, 0.0f, -80.0f, 300.0f },       // sustain (almost) 0
        { 80.0f, 150.0f, 120.0f, -100.0f, 100.0f, -100.0f, -6.0206f, 400.0f }, // curved every way
        { 60.0f, 250.0f, 90.0f, 100.0f, -100.0f, 100.0f, -12.0f, 400.0f },
        { 50.0f, 300.0f, 150.0f, 50.0f, -50.0f, 25.0f, -6.0206f, 150.0f },  // released mid-decay
    };
    constexpr int n = 48;   // 1 ms at 48 kHz

    for (const auto& c : cases)
    {
        ADSR_Generator blocks, samples;
        for (auto* e : { &blocks, &samples })
        {
            e->setSampleRate (48000);
            e->getAttackParam().setRealValue (c.attackMs);
            e->getDecayParam().setRealValue (c.decayMs);
            e->getReleaseParam().setRealValue (c.releaseMs);
            e->getAttackSlopeParam().setRealValue (c.attackSlope);
            e->getDecaySlopeParam().setRealValue (c.decaySlope);
            e->getReleaseSlopeParam().setRealValue (c.releaseSlope);
            e->getSustainParam().setRealValue (c.sustainDb);
            // The stage times are refreshed after the last parameter and before noteOn, so both
            // envelopes start from identical settings.
            e->updateStageTimes();
            e->noteOn (true);
        }
        ASSERT_NEAR (blocks.getSustainLevel(), std::pow (10.0f, c.sustainDb / 20.0f), 1e-3f);

        juce::AudioBuffer<float> ones (2, n);
        // Runs 20 ms beyond the nominal end of the release, 520 steps for the first row, so both
        // envelopes have time to finish.
        const int total = (int) (c.releaseAtMs + c.releaseMs) + 20;
        bool sawDecay = false, sawRelease = false;
        for (int ms = 1; ms <= total; ++ms)
        {
            if (ms == (int) c.releaseAtMs)
            {
                blocks.noteOff();
                samples.noteOff();
            }
            // applyToBuffer scales in place, so the ones are written afresh for each step.
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, n);
            const auto blockLevel = blocks.advance (n);
            samples.applyToBuffer (ones);

            // A linear 100 ms attack moves 0.01 each millisecond, so a lag of one step between the
            // two paths would be five times the tolerance.
            ASSERT_NEAR (samples.getLevel(), blockLevel, 2e-3f)
                << "at " << ms << " ms, stage " << blocks.getStage() << ", attack " << c.attackMs << " decay "
                << c.decayMs << " sustain " << c.sustainDb << " dB";
            // The stage is polled once a millisecond and latched. Even with sustain at 1, where
            // the level doesn't fall, the decay stage must still be passed through.
            sawDecay |= blocks.getStage() == ADSR_Generator::decay;
            sawRelease |= blocks.getStage() == ADSR_Generator::release;
        }
        EXPECT_TRUE (sawDecay) << c.attackMs << " " << c.decayMs;
        if (c.sustainDb > -80.0f)   // from a silent sustain the release is over at once
            EXPECT_TRUE (sawRelease) << c.attackMs << " " << c.decayMs;
        EXPECT_EQ (blocks.getStage(), ADSR_Generator::idle);
        EXPECT_EQ (samples.getLevel(), 0.0f);
    }
}

} // namespace adsr_generator_test
