/*
 * Checks a compressor that shapes one frequency band with a transfer curve, from its sound to its
 * display queues and saved state. The fixture sets the shared sample rate and a playing transport
 * before each test and puts them back afterwards, and make hands that play head to a prepared
 * processor. Its run method sends sums of sines through process and returns the settled peak.
 * Crossover corrections and state restores finish on the message loop, so those tests pump it
 * before they read a result.
 */
#include "effects/dynamics_eq/UmbrechtAP.h"
#include "core/InternalPluginFactory.h"
#include "support/TestEnvironment.h"
#include "support/AudioThreadProbe.h"
#include <gtest/gtest.h>
#include <cmath>

namespace umbrecht_aptest
{

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    class UmbrechtTest : public test::DataRootsTest
    {
    protected:
        // The rate and transport are shared between processors, so they have to be set before make
        // runs. The old rate is saved here because TearDown puts it back for the tests that
        // follow.
        void SetUp() override
        {
            savedRate = shared->sampleRate.load();
            shared->sampleRate = rate;
            setPlaying (true);
        }
        void TearDown() override
        {
            shared->sampleRate = savedRate;
            shared->playHead.setPosition ({});
        }

        void setPlaying (bool playing)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setBpm (120.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            info.setIsPlaying (playing);
            shared->playHead.setPosition (info);
        }

        std::unique_ptr<UmbrechtAP> make()
        {
            auto u = std::make_unique<UmbrechtAP>();
            // The processor gets its play head before prepare and before the first block, so it
            // sees the transport state chosen by the test from the start.
            u->setPlayHead (&shared->playHead);
            u->prepare (rate, block);
            return u;
        }

        /** Peak of channel 0 over the second half of a run of a sum of sines. */
        float run (UmbrechtAP& u, std::initializer_list<std::pair<double, float>> partials, int blocks = 100)
        {
            float peak = 0.0f;
            juce::MidiBuffer midi;
            for (int b = 0; b < blocks; ++b)
            {
                // The signal is built again for each block because process writes its output into
                // the same buffer.
                juce::AudioBuffer<float> buf (2, block);
                buf.clear();
                for (int i = 0; i < block; ++i)
                {
                    float s = 0.0f;
                    for (auto& [hz, amp] : partials)
                        s += amp * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) (sample + i) / rate);
                    buf.setSample (0, i, s);
                    buf.setSample (1, i, s);
                }
                // The counter belongs to the fixture and is not reset, so a second run within a
                // test continues the sines where the first one stopped instead of adding a click.
                sample += block;
                u.process (buf, midi);
                // The first half is left out to let filters, envelope and limiter settle. With the
                // default 100 blocks that is 25600 samples, a little over half a second.
                if (b >= blocks / 2)
                    peak = juce::jmax (peak, buf.getMagnitude (0, 0, block));
            }
            return peak;
        }

        static float dB (float x) { return 20.0f * std::log10 (x); }

        juce::SharedResourcePointer<MySharedData> shared;
        double savedRate = 44100.0;
        juce::int64 sample = 0;
    };
}

TEST_F (UmbrechtTest, aQuietBandIsRaisedByTheDefaultCurve)
{
    auto u = make();
    u->getParamNamed ("Smooth")->setRealValue (0.0f);
    u->getParamNamed ("Release")->setRealValue (500.0f);
    const float amp = 0.01f; // -40 dB
    // The curve lifts a tone at -40 dB to about -20 dB. The difference of the two levels is the
    // gain, so the expected value is 20.
    EXPECT_NEAR (dB (run (*u, { { 1000.0, amp } })) - dB (amp), 20.0f, 0.5f);
}

TEST_F (UmbrechtTest, autoMakeupMeetsTheInputHalfWayInDecibels)
{
    auto u = make();
    u->getParamNamed ("Smooth")->setRealValue (0.0f);
    u->getParamNamed ("Release")->setRealValue (500.0f);
    u->getParamNamed ("AutoMakeup")->setRealValue (1.0f);
    u->getParamNamed ("PostGain")->setRealValue (-40.0f); // not read while AutoMakeup is on
    const float amp = 0.01f;
    // The output gain is sqrt (input RMS / output RMS): +20 dB of curve gain becomes +10 dB.
    EXPECT_NEAR (dB (run (*u, { { 1000.0, amp } }, 200)) - dB (amp), 10.0f, 0.5f);
}

