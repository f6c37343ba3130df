/*
 * Checks the limiter's gain curve sample by sample, first on signals with results that can be
 * worked out by hand, then against a plain reference that must match bit for bit. Detection
 * averages the channel levels, holds the peak for a number of samples, and ramps the gain linearly
 * towards threshold over peak. Setting the attack also sets the hold to half of it, so a test that
 * wants another hold must write it afterwards. State and the gains placed around the limiter are
 * covered last.
 */
#include "effects/dynamics_eq/LimiterProcessor.h"
#include "core/InternalPluginFactory.h"
#include "support/TestEnvironment.h"
#include "support/TestSignals.h"
#include <gtest/gtest.h>

namespace limiter_test
{

TEST (SimpleLimiterTest, aFreshLimiterPassesAQuietSignalAtUnity)
{
    SimpleLimiter lim;
    // 0.1 stays below the default threshold of about 0.501, so the gain must be 1 from the very
    // first sample.
    auto b = test::constantBuffer (2, 20000, 0.1f); // -20 dB against -6 dB
    lim.process (b);
    for (int i : { 0, 1, 50, 10000, 19999 })
        EXPECT_FLOAT_EQ (b.getSample (0, i), 0.1f) << i;
    EXPECT_FLOAT_EQ (lim.currentGain.load(), 1.0f);
}

TEST (SimpleLimiterTest, aFullScaleStepFallsLinearlyOverTheAttackAndHoldsItsPeak)
{
    SimpleLimiter lim;
    lim.setThreshold (-6.0f);
    lim.setAttack (480.0f); // 10 ms at 48 kHz
    // The hold follows from the attack: half of 480 samples.
    EXPECT_EQ (lim.holdLength.load(), 240);

    // Silence first, so that the step is a true fall from unity. In the reference below, a loud
    // very first sample takes its gain at once without a ramp.
    auto quiet = test::constantBuffer (2, 1000, 0.0f);
    lim.process (quiet);
    auto step = test::constantBuffer (2, 2000, 1.0f);
    lim.process (step);
    const float floorGain = std::pow (10.0f, -6.0f / 20.0f);
    // The gain falls from 1 to 0.5012 in 480 equal steps of about 0.00104. Sample 239 is the 240th
    // step, halfway down at 0.7506, and sample 479 lands on the threshold.
    EXPECT_NEAR (step.getSample (0, 239), 0.75f, 0.002f);
    EXPECT_NEAR (step.getSample (1, 479), floorGain, 1e-4f);
    EXPECT_NEAR (step.getSample (0, 1999), floorGain, 1e-4f);
    for (int i = 1; i < 480; ++i) // a straight line
        ASSERT_NEAR (step.getSample (0, i) - step.getSample (0, i - 1), (floorGain - 1.0f) / 480.0f, 1e-5f) << i;

    // One full-scale sample, then a quiet tone: the peak is held for 240 samples, so the gain
    // goes on falling until then and only recovers after it.
    SimpleLimiter held;
    held.setThreshold (-6.0f);
    held.setAttack (480.0f);
    auto lead = test::constantBuffer (1, 100, 0.0f);
    held.process (lead);
    auto probe = test::constantBuffer (1, 1000, 0.01f);
    probe.setSample (0, 0, 1.0f);
    held.process (probe);
    // Dividing by the constant input recovers the gain. This does not hold for sample 0, which
    // carries the full-scale peak.
    auto gainAt = [&] (int i) { return probe.getSample (0, i) / 0.01f; };
    // Sample 239 is the last one under the held peak; at 240 the hold runs out and the release
    // begins. The fall therefore stops halfway, at about 0.75, and never reaches the threshold.
    EXPECT_LT (gainAt (239), gainAt (238));
    EXPECT_GT (gainAt (241), gainAt (240));
    EXPECT_NEAR (gainAt (239), 0.75f, 0.002f);
}

namespace
{
    /** The limiter one sample at a time: held peak with its count, linear attack and release
        ramps towards threshold / peak. */
    struct ReferenceLimiter
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int remaining = 0, length = 0;
        // Starting in the attack state with a length of 0 makes the first sample special: a quiet
        // one switches to release and stays at unity, while a loud one jumps straight to its gain.
        bool attacking = true;
        // The held level starts at the detection floor, so any audible first sample replaces it.
        float held = 1.0e-5f, gain = 1.0f;
        int count = 0;

