/*
 * Checks the compressor from its static gain curve outwards: first the curve with its fast and
 * block-wise forms, then detector timing, look-ahead, gains, mid/side, side-chain, display queues,
 * saved state and use in an effects chain. Tests set parameters in real units, feed sines, steps,
 * constants or impulses and compare the output with values worked out by hand. The fixture holds
 * the shared sample rate and play state, and settle runs the post-gain fade-in out before a
 * measurement it would distort.
 */
#include "effects/dynamics_eq/CompressorProcessor.h"
#include "core/Decibels.h"
#include "core/InternalPluginFactory.h"
#include "support/TestEnvironment.h"
#include "SignalTestKit.h"
#include "engine/ChainTestKit.h"
#include <gtest/gtest.h>
#include <thread>

namespace compressor_test
{

namespace
{
    using CP = CompressorProcessor;

    void setParam (CP& c, CP::ParamIndex i, float v) { c.getParamAt (i)->setRealValue (v); }

    /** A compressor at 48 kHz with the given settings, its post-gain fade-in done. */
    std::unique_ptr<CP> makeCompressor (std::initializer_list<std::pair<CP::ParamIndex, float>> settings, int mode = 0)
    {
        auto c = std::make_unique<CP>();
        for (auto& s : settings)
            setParam (*c, s.first, s.second);
        c->setMode (mode);
        c->prepareToPlay (test::signalRate, test::signalBlock);
        return c;
    }