TEST_F (UmbrechtTest, bandOnlyDropsTheRestOfTheSpectrum)
{
    auto u = make();
    u->getParamNamed ("LoCrossover")->setRealValue (500.0f);
    u->getParamNamed ("HiCrossover")->setRealValue (2000.0f);
    u->getParamNamed ("Smooth")->setRealValue (0.0f);
    // A loud 100 Hz tone outside the band: the curve gives about -3..-5 dB inside the band,
    // and the rest passes unchanged unless the band is auditioned alone.
    const auto withRest = run (*u, { { 100.0, 0.3f } });
    // 0.3 is about -10.5 dB, below the limiter, so an unchanged peak shows that the part outside
    // the band passes at full level.
    EXPECT_NEAR (withRest, 0.3f, 0.03f);
    u->bandOnly = true;
    const auto bandAlone = run (*u, { { 100.0, 0.3f } });
    // What is left is the small part of 100 Hz that the band filter lets through; it has to be 30
    // dB or more below the input.
    EXPECT_LT (dB (bandAlone / 0.3f), -30.0f);
}

TEST_F (UmbrechtTest, crossoversAreKeptInOrder)
{
    auto u = make();
    auto* lo = u->getParamNamed ("LoCrossover");
    auto* hi = u->getParamNamed ("HiCrossover");
    // Values here are normalised from 0 to 1, and the two crossovers keep a gap of 0.01. The one
    // that was moved gives way: Lo set to 0.8 with Hi at 0.6 ends at 0.59, and Hi set to 0.2 with
    // Lo at 0.3 ends at 0.31.
    hi->applyValue (0.6f, true);
    // Lets the reaction to this move finish, so that it cannot mix with the correction of the next
    // one.
    test::pumpFor (20);
    lo->applyValue (0.8f, true); // above Hi: pulled back under it
    test::pumpUntil ([&] { return std::abs (lo->getValue() - 0.59f) < 1e-4f; }, 2000);
    EXPECT_NEAR (lo->getValue(), 0.59f, 1e-4f);
    lo->applyValue (0.3f, true);
    test::pumpFor (20);
    hi->applyValue (0.2f, true); // below Lo: pushed back over it
    test::pumpUntil ([&] { return std::abs (hi->getValue() - 0.31f) < 1e-4f; }, 2000);
    EXPECT_NEAR (hi->getValue(), 0.31f, 1e-4f);

    // A block that still finds them crossed sets Lo to Hi first.
    auto v = make();
    auto* vlo = v->getParamNamed ("LoCrossover");
    auto* vhi = v->getParamNamed ("HiCrossover");
    // Writes the value objects directly and does not pump the message loop, so the crossed pair is
    // still there when the block starts. These values are in Hz, not normalised.
    vhi->getValueObject()->setValue (1000.0f, false);
    vlo->getValueObject()->setValue (3000.0f, false);
    run (*v, { { 440.0, 0.1f } }, 2);
    EXPECT_NEAR (vlo->getRealValue(), 1000.0f, 1.0f);
}

TEST_F (UmbrechtTest, theDefaultLimiterHoldsTheOutputUnderMinusSix)
{
    auto u = make();
    // The two partials can add up to 1.5, about +3.5 dB, so the limiter has to work hard.
    const auto peak = run (*u, { { 1000.0, 1.0f }, { 150.0, 0.5f } });
    EXPECT_LE (dB (peak), -6.0f + 0.25f); // the limiter's own overshoot
    // The lower bound makes sure the output is held near the limit and not simply turned down.
    EXPECT_GT (dB (peak), -9.0f);
}

TEST_F (UmbrechtTest, levelsReachTheViewsOnlyWhilePlayingAndTheBlockPathNeverAllocates)
{
    setPlaying (false);
    auto u = make();
    run (*u, { { 1000.0, 0.1f } }, 20);
    EXPECT_EQ (u->getQueue (UmbrechtAP::bandOutputQueue).getNumReady(), 0);
    EXPECT_EQ (u->getQueue (UmbrechtAP::inputHistoryQueue).getNumReady(), 0);
    // The envelope queue fills even while the transport is stopped, which also shows that the
    // blocks were processed.
    EXPECT_GT (u->getQueue (UmbrechtAP::envelopeQueue).getNumReady(), 0);

    setPlaying (true);
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    auto* lo = u->getParamNamed ("LoCrossover");
    for (int b = 0; b < 20; ++b)
    {
        for (int i = 0; i < block; ++i)
            buf.setSample (0, i, 0.1f * (float) std::sin (0.1 * i)), buf.setSample (1, i, buf.getSample (0, i));
        // Writes 100, 300, 500, 700 and 900 Hz in turn. The write happens before the probe exists,
        // so the probe sees the work of process and not that of setting a value.
        if (b % 4 == 0) // a crossover move: the block redesigns all four filters
            lo->getValueObject()->setValue (100.0f + 50.0f * (float) b, false);
        test::AudioThreadProbe probe;
        u->process (buf, midi);
        EXPECT_EQ (probe.allocations(), 0u);
        EXPECT_EQ (probe.locks(), 0u);
    }
    // 20 blocks of 512 at 48 kHz: one band value every 80 samples, one history value every 160.
    EXPECT_NEAR (u->getQueue (UmbrechtAP::bandOutputQueue).getNumReady(), 20 * block / 80, 2);
    EXPECT_NEAR (u->getQueue (UmbrechtAP::inputHistoryQueue).getNumReady(), 20 * block / 160, 2);
}