        void process (juce::AudioBuffer<float>& b, float thresholdDb, int attack, int release, int hold)
        {
            const float t = std::pow (10.0f, thresholdDb / 20.0f);
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const float a = 0.5f * std::abs (b.getSample (1, i)) + 0.5f * std::abs (b.getSample (0, i));
                // The floor of 0.00001, or -100 dB, keeps the held level above zero.
                const float level = a > 1.0e-5f ? a : 1.0e-5f;
                // The count rises only when the level is not louder, so a new peak restarts the
                // hold but an equal one does not. Holds of 0 and 1 both let the held level follow
                // each sample; with 50, the fiftieth sample that is not louder replaces it.
                if (level > held || ++count >= hold)
                {
                    held = level;
                    count = 0;
                }
                // Gain that brings the held peak down to the threshold: a peak of 1 at -6 dB gives
                // 0.501. At or below the threshold the goal is unity.
                float e = held > t ? t / held : 1.0f;
                // A peak 100000 times the threshold or more mutes the signal completely.
                if (held > t && e <= 1.0e-5f)
                    e = 0.0f;
                // On a change of direction the ramp is rebased on the gain reached so far. Without
                // this the new ramp would start from an old value and the gain would jump.
                if (e < gain && ! attacking)
                {
                    attacking = true;
                    current = target = gain;
                    step = 0.0f;
                    remaining = 0;
                    length = attack;
                }
                else if (e >= gain && attacking)
                {
                    attacking = false;
                    current = target = gain;
                    step = 0.0f;
                    remaining = 0;
                    length = release;
                }
                // Each new goal starts a full-length ramp from the current value, even in the
                // middle of another. From 1 to 0.5 over 100 samples the step is -0.005.
                if (! juce::approximatelyEqual (e, target))
                {
                    target = e;
                    if (length > 0)
                    {
                        remaining = length;
                        step = (e - current) / (float) length;
                    }
                    else
                    {
                        current = e;
                        remaining = 0;
                    }
                }
                if (remaining <= 0)
                    gain = target;
                else
                    gain = current = (--remaining == 0) ? target : current + step;
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, i, b.getSample (ch, i) * gain);
            }
        }
    };
}

TEST (SimpleLimiterTest, quietBlocksKeepTheHeldPeakAsEverySampleWould)
{
    // Quiet stretches (which the limiter passes without a gain per sample) between loud ones,
    // the threshold lowered under a held quiet peak, and holds of 0, 1 and 50 samples, in
    // blocks that do and do not line up with the stretches.
    for (int hold : { 0, 1, 50 })
        for (int block : { 512, 511, 64 })
        {
            SimpleLimiter lim;
            lim.setAttack (100.0f);
            lim.setRelease (2000.0f);
            // Written after the attack, which would otherwise leave the hold at 50.
            lim.holdLength = hold;
            ReferenceLimiter ref;
            juce::Random r (hold + block);
            for (int start = 0, n = 0; start < 40000; start += block, ++n)
            {
                // Loudness is chosen per block from its start: blocks starting at 12000 to 17999
                // and 30000 to 35999 are loud, reaching 1, and the rest stay within 0.05.
                const bool loud = (start / 6000) % 3 == 2;
                // At -30 dB the threshold is about 0.032, so from sample 20000 even the quiet
                // noise can exceed it and be limited.
                const float thresholdDb = start < 20000 ? -6.0f : -30.0f;
                juce::AudioBuffer<float> b (2, block);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        b.setSample (ch, i, (r.nextFloat() - 0.5f) * (loud ? 2.0f : 0.1f));
                // Copied before processing, because both limiters work in place and must receive
                // the same input.
                auto expected = b;
                lim.setThreshold (thresholdDb);
                lim.process (b);
                ref.process (expected, thresholdDb, 100, 2000, hold);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        ASSERT_EQ (b.getSample (ch, i), expected.getSample (ch, i))
                            << "hold " << hold << " block " << block << " at " << start + i;
                // The published gain must be that of the block's last sample, also when the block
                // was passed through unchanged.
                ASSERT_EQ (lim.currentGain.load(), ref.gain) << n;
            }
        }
}