    /** Runs 0.3 s of a constant so the 0.2 s post-gain fade-in is over. */
    void settle (CP& c, float level = 0.0f)
    {
        // 14400 samples are 0.3 s at 48 kHz and about 0.33 s at 44.1 kHz, past the fade-in at both
        // rates used here. The level also decides where the detector envelope stands afterwards:
        // the attack test passes 0.01 to start from -40 dB.
        test::runSignal (c, [=] (int, int) { return level; }, 14400);
    }
}

class CompressorTest : public test::DataRootsTest
{
protected:
    test::ScopedSharedRate rate { test::signalRate };
};

TEST_F (CompressorTest, gainComputerKneeAndHardRowsPerMode)
{
    // L is the input level in dB, T the threshold, R the share of the distance to the threshold
    // that is applied, and knee the half-width in dB. d is the expected reduction: positive lowers
    // the gain, negative raises it.
    struct Row { int mode; float T, R, knee, L, d; };
    // With K = 12, w = (L - T + K) / 2K runs from 0 to 1 across the knee: L = -12 gives w = 1/2
    // and 1/4 * 12 * 0.5 = 1.5, and L = 0 gives w = 1 and 6, the same as the straight part. In the
    // hard rows 10 dB of distance is worth 5 dB: mode 0 reduces above the threshold, 1 boosts
    // below it, 2 reduces below it, 3 boosts above it, and 7 gives 0.
    const Row rows[] = {
        // Soft knee of half-width 12 dB: the Bezier meets the straight parts at its ends.
        { 0, -12.0f, 0.5f, 12.0f, -12.0f, 1.5f },
        { 0, -12.0f, 0.5f, 12.0f, -24.0f, 0.0f },
        { 0, -12.0f, 0.5f, 12.0f,   0.0f, 6.0f },
        { 0, -12.0f, 0.5f, 12.0f, -18.0f, 0.375f },  // w = 1/4: w^2 * K * R
        // Hard knee, each mode on both sides of the threshold.
        { 0, -20.0f, 0.5f, 0.0f, -10.0f,  5.0f }, { 0, -20.0f, 0.5f, 0.0f, -30.0f,  0.0f },
        { 1, -20.0f, 0.5f, 0.0f, -30.0f, -5.0f }, { 1, -20.0f, 0.5f, 0.0f, -10.0f,  0.0f },
        { 2, -20.0f, 0.5f, 0.0f, -30.0f,  5.0f }, { 2, -20.0f, 0.5f, 0.0f, -10.0f,  0.0f },
        { 3, -20.0f, 0.5f, 0.0f, -10.0f, -5.0f }, { 3, -20.0f, 0.5f, 0.0f, -30.0f,  0.0f },
        { 7, -20.0f, 0.5f, 0.0f, -10.0f,  0.0f },
    };
    for (auto& r : rows)
        EXPECT_NEAR (CP::gainReductionDb (r.L, r.T, r.R, r.knee, r.mode), r.d, 1e-4f)
            << "mode " << r.mode << " L " << r.L << " knee " << r.knee;

    // Through the parameters: Knee 0.5 is a half-width of 12 dB; silence reads as -100 dB.
    CP c;
    setParam (c, CP::thresholdIndex, -12.0f);
    setParam (c, CP::ratioIndex, 0.5f);
    setParam (c, CP::kneeIndex, 0.5f);
    EXPECT_NEAR (c.computeGainReduction (std::pow (10.0f, -12.0f / 20.0f)), 1.5f, 1e-3f);
    EXPECT_NEAR (c.computeGainReduction (1.0f), 6.0f, 1e-4f);
    c.setMode (2);
    // Mode 2 reduces below the threshold, so silence must still give a finite result: the -100 dB
    // floor is 88 dB under it, and half of that is 44 dB. The knee does not enter, since its lower
    // end is at -24 dB.
    EXPECT_NEAR (c.computeGainReduction (0.0f), (-12.0f + 100.0f) * 0.5f, 1e-3f);
}

TEST_F (CompressorTest, detectorGainFollowsTheCurveAtEveryLevel)
{
    // The detector's fast gain against the curve through the library's log10 and pow,
    // for every mode and knee, over levels from -120 dB to +12 dB in steps of 0.01 dB.
    struct Setting { int mode; float T, R, knee; };
    const Setting settings[] = { { 0, -20.0f, 0.75f, 0.0f }, { 0, -12.0f, 0.5f, 12.0f }, { 0, -60.0f, 1.0f, 24.0f },
                                 { 1, -30.0f, 0.5f, 6.0f },  { 2, -40.0f, 1.0f, 0.0f },  { 3, 0.0f, 0.1f, 12.0f },
                                 { 7, -20.0f, 0.5f, 0.0f } };
    for (const auto& s : settings)
    {
        float worstDb = 0.0f;
        for (int k = 0; k <= 13200; ++k)
        {
            const float x = std::pow (10.0f, (-120.0f + 0.01f * (float) k) / 20.0f);
            const float d = CP::gainReductionDb (gainToDb (x), s.T, s.R, s.knee, s.mode);
            const float exact = d == 0.0f ? 1.0f : dbToGain (-d);
            const float fast = CP::detectorGain (x, s.T, s.R, s.knee, s.mode);
            // Down to a gain of 1e-5, which is -100 dB, the two gains are compared as a difference
            // in dB. Below that a tiny absolute error would be a large one in dB, so the fast gain
            // only has to stay at or under the same limit.
            if (exact > 1.0e-5f)
                worstDb = std::max (worstDb, std::abs (gainToDb (fast) - gainToDb (exact)));
            else
                EXPECT_LE (fast, 1.0e-5f) << "mode " << s.mode << " level " << x;
        }
        EXPECT_LT (worstDb, 1.0e-4f) << "mode " << s.mode << " knee " << s.knee;
    }
    EXPECT_EQ (CP::detectorGain (0.0f, -20.0f, 0.5f, 0.0f, 0), 1.0f) << "silence is below the threshold";
    EXPECT_EQ (CP::detectorGain (0.0f, 0.0f, 1.0f, 0.0f, 2), 0.0f) << "100 dB of expansion: silence";
}

TEST_F (CompressorTest, blockGainsAreExactlyThoseOfEachEnvelope)
{
    // Envelopes from silence and the denormal range to +12 dB, an odd count so the last few
    // go through the one-at-a-time path, for every mode and a hard and a soft knee.
    std::vector<float> env { 0.0f, 1.0e-40f, 1.0e-30f };
    // Steps of 0.07 dB give 1886 levels, 1889 with the three above. That is 472 groups of four and
    // one left over, and the assertion below guards this remainder if the list is changed.
    for (int k = 0; k <= 13200; k += 7)
        env.push_back (std::pow (10.0f, (-120.0f + 0.01f * (float) k) / 20.0f));
    ASSERT_NE (env.size() % 4, 0u);
    std::vector<float> g (env.size());
    for (int mode : { 0, 1, 2, 3, 7 })
        for (float knee : { 0.0f, 12.0f })
        {
            CP::detectorGains (env.data(), g.data(), (int) env.size(), -24.0f, 0.6f, knee, mode);
            for (size_t i = 0; i < env.size(); ++i)
                ASSERT_EQ (g[i], CP::detectorGain (env[i], -24.0f, 0.6f, knee, mode))
                    << "mode " << mode << " knee " << knee << " envelope " << env[i];
        }
}

TEST_F (CompressorTest, staticCurveOfSinesMatchesTheGainComputer)
{
    // Peak detection with a slow release holds the envelope on the sine's peak.
    auto c = makeCompressor ({ { CP::thresholdIndex, -24.0f }, { CP::ratioIndex, 0.5f }, { CP::kneeIndex, 0.5f },
                               { CP::usePeakIndex, 1.0f }, { CP::attackIndex, 1.0f }, { CP::releaseIndex, 2000.0f } });
    settle (*c);
    // One compressor takes the levels from quiet to loud. With a 2000 ms release, a falling order
    // would leave the envelope near the previous, louder peak, since each run lasts only 0.5 s.
    for (int dB = -48; dB <= 0; dB += 6)
    {
        const float a = std::pow (10.0f, (float) dB / 20.0f);
        auto s = test::sine (1000.0, a);
        const int n = 24000, from = 19200;
        auto out = test::runSignal (*c, s, n);
        std::vector<float> in ((size_t) n);
        for (int i = 0; i < n; ++i)
            in[(size_t) i] = s (i, 0);
        const double got = test::toDb (test::rms (out[0], from, n) / test::rms (in, from, n));
        // The measured change in dB must be the negative of the curve's reduction at the sine's
        // peak. At 0 dB that is (0 + 24) * 0.5 = 12 dB off, at -24 dB the knee's 1.5 dB, and at
        // -48 dB nothing.
        EXPECT_NEAR (got, -c->computeGainReduction (a), 0.1) << dB << " dB";
        EXPECT_NEAR (test::rms (out[1], from, n), test::rms (out[0], from, n), 1e-6) << dB;
    }
}

TEST_F (CompressorTest, envelopeReachesTwoThirdsAfterTheAttackAndReleaseTimes)
{
    // Ratio 1 above -60 dB: output = x * 0.001 / envelope, so the output gives the envelope back.
    struct Case { float attackMs, releaseMs; };
    for (auto tc : { Case { 10.0f, 20.0f }, Case { 2.0f, 50.0f } })
    {
        auto c = makeCompressor ({ { CP::thresholdIndex, -60.0f }, { CP::ratioIndex, 1.0f }, { CP::kneeIndex, 0.0f },
                                   { CP::usePeakIndex, 1.0f }, { CP::attackIndex, tc.attackMs },
                                   { CP::releaseIndex, tc.releaseMs } });
        settle (*c, 0.01f);
        const int stepAt = 100, downAt = 20000, n = 48000;
        auto x = [=] (int i, int) { return i >= stepAt && i < downAt ? 1.0f : 0.01f; };
        auto out = test::runSignal (*c, x, n);
        // Undoes the gain 0.001 / envelope. This holds only while the envelope is above the
        // threshold of 0.001, and with no look-ahead to shift the output against x.
        auto envelopeAt = [&] (int i) { return 0.001 * x (i, 0) / out[0][(size_t) i]; };

        // After one time constant an exponential has covered 1 - 1/e, about 0.632, of its way.
        // Between 0.01 and 1 that puts the target at 0.636 on the way up and, further down, at
        // 0.374 on the way back.
        const double riseTarget = 0.01 + 0.632 * 0.99;
        int rise = stepAt;
        while (rise < downAt && envelopeAt (rise) < riseTarget)
            ++rise;
        EXPECT_NEAR (rise - stepAt + 1, tc.attackMs * 48.0f, 2.0f) << tc.attackMs;

        // The peak meter holds the last high sample for its window (4 samples at 48 kHz).
        const double fallTarget = 1.0 - 0.632 * 0.99;
        int fall = downAt;
        while (fall < n && envelopeAt (fall) > fallTarget)
            ++fall;
        // With a window of 4 the last loud sample still counts for 3 more, so those are taken off
        // before the release is compared with 960 samples for 20 ms or 2400 for 50 ms.
        EXPECT_NEAR (fall - downAt + 1 - 3, tc.releaseMs * 48.0f, 2.0f) << tc.releaseMs;
    }
}

TEST_F (CompressorTest, lookaheadDelaysTheAudioAndIsReportedAsLatency)
{
    // The nested rate replaces the fixture's 48 kHz for this test, and prepareToPlay gets the same
    // figure. At 44.1 kHz a 10 ms look-ahead is exactly 441 samples.
    test::ScopedSharedRate r44 (44100.0);
    CP c;
    setParam (c, CP::thresholdIndex, 0.0f);
    c.prepareToPlay (44100.0, 512);
    EXPECT_EQ (c.getLatencySamples(), 0);
    settle (c);

    // No delay without look-ahead.
    auto impulse = [] (int i, int) { return i == 1000 ? 0.25f : 0.0f; };
    auto out = test::runSignal (c, impulse, 4096);
    EXPECT_NEAR (out[0][1000], 0.25f, 1e-5f);

    setParam (c, CP::lookaheadIndex, 10.0f);
    EXPECT_TRUE (test::pumpUntil ([&] { return c.getLatencySamples() == 441; }));
    test::runSignal (c, [] (int, int) { return 0.0f; }, 4096); // the ring's old contents out
    out = test::runSignal (c, impulse, 4096);
    for (int ch = 0; ch < 2; ++ch)
    {
        // The impulse sent at 1000 comes out at 1000 + 441 with its level kept, as 0.25 is just
        // over 12 dB under the threshold and so outside the knee. The old position must be empty,
        // or undelayed audio would be leaking through.
        EXPECT_NEAR (out[(size_t) ch][1441], 0.25f, 1e-5f);
        EXPECT_NEAR (out[(size_t) ch][1000], 0.0f, 1e-6f);
    }

    setParam (c, CP::lookaheadIndex, 0.0f);
    EXPECT_TRUE (test::pumpUntil ([&] { return c.getLatencySamples() == 0; }));
}

// The latency upkeep sleeps while nothing changes; a look-ahead that host automation sets from
// its own thread, which tells no listener, wakes it and is reported.
TEST_F (CompressorTest, theLatencyUpkeepSleepsUntilAutomationChangesTheLookahead)
{
    test::ScopedSharedRate r44 (44100.0);
    CP c;
    c.prepareToPlay (44100.0, 512);
    // Starts from the sleeping state, so the later change of latency shows a wake-up and not a
    // pass that was already running.
    ASSERT_TRUE (test::pumpUntil ([&] { return c.isUpkeepAsleep(); }));
    auto* lookahead = c.getParamAt (CP::lookaheadIndex);
    std::thread ([lookahead] { lookahead->setValue (lookahead->convertTo0to1 (10.0f)); }).join();
    EXPECT_TRUE (test::pumpUntil ([&] { return c.getLatencySamples() == 441; }));
    EXPECT_TRUE (test::pumpUntil ([&] { return c.isUpkeepAsleep(); }));
}

TEST_F (CompressorTest, preGainAppliesOnceAndPostGainOnce)
{
    struct Case { float pre, post, expectDb; };
    for (auto tc : { Case { 6.0f, 0.0f, 6.0f }, Case { 0.0f, -6.0f, -6.0f }, Case { 6.0f, 3.0f, 9.0f } })
    {
        auto c = makeCompressor ({ { CP::thresholdIndex, 0.0f }, { CP::preGainIndex, tc.pre }, { CP::postGainIndex, tc.post } });
        // At 0.03, about -30 dB, even 6 dB of pre-gain leaves the sine well below the knee, which
        // starts at -12 dB, so only the two gain controls act. A pre-gain applied twice would read
        // 12 dB in the first case.
        const double got = test::sineGainDb (*c, 440.0, 24000, 9600, 0.03f);
        EXPECT_NEAR (got, tc.expectDb, 0.05) << tc.pre << " / " << tc.post;
    }
}

TEST_F (CompressorTest, autoMakeupRestoresTheLevelOfACompressedSine)
{
    auto c = makeCompressor ({ { CP::thresholdIndex, -30.0f }, { CP::ratioIndex, 0.5f }, { CP::kneeIndex, 0.0f },
                               { CP::attackIndex, 5.0f }, { CP::releaseIndex, 100.0f } });
    // Without make-up the sine loses about 10 dB.
    EXPECT_LT (test::sineGainDb (*c, 500.0, 24000, 9600, 0.3f), -8.0);
    setParam (*c, CP::autoMakeupIndex, 1.0f);
    EXPECT_NEAR (test::sineGainDb (*c, 500.0, 96000, 9600, 0.3f), 0.0, 0.5);
}

TEST_F (CompressorTest, midSideAndStereoLinkPassUnchangedWithoutReduction)
{
    auto left = test::sine (300.0, 0.05f);
    auto right = test::sine (1700.0, 0.02f);
    auto stereo = [&] (int i, int ch) { return ch == 0 ? left (i, 0) : right (i, 0); };
    for (bool ms : { true, false })
    {
        auto c = makeCompressor ({ { CP::thresholdIndex, 0.0f }, { CP::lookaheadIndex, 2.0f }, { CP::stereoLinkIndex, 40.0f } });
        c->useMidSideMode = ms;
        settle (*c);
        auto out = test::runSignal (*c, stereo, 4800);
        // A look-ahead of 2 ms is 96 samples at 48 kHz, so output i is input i - 96. Starting at
        // 200 keeps that index inside the signal, and steps of 37 land on changing phases.
        for (int i = 200; i < 4800; i += 37)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_NEAR (out[(size_t) ch][(size_t) i], stereo (i - 96, ch), 1e-5f) << ms << " " << i;
    }
}

TEST_F (CompressorTest, midSideCompressesOnlyTheComponentItIsToldTo)
{
    // Loud mid (identical channels), quiet side: the mid detector reduces the mid only.
    auto c = makeCompressor ({ { CP::thresholdIndex, -40.0f }, { CP::ratioIndex, 1.0f }, { CP::kneeIndex, 0.0f } });
    c->useMidSideMode = true;
    c->midCompBy = 0;
    c->sideCompBy = 2;
    settle (*c);
    auto mid = test::sine (200.0, 0.5f);
    auto side = test::sine (3000.0, 0.001f);
    // The side enters the left channel negated and the right one as it is. Half of right minus
    // left then returns the side and half of the sum the mid, which is how the loop below takes
    // the output apart.
    auto x = [&] (int i, int ch) { return mid (i, 0) + (ch == 0 ? -side (i, 0) : side (i, 0)); };
    auto out = test::runSignal (*c, x, 24000);
    std::vector<float> s ((size_t) 24000), m ((size_t) 24000);
    for (int i = 0; i < 24000; ++i)
    {
        s[(size_t) i] = 0.5f * (out[1][(size_t) i] - out[0][(size_t) i]);
        m[(size_t) i] = 0.5f * (out[1][(size_t) i] + out[0][(size_t) i]);
    }
    // An untouched side of amplitude 0.001 has an RMS of about 0.00071. The mid peaks at -6 dB,
    // some 34 dB over the threshold, and must lose at least 20 dB; the same loss on the side would
    // fail this first check.
    EXPECT_NEAR (test::rms (s, 12000, 24000), 0.001 / std::sqrt (2.0), 0.0001);
    EXPECT_LT (test::rms (m, 12000, 24000), 0.5 / std::sqrt (2.0) * 0.1);
}

TEST_F (CompressorTest, sidechainDrivesTheDetectorOnlyWhenOnAndPresent)
{
    auto quiet = test::sine (1000.0, 0.01f);
    auto loud = test::sine (100.0, 0.8f);
    // Channels 0 and 1 carry the quiet sine at -40 dB, 2 and 3 the loud one at about -2 dB. Only
    // the loud one passes the -30 dB threshold, so a reduction shows which pair the detector
    // heard. With the side-chain on but only two channels present, the quiet input must come
    // through unreduced.
    auto four = [&] (int i, int ch) { return ch < 2 ? quiet (i, 0) : loud (i, 0); };
    struct Case { bool sidechainOn; int channels; bool reduced; };
    for (auto tc : { Case { true, 4, true }, Case { false, 4, false }, Case { true, 2, false } })
    {
        auto c = makeCompressor ({ { CP::thresholdIndex, -30.0f }, { CP::ratioIndex, 1.0f }, { CP::kneeIndex, 0.0f },
                                   { CP::sidechainIndex, tc.sidechainOn ? 1.0f : 0.0f } });
        settle (*c);
        auto out = test::runSignal (*c, four, 24000, tc.channels);
        const double level = test::rms (out[0], 12000, 24000) / (0.01 / std::sqrt (2.0));
        if (tc.reduced)
            EXPECT_LT (level, 0.1) << tc.channels;
        else
            EXPECT_NEAR (level, 1.0, 0.01) << tc.sidechainOn << " " << tc.channels;
    }
}

TEST_F (CompressorTest, hostSidechainChannelsReachTheDetectorThroughTheBlockPath)
{
    auto c = makeCompressor ({ { CP::thresholdIndex, -30.0f }, { CP::ratioIndex, 1.0f }, { CP::kneeIndex, 0.0f },
                               { CP::sidechainIndex, 1.0f } });
    juce::SharedResourcePointer<MySharedData> shared;
    c->setPlayHead (&shared->playHead);
    juce::AudioBuffer<float> b (4, test::signalBlock);
    juce::MidiBuffer midi;
    double last = 1.0;
    for (int block = 0; block < 60; ++block)
    {
        for (int i = 0; i < test::signalBlock; ++i)
        {
            // The buffer is refilled for every block because processBlock writes its output into
            // it; otherwise the gain would be applied again to an already reduced signal.
            b.setSample (0, i, 0.01f);
            b.setSample (1, i, 0.01f);
            b.setSample (2, i, 0.8f);
            b.setSample (3, i, 0.8f);
        }
        c->processBlock (b, midi);
        last = b.getSample (0, test::signalBlock - 1);
    }
    EXPECT_LT (last, 0.01 * 0.1);
}

TEST_F (CompressorTest, historyAndGainQueuesFillOnlyWhileThePlayHeadRuns)
{
    auto c = makeCompressor ({ { CP::thresholdIndex, -30.0f } });
    auto s = test::sine (440.0, 0.5f);
    test::runSignal (*c, s, 9600);
    EXPECT_EQ (c->getGainQueue().getNumReady(), 0);
    EXPECT_EQ (c->getInputHistoryQueue().getNumReady(), 0);
    EXPECT_EQ (c->getOutputHistoryQueue().getNumReady(), 0);
    EXPECT_GT (c->getEnvelopeQueue().getNumReady(), 0);
    EXPECT_GT (c->getOperatingPointQueue().getNumReady(), 0);

    rate.setPlaying (true);
    test::runSignal (*c, s, 9600); // 0.2 s: 20 points per queue at 100 per second
    EXPECT_NEAR (c->getGainQueue().getNumReady(), 20, 1);
    EXPECT_NEAR (c->getInputHistoryQueue().getNumReady(), 20, 1);
    std::vector<float> g (64), in (64), outH (64);
    const int ng = c->getGainQueue().read (g.data(), 64);
    c->getInputHistoryQueue().read (in.data(), 64);
    const int no = c->getOutputHistoryQueue().read (outH.data(), 64);
    // 0.5 peak = -9 dB RMS in; the output is lower and the held gain is a reduction.
    EXPECT_NEAR (in[10], -9.03f, 0.3f);
    EXPECT_LT (outH[(size_t) no - 1], in[10] - 5.0f);
    EXPECT_LT (g[(size_t) ng - 1], -5.0f);
}

TEST_F (CompressorTest, theHistoryZoomSetsTheHistoryRateAndLeavesTheTrailAlone)
{
    auto c = makeCompressor ({ { CP::thresholdIndex, -30.0f } });
    EXPECT_FLOAT_EQ (c->getHistoryZoom(), 100.0f);
    struct Clamp { float asked, kept; };
    for (auto k : { Clamp { 5.0f, 20.0f }, Clamp { 20.0f, 20.0f }, Clamp { 2000.0f, 2000.0f }, Clamp { 9000.0f, 2000.0f } })
    {
        c->setHistoryZoom (k.asked);
        EXPECT_FLOAT_EQ (c->getHistoryZoom(), k.kept) << k.asked;
    }

    rate.setPlaying (true);
    auto s = test::sine (440.0, 0.5f);
    struct Row { float zoom; int points; };
    for (auto r : { Row { 400.0f, 80 }, Row { 20.0f, 4 }, Row { 2000.0f, 400 } }) // in 0.2 s
    {
        c->setHistoryZoom (r.zoom);
        test::runSignal (*c, s, 4800); // settle on the new period
        // The counts below must start from empty queues. Reading is repeated because one read
        // takes at most 256 values and the previous row can leave more, such as 480 trail points.
        for (auto* q : { &c->getGainQueue(), &c->getInputHistoryQueue(), &c->getOutputHistoryQueue(),
                         &c->getEnvelopeQueue(), &c->getOperatingPointQueue() })
            while (q->getNumReady() > 0)
            {
                float sink[256];
                q->read (sink, 256);
            }
        test::runSignal (*c, s, 9600);
        EXPECT_NEAR (c->getGainQueue().getNumReady(), r.points, 1) << r.zoom;
        EXPECT_NEAR (c->getInputHistoryQueue().getNumReady(), r.points, 1) << r.zoom;
        EXPECT_NEAR (c->getOutputHistoryQueue().getNumReady(), r.points, 1) << r.zoom;
        EXPECT_NEAR (c->getEnvelopeQueue().getNumReady(), 9600 / 20, 1) << "trail every 20 samples at zoom " << r.zoom;
        EXPECT_NEAR (c->getOperatingPointQueue().getNumReady(), 9600 / 20, 1);
    }

    // The slowest history still measures the level of a whole period.
    std::vector<float> in (64);
    c->setHistoryZoom (20.0f);
    test::runSignal (*c, s, 9600);
    const int n = c->getInputHistoryQueue().read (in.data(), 64);
    ASSERT_GT (n, 0);
    EXPECT_NEAR (in[(size_t) n - 1], -9.03f, 0.3f);
}

TEST_F (CompressorTest, parametersStateAndFactory)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (40));
    auto* c = dynamic_cast<CP*> (made.get());
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getName(), "Compressor");
    EXPECT_EQ (c->getNumParams(), (int) CP::numParams);

    struct Row { int index; const char* id; float start, end, value; const char* units; };
    const Row rows[] = {
        { CP::preGainIndex, "PreGain", 0.0f, 20.0f, 0.0f, "dB" },
        { CP::thresholdIndex, "Threshold", -60.0f, 0.0f, -15.0f, "dB" },
        { CP::ratioIndex, "Ratio", 0.1f, 1.0f, 0.5f, "" },
        { CP::attackIndex, "Attack", 0.01f, 400.0f, 1.0f, "ms" },
        { CP::releaseIndex, "Release", 0.1f, 5000.0f, 50.0f, "ms" },
        { CP::kneeIndex, "Knee", 0.0f, 1.0f, 0.5f, "" },
        { CP::lookaheadIndex, "Lookahead", 0.0f, 10.0f, 0.0f, "ms" },
        { CP::postGainIndex, "PostGain", -80.0f, 24.0f, 0.0f, "dB" },
        { CP::autoMakeupIndex, "AutoMakeup", 0.0f, 1.0f, 0.0f, "" },
        { CP::sidechainIndex, "Sidechain", 0.0f, 1.0f, 0.0f, "" },
        { CP::midSideModeIndex, "MidSideMode", 0.0f, 4.0f, 0.0f, "" },
        { CP::stereoLinkIndex, "StereoLink", 0.0f, 100.0f, 0.0f, "%" },
        { CP::autoReleaseIndex, "AutoRelease", 0.0f, 1.0f, 0.0f, "" },
        { CP::usePeakIndex, "UsePeak", 0.0f, 1.0f, 0.0f, "" },
        { CP::softClipIndex, "SoftClip", 0.0f, 100.0f, 0.0f, "%" },
        { CP::enableEqIndex, "EnableEQ", 0.0f, 1.0f, 1.0f, "" },
    };
    for (auto& r : rows)
    {
        auto* p = c->getParam (r.index);
        ASSERT_NE (p, nullptr) << r.id;
        EXPECT_EQ (p->getParamName(), r.id);
        EXPECT_FLOAT_EQ (p->getCurrentRangeStart(), r.start) << r.id;
        EXPECT_FLOAT_EQ (p->getCurrentRangeEnd(), r.end) << r.id;
        EXPECT_NEAR (p->getRealValue(), r.value, 1e-4f) << r.id;
        EXPECT_EQ (p->getUnits(), r.units) << r.id;
    }
    EXPECT_EQ (c->getParam (0)->getValueObject(), c->getEnabledParam()->getValueObject());
    EXPECT_EQ (c->getParam (1)->getValueObject(), c->getMixParam()->getValueObject());
    // A new compressor starts at a threshold of -15 dB, as the table has it, but the parameter's
    // default value is -12 dB. The two are separate, and both are pinned here.
    EXPECT_NEAR (c->getParam (CP::thresholdIndex)->getNormalisableRange().convertFrom0to1 (c->getParam (CP::thresholdIndex)->getDefaultValue()), -12.0f, 1e-3f);
    EXPECT_FALSE (c->getParam (CP::saturationIndex)->isEnabled());
    // The range is skewed: halfway along the control is 0 dB, where a linear range from -80 to 24
    // would give -28 dB.
    EXPECT_NEAR (c->getParam (CP::postGainIndex)->getNormalisableRange().convertFrom0to1 (0.5f), 0.0f, 1e-3f);

    // The editor's fields travel in the extra state.
    c->compressorMode = 2;
    c->midCompBy = 1;
    c->sideCompBy = 0;
    c->useMidSideMode = true;
    juce::ValueTree tree ("Compressor");
    c->saveExtraState (tree);
    CP other;
    other.loadExtraState (tree);
    EXPECT_EQ (other.compressorMode.load(), 2);
    EXPECT_EQ (other.midCompBy.load(), 1);
    EXPECT_EQ (other.sideCompBy.load(), 0);
    EXPECT_TRUE (other.useMidSideMode.load());
    // The same object is loaded again from a tree with nothing in it. Missing properties must
    // bring back mode 0 and mid/side off rather than leave the values of the previous load.
    other.loadExtraState (juce::ValueTree ("Compressor"));
    EXPECT_EQ (other.compressorMode.load(), 0);
    EXPECT_FALSE (other.useMidSideMode.load());
}