TEST_F (UmbrechtTest, morphFollowsTheParameterOrTheBankSwitch)
{
    auto u = make();
    u->getParamNamed ("Morph")->setRealValue (25.0f);
    // The parameter is a percentage and the morph amount runs from 0 to 1. With morphing off the
    // parameter is ignored and the bank switch picks one of the two ends.
    EXPECT_NEAR (u->getMorphAmount(), 0.25f, 1e-5f);
    u->setMorphEnabled (false);
    EXPECT_FLOAT_EQ (u->getMorphAmount(), 0.0f);
    u->setBankB (true);
    EXPECT_FLOAT_EQ (u->getMorphAmount(), 1.0f);
    EXPECT_TRUE ((bool) u->getStateTree()["bankB"]);
}

TEST_F (UmbrechtTest, stateShapeAndFactory)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (19));
    auto* u = dynamic_cast<UmbrechtAP*> (made.get());
    ASSERT_NE (u, nullptr);
    EXPECT_EQ (u->getName(), "Umbrecht");
    // The order fixes the indices used below. An id and a displayed name can differ: "PostGain"
    // shows as "Post" and "UsePeak" as "Peak".
    const char* ids[] = { "intPlugEnabled", "Mix", "PreGain", "LoCrossover", "HiCrossover", "Morph", "Drive",
                          "Attack", "Release", "Smooth", "PostGain", "AutoMakeup", "AutoRelease", "UsePeak" };
    ASSERT_EQ (u->getNumParams(), 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (u->getParam (i)->getParamName(), ids[i]) << i;
    EXPECT_FLOAT_EQ (u->getParam (1)->getRealValue(), 100.0f);
    EXPECT_FLOAT_EQ (u->getParam (3)->getRealValue(), 20.0f);
    EXPECT_FLOAT_EQ (u->getParam (4)->getRealValue(), 20000.0f);
    EXPECT_EQ (u->getParam (10)->getName (100), "Post");
    EXPECT_EQ (u->getParam (13)->getName (100), "Peak");
    // The middle of the Release control's travel is 50, not the middle of its range in numbers.
    EXPECT_NEAR (u->getParam (8)->getNormalisableRange().convertFrom0to1 (0.5f), 50.0f, 0.5f);

    u->bandOnly = true;
    u->sideCompBy = 1;
    u->getLimiter().thresholdDb = -9.0f;
    {
        auto& a = u->getCurves().getBank (0);
        // Curve points are changed under the lock of their bank, and the inner scope gives it up
        // before the state is saved.
        const juce::ScopedLock sl (a.lock);
        a.points[1]->out_dB.setRealValue (-30.0f);
    }
    juce::ValueTree tree ("Umbrecht");
    u->saveExtraState (tree);
    UmbrechtAP other;
    other.loadExtraState (tree);
    EXPECT_TRUE (other.bandOnly.load());
    EXPECT_EQ (other.sideCompBy.load(), 1);
    EXPECT_FLOAT_EQ (other.getLimiter().thresholdDb.load(), -9.0f);
    // The input 0.01 is -40 dB. With the moved point the curve answers -30 dB, a gain of 10 dB,
    // where the default curve gives 20 dB.
    EXPECT_NEAR (other.getCurves().gainCurve (0.01f, 0.0f), 10.0f, 0.05f); // -40 -> -30
}