TEST (SimpleLimiterTest, channelsOffSwitchAndState)
{
    // A mono buffer is limited by its one channel alone.
    SimpleLimiter mono;
    mono.setAttack (10.0f);
    auto m = test::constantBuffer (1, 2000, 1.0f);
    mono.process (m);
    EXPECT_NEAR (m.getSample (0, 1999), 0.501f, 0.001f);

    // Stereo detects the mean of both levels: 0 dB on one side and silence on the other is -6 dB.
    SimpleLimiter stereo;
    auto s = test::constantBuffer (2, 2000, 0.0f);
    juce::FloatVectorOperations::fill (s.getWritePointer (0), 1.0f, 2000);
    stereo.process (s);
    // The mean of 1 and 0 is 0.5, just under the threshold of 0.5012, so the loud side passes at
    // unity. Detection by the louder channel would have halved it.
    EXPECT_FLOAT_EQ (s.getSample (0, 1999), 1.0f);

    SimpleLimiter off;
    off.useLimiter = false;
    auto loud = test::constantBuffer (2, 500, 1.0f);
    off.process (loud);
    EXPECT_EQ (loud.getSample (0, 499), 1.0f);
    EXPECT_EQ (off.currentGain.load(), 1.0f);

    // Still empty when it is first loaded, which tests the defaults; the same tree is filled
    // further down.
    juce::ValueTree t ("x");
    SimpleLimiter fromNothing;
    // Set away from the defaults first, so the checks show that loading restores them and not that
    // they were never changed.
    fromNothing.useLimiter = false;
    fromNothing.setAttack (10.0f);
    fromNothing.loadState (t);
    EXPECT_TRUE (fromNothing.useLimiter.load());
    EXPECT_FLOAT_EQ (fromNothing.thresholdDb.load(), -6.0f);
    EXPECT_FLOAT_EQ (fromNothing.attackSamples.load(), 250.0f);
    EXPECT_FLOAT_EQ (fromNothing.releaseSamples.load(), 10000.0f);
    // The hold of 5 comes from the attack of 10 set above, although the attack is now 250.
    EXPECT_EQ (fromNothing.holdLength.load(), 5); // loading leaves the hold alone

    SimpleLimiter a;
    a.useLimiter = false;
    a.setThreshold (-9.0f);
    a.setAttack (300.0f);
    a.setRelease (700.0f);
    a.saveState (t);
    EXPECT_TRUE (t.hasProperty ("useLimiter") && t.hasProperty ("limThreshold") && t.hasProperty ("limAtt") && t.hasProperty ("limRel"));
    SimpleLimiter b;
    b.loadState (t);
    EXPECT_FALSE (b.useLimiter.load());
    EXPECT_FLOAT_EQ (b.thresholdDb.load(), -9.0f);
    EXPECT_FLOAT_EQ (b.attackSamples.load(), 300.0f);
    EXPECT_FLOAT_EQ (b.releaseSamples.load(), 700.0f);
}

class LimiterProcessorTest : public test::DataRootsTest {};

TEST_F (LimiterProcessorTest, parametersSetTheLimiterAndTheGainsWrapIt)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (16));
    auto* p = dynamic_cast<LimiterProcessor*> (made.get());
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "Limiter");
    const char* names[] = { "PreGain", "Threshold", "Attack", "Release", "PostGain" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (p->getParam (i)->getParamName(), names[i]);
    EXPECT_FLOAT_EQ (p->threshold->getRealValue(), 0.0f);
    EXPECT_NEAR (p->attack->getRealValue(), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ (p->release->getRealValue(), 50.0f);
    EXPECT_FLOAT_EQ (p->postGain->getCurrentRangeEnd(), 24.0f);

    p->prepare (48000.0, 512);
    p->attack->setRealValue (10.0f);
    p->threshold->setRealValue (-6.0f);
    p->preGain->setRealValue (6.0f);   // a -6 dB tone reaches the limiter at 0 dB
    p->postGain->setRealValue (-6.0f);
    juce::MidiBuffer midi;
    // Twenty blocks are 10240 samples, well past the attack of 480, and the level is checked only
    // in the last one, once the gains have settled.
    for (int block = 0; block < 20; ++block)
    {
        auto b = test::constantBuffer (2, 512, 0.5f);
        p->process (b, midi);
        if (block == 19)
            EXPECT_NEAR (b.getSample (0, 511), 0.501187f * 0.501187f, 1e-3f);
    }
    // Milliseconds become samples at 48 kHz: 10 ms is 480, and the default release of 50 ms is
    // 2400. The hold is again half the attack.
    EXPECT_NEAR (p->limiter.attackSamples.load(), 480.0f, 0.01f);
    EXPECT_EQ (p->limiter.holdLength.load(), 240);
    EXPECT_FLOAT_EQ (p->limiter.releaseSamples.load(), 2400.0f);

    juce::ValueTree extra ("extra");
    p->limiter.useLimiter = false;
    p->saveExtraState (extra);
    LimiterProcessor q;
    q.loadExtraState (extra);
    EXPECT_FALSE (q.limiter.useLimiter.load());
}

} // namespace limiter_test