TEST_F (CompressorTest, disabledPassesTheBlockUntouched)
{
    auto c = makeCompressor ({ { CP::thresholdIndex, -60.0f }, { CP::preGainIndex, 12.0f } });
    // 12 dB of pre-gain and a -60 dB threshold would change the sine clearly if any processing
    // ran. There is no settle call, so the comparison also covers the stretch in which the
    // post-gain fade-in would show.
    c->getEnabledParam()->setRealValue (0.0f);
    auto out = test::runSignal (*c, test::sine (440.0, 0.5f), 2048);
    auto s = test::sine (440.0, 0.5f);
    for (int i = 0; i < 2048; i += 17)
        ASSERT_FLOAT_EQ (out[0][(size_t) i], s (i, 0));
}

TEST_F (CompressorTest, detectorEqualiserShapesOnlyWhatTheDetectorHears)
{
    // A 1 kHz tone 6 dB under the threshold: a +18 dB detector peak at 1 kHz pushes it over.
    auto run = [] (bool eqOn, float boostDb) {
        auto c = makeCompressor ({ { CP::thresholdIndex, -20.0f }, { CP::ratioIndex, 1.0f }, { CP::kneeIndex, 0.0f },
                                   { CP::usePeakIndex, 1.0f }, { CP::releaseIndex, 500.0f } });
        c->detectorEq.getFrequencyParam (1)->setRealValue (1000.0f);
        c->detectorEq.getGainParam (1)->setRealValue (boostDb);
        c->getParamAt (CP::enableEqIndex)->setRealValue (eqOn ? 1.0f : 0.0f);
        return test::sineGainDb (*c, 1000.0, 48000, 9600, 0.05f);
    };
    EXPECT_NEAR (run (true, 0.0f), 0.0, 0.05);
    EXPECT_NEAR (run (false, 18.0f), 0.0, 0.05);
    // Detector at -8 dB: 12 dB over the threshold comes off the output, which is not boosted.
    EXPECT_NEAR (run (true, 18.0f), -12.0, 0.5);

    // Near full scale the detector is not capped by the equaliser's own limiter.
    auto c = makeCompressor ({ { CP::thresholdIndex, -20.0f }, { CP::ratioIndex, 1.0f }, { CP::kneeIndex, 0.0f },
                               { CP::usePeakIndex, 1.0f }, { CP::releaseIndex, 500.0f } });
    // 0.9 is about -0.9 dB, so at ratio 1 the output belongs at the -20 dB threshold, a change of
    // about -19.1 dB. A detector held below the true peak would reduce less.
    EXPECT_NEAR (test::sineGainDb (*c, 1000.0, 48000, 9600, 0.9f), -20.0 - test::toDb (0.9), 0.3);

    // The detector bands travel with the compressor's state.
    c->detectorEq.getGainParam (2)->setRealValue (-7.0f);
    juce::ValueTree tree ("Compressor");
    c->saveExtraState (tree);
    CP other;
    other.loadExtraState (tree);
    EXPECT_NEAR (other.detectorEq.getGainParam (2)->getRealValue(), -7.0f, 1e-3f);
    EXPECT_TRUE (other.detectorEq.getBand (0).enabled.load());
}