TEST_F (UmbrechtTest, theHistoryZoomSetsHowFastTheHistoryQueuesFill)
{
    auto u = make();
    // The zoom counts values per second. It starts at 600 and is held between 20 and 2000: a
    // request for 5000 gives 2000 and a request for 1 gives 20.
    EXPECT_FLOAT_EQ (u->getHistoryZoom(), 600.0f);
    u->setHistoryZoom (5000.0f);
    EXPECT_FLOAT_EQ (u->getHistoryZoom(), 2000.0f);
    u->setHistoryZoom (1.0f);
    EXPECT_FLOAT_EQ (u->getHistoryZoom(), 20.0f);

    // 48000 / 512 is cut to 93 and a quarter of that to 23 blocks, which is 11776 samples or about
    // 0.245 s. The expected counts use the exact length, for example about 24.5 values at 100 per
    // second.
    const int blocks = (int) (rate / block) / 4; // about a quarter second
    auto expected = [&] (float perSecond) { return (double) (blocks * block) / rate * perSecond; };
    auto countRun = [&] (float zoom) {
        u->setHistoryZoom (zoom);
        for (int q : { (int) UmbrechtAP::inputHistoryQueue, (int) UmbrechtAP::gainQueue })
        {
            float sink[1000];
            // Empties both queues first; values left from the run at the other zoom would
            // otherwise be counted again.
            while (u->getQueue (q).read (sink, 1000) > 0) {}
        }
        run (*u, { { 1000.0, 0.1f } }, blocks);
        return std::make_pair (u->getQueue (UmbrechtAP::inputHistoryQueue).getNumReady(),
                               u->getQueue (UmbrechtAP::gainQueue).getNumReady());
    };
    const auto slow = countRun (100.0f), fast = countRun (2000.0f);
    EXPECT_NEAR (slow.first, expected (50.0f), 1.5) << "input history: half the zoom rate";
    EXPECT_NEAR (slow.second, expected (100.0f), 1.5) << "gain: the zoom rate";
    EXPECT_NEAR (fast.first, expected (1000.0f), 1.5);
    EXPECT_NEAR (fast.second, expected (2000.0f), 1.5);
}

TEST_F (UmbrechtTest, aHistoryValueAveragesOverItsStepsAtAnyZoom)
{
    // At zoom 20 a value is pushed every 4800 samples; the tone plays for half of each period
    // and stops well before the push, so a short window would read silence.
    auto u = make();
    // The input history runs at half the zoom rate, so 20 gives 10 values per second, one every
    // 4800 samples.
    u->setHistoryZoom (20.0f);
    const int period = 4800;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buf (2, block);
    for (int b = 0; b < 60; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto n = (int) (sample + i);
            // The tone plays for 2400 of 4800 samples and has been silent for 1400 when the period
            // ends.
            const bool on = n % period >= 1000 && n % period < 3400;
            const float s = on ? 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * n / rate) : 0.0f;
            buf.setSample (0, i, s);
            buf.setSample (1, i, s);
        }
        sample += block;
        u->process (buf, midi);
    }
    float values[100];
    const int n = u->getQueue (UmbrechtAP::inputHistoryQueue).read (values, 100);
    // 60 blocks are 30720 samples, or 6.4 periods, so about six values are expected; at least five
    // leave some to check after the first three are skipped.
    ASSERT_GE (n, 5);
    // A full-time sine of 0.5 has a mean square of 0.125. Half the time gives 0.0625, whose root
    // is 0.25, or about -12 dB.
    for (int k = 3; k < n; ++k) // after the window has filled
        EXPECT_NEAR (values[k], 20.0f * std::log10 (0.25f), 1.0f) << k; // 0.5 / sqrt 2 over half the time
}

TEST_F (UmbrechtTest, theBankAndMorphSwitchesTravelWithTheHostState)
{
    auto u = make();
    u->setMorphEnabled (true);
    u->setBankB (true);
    EXPECT_TRUE ((bool) u->getStateValue ("morphEnabled", false));
    EXPECT_TRUE ((bool) u->getStateValue ("bankB", false));
    // A key that was never set returns the fallback passed in.
    EXPECT_EQ ((int) u->getStateValue ("neverSet", 7), 7);
    juce::MemoryBlock blob;
    u->getStateInformation (blob);

    UmbrechtAP loaded;
    loaded.setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (test::pumpUntil ([&] { return ! loaded.isApplyPending(); }));
    EXPECT_TRUE ((bool) loaded.getStateValue ("morphEnabled", false));
    EXPECT_TRUE ((bool) loaded.getStateValue ("bankB", false));
    // Loading must also bring the parameter's enabled state in line with the switch, not just
    // store the flag.
    EXPECT_TRUE (loaded.getParamNamed ("Morph")->isEnabled());
    // Both switches are on, and morphing takes precedence: the amount comes from the parameter and
    // not from bank B's fixed 1.
    EXPECT_FLOAT_EQ (loaded.getMorphAmount(), loaded.getParamNamed ("Morph")->getNormalisedValue());

    juce::MemoryBlock again;
    loaded.getStateInformation (again);
    EXPECT_EQ (again, blob) << "save, load, save gives the same bytes";
}

} // namespace umbrecht_aptest