TEST_F (CompressorTest, compressesInsideAnEffectsChainSlot)
{
    // The side-chain bus is declared, yet a chain slot's stereo block runs through it.
    EffectsHost chain;
    chain.showNotice = [] (const juce::String&) {};
    chain.prepareToPlay (test::signalRate, test::signalBlock);
    chain.getOrAddSlot (0);
    chain.getSlot (0)->setDescription (test::builtInDescription (40, "Compressor"), true);
    // The load may finish after setDescription has returned, so the slot's processor is fetched
    // only once the wait has succeeded.
    ASSERT_TRUE (test::waitForLoad (*chain.getSlot (0)));
    auto* c = dynamic_cast<CP*> (chain.getSlotProcessor (0));
    ASSERT_NE (c, nullptr);
    setParam (*c, CP::thresholdIndex, -40.0f);
    setParam (*c, CP::ratioIndex, 1.0f);
    setParam (*c, CP::kneeIndex, 0.0f);
    float last = 1.0f;
    for (int i = 0; i < 100; ++i)
        last = test::runConstant (chain, 0.5f).getSample (1, test::signalBlock - 1);
    EXPECT_NEAR (last, 0.01f, 0.002f); // -6 dB in, 34 dB over: out at the threshold
}

} // namespace compressor_test
