/*
 * Runs the two-tap delay block by block on a simulated transport and clock, and checks where
 * echoes fall, how loud they are and how the taps react to changes. DelayRig feeds a signal by
 * absolute sample number and moves the musical position and the millisecond clock along with it,
 * so consecutive calls form one unbroken stream. Impulses measure echo times and levels, sines
 * show filtering and steps, and the remaining tests read the tap state, parameters and saved trees
 * directly.
 */
#include "effects/time_colour/DelayProcessor.h"
#include "core/InternalPluginFactory.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <cmath>

namespace delay_processor_test
{

namespace
{
    constexpr int block = 512;

    /** A delay on the shared play head at 120 bpm in 4/4, its blocks run one by one. */
    class DelayRig
    {
    public:
        // The play head holds a tempo, metre and position before prepareToPlay() runs, so the
        // delay can find them from the start. The clock lambda captures this rig's address, so a
        // rig must stay where it was built and not be copied or moved.
        explicit DelayRig (double sampleRate = 48000.0, int blockSize = block, double bpm = 120.0) : rate (sampleRate)
        {
            shared->sampleRate = rate;
            info.setBpm (bpm);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            info.setIsPlaying (true);
            info.setPpqPosition (0.0);
            shared->playHead.setPosition (info);
            delay.modAccumulate = true; // as in a chain slot
            delay.clock = [this] { return now; };
            delay.setPlayHead (&shared->playHead);
            delay.prepareToPlay (rate, blockSize);
        }

        /** Tap 1 alone and unfiltered: tap 2 at -80 dB, dry at -80 dB. */
        void isolateTap1()
        {
            // Tap indices count from 0, so index 1 is tap 2. With tap 1 at 0 dB and no offset, the
            // echo level depends on wet, pan and feedback, and the echo time on the tap time.
            delay.getTap (1).gain->setRealValue (-80.0f);
            delay.getDryParam()->setRealValue (-80.0f);
            for (int i = 0; i < 2; ++i)
                delay.getTap (i).filter.getEnabledParam()->setRealValue (0.0f);
            auto& t = delay.getTap (0);
            t.gain->setRealValue (0.0f);
            t.offset->setRealValue (0.0f);
        }

        juce::AudioBuffer<float> run (const std::function<float (juce::int64, int)>& signal, int n = block)
        {
            juce::AudioBuffer<float> b (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    b.setSample (ch, i, signal (samples + i, ch));
            // The position is published before the block and advanced after it, so the delay sees
            // the time of the block's first sample. At 48 kHz and 120 bpm a block of 512 moves ppq
            // by 0.02133 beats and the clock by 10 ms, the 10.67 being cut to whole milliseconds.
            info.setPpqPosition (ppq);
            shared->playHead.setPosition (info);
            juce::MidiBuffer midi;
            delay.processBlock (b, midi);
            samples += n;
            ppq += n * info.getBpm().orFallback (120.0) / 60.0 / rate;
            now += (juce::int64) (1000.0 * n / rate);
            return b;
        }

        // Whole blocks are run, so the result can be longer than asked: 6000 samples become 12
        // blocks, or 6144. Callers that index into a later run must use the returned size.
        std::vector<float> runFor (const std::function<float (juce::int64, int)>& signal, int numSamples, int channel = 0)
        {
            std::vector<float> out;
            while ((int) out.size() < numSamples)
            {
                auto b = run (signal);
                for (int i = 0; i < b.getNumSamples(); ++i)
                    out.push_back (b.getSample (channel, i));
            }
            return out;
        }

        double rate;
        juce::SharedResourcePointer<MySharedData> shared;
        juce::AudioPlayHead::PositionInfo info;
        DelayProcessor delay;
        double ppq = 0.0;
        // samples is the stream position handed to the signals, and now is the delay's clock in
        // milliseconds. Raising now alone imitates a host that stopped calling.
        juce::int64 samples = 0, now = 1000000;
    };

    // The stream starts at sample 0, so a position of -1 is never reached and gives plain silence.
    std::function<float (juce::int64, int)> leftImpulseAt (juce::int64 at)
    {
        return [at] (juce::int64 i, int ch) { return i == at && ch == 0 ? 1.0f : 0.0f; };
    }

    std::function<float (juce::int64, int)> sineBoth (double hz, double rate, float amp = 0.5f)
    {
        return [=] (juce::int64 i, int) { return amp * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / rate); };
    }

    float db (float g) { return 20.0f * std::log10 (std::abs (g)); }

    // The sum is divided by count even if the vector ends earlier, so the window should lie inside
    // the data.
    double rmsOf (const std::vector<float>& x, size_t from, size_t count)
    {
        double s = 0.0;
        for (size_t i = from; i < from + count && i < x.size(); ++i)
            s += (double) x[i] * x[i];
        return std::sqrt (s / (double) count);
    }
}

class DelayProcessorTest : public test::DataRootsTest {};

TEST_F (DelayProcessorTest, parametersAndFactory)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (4));
    auto* d = dynamic_cast<DelayProcessor*> (made.get());
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->getName(), "Delay");
    EXPECT_DOUBLE_EQ (d->getTailLengthSeconds(), 10.0);
    // Three shared parameters come first, then twelve for each tap: 3 + 2 x 12 = 27. Tap index 1
    // with k = 2 is therefore parameter 17, "Time2". The parameter name and the displayed name
    // differ for some, as parameters 3 and 8 show.
    ASSERT_EQ (d->getParams().size(), 27);
    const char* tapNames[] = { "Gain ", "Feedback ", "Time ", "Offset ", "Pan ", "Sweep ", "Res ", "Filter Gain ",
                               "LFO F ", "LFO Amt ", "LFO Skew ", "LFO Offset " };
    for (int tap = 0; tap < 2; ++tap)
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ (d->getParam (3 + 12 * tap + k)->getParamName(),
                       (juce::String (tapNames[k]) + juce::String (tap + 1)).removeCharacters (" ")) << tap << " " << k;
    EXPECT_EQ (d->getParam (3)->getName (100), "Mix 1");
    EXPECT_EQ (d->getParam (8)->getName (100), "Freq 1");

    auto& t1 = d->getTap (0);
    auto& t2 = d->getTap (1);
    EXPECT_EQ (t1.sweep->getValueObject(), t1.filter.getFreqParam()->getValueObject());
    EXPECT_NEAR (t1.sweep->getRealValue(), 3000.0f, 1.0f);
    EXPECT_NEAR (t2.sweep->getRealValue(), 18000.0f, 5.0f);
    EXPECT_FLOAT_EQ (t1.time->getRealValue(), 0.5f);
    EXPECT_FLOAT_EQ (t2.time->getRealValue(), 0.25f);
    EXPECT_EQ (t1.time->getUnits(), "meas");
    EXPECT_FLOAT_EQ (t1.gain->getRealValue(), -10.0f);

    // Each tap's LFO is a locked modulator of the delay: slot 0 for tap 1, slot 1 for tap 2.
    for (int slot = 0; slot < 2; ++slot)
    {
        auto mod = d->getModulator (slot);
        ASSERT_NE (mod, nullptr);
        EXPECT_EQ (mod->type.load(), 1);
        EXPECT_TRUE (mod->locked.load());
    }
    // Both modulator slots belong to the whole delay, so the cross entries have to be 0; otherwise
    // one tap's LFO would move the other tap's filter.
    EXPECT_FLOAT_EQ (t1.sweep->getValueObject()->peekModScalar (0), 0.5f);
    EXPECT_FLOAT_EQ (t1.sweep->getValueObject()->peekModScalar (1), 0.0f);
    EXPECT_FLOAT_EQ (t2.sweep->getValueObject()->peekModScalar (0), 0.0f);
    EXPECT_FLOAT_EQ (t2.sweep->getValueObject()->peekModScalar (1), 0.5f);
    // A locked slot must refuse a change of type.
    d->setModType (0, 0);
    EXPECT_EQ (d->getModulator (0)->type.load(), 1);
}

TEST_F (DelayProcessorTest, tapTimesFollowTheBarAndNeverUndercutABlock)
{
    struct Case { double bpm; float time; int blockSize; double expected; };
    // At 120 bpm a bar lasts 2 s, or 88200 samples at 44.1 kHz. A sixty-fourth of it is 1378.125,
    // kept as a fraction, which fits blocks of 512 but is raised to 2048 when the block is that
    // long.
    const Case cases[] = {
        { 120.0, 1.0f / 64.0f, 512, 1378.125 },
        { 120.0, 1.0f / 64.0f, 2048, 2048.0 },
        { 120.0, 0.25f, 512, 22050.0 },
        { 0.0, 0.25f, 512, 22050.0 }, // no tempo counts as 120
    };
    for (auto& c : cases)
    {
        DelayRig r (44100.0, c.blockSize, c.bpm);
        r.delay.getTap (0).time->setRealValue (c.time);
        r.delay.computeTapTimes();
        if (c.blockSize == 512)
            EXPECT_DOUBLE_EQ (r.delay.getTap (0).delaySamples, c.expected) << c.time;
        r.run ([] (juce::int64, int) { return 0.0f; }, c.blockSize);
        EXPECT_DOUBLE_EQ (r.delay.getTap (0).delaySamples, c.expected) << c.time << " " << c.blockSize;
    }
}

TEST_F (DelayProcessorTest, echoesComeAfterDelayPlusOffsetThenEveryDelayEachTimesTheFeedback)
{
    struct Case { float feedback; float panPercent; float wetDb; float leftDb; float rightDb; };
    // Hard left leaves the left side at 0 dB and the right at -24 dB, while the centre puts both
    // at -3 dB. Wet adds its own decibels on top: -6 - 3 = -9.
    const Case cases[] = {
        { 50.0f, -100.0f, 0.0f, 0.0f, -24.0f },
        { 97.0f, 0.0f, 0.0f, -3.0f, -3.0f },
        { 50.0f, 0.0f, -6.0f, -9.0f, -9.0f },
    };
    for (auto& c : cases)
    {
        DelayRig r;
        r.isolateTap1();
        auto& t = r.delay.getTap (0);
        t.time->setRealValue (0.125f);  // 12000 samples
        t.offset->setRealValue (0.0625f); // 6000 more before the first echo
        t.feedback->setRealValue (c.feedback);
        t.pan->setRealValue (c.panPercent);
        r.delay.getWetParam()->setRealValue (c.wetDb);

        // The last repeat checked falls at 19000 + 3 x 12000 = 55000, inside the 56000 samples
        // collected. Both channels are needed from the same run, so the blocks are gathered here
        // and not through runFor().
        const int total = 6000 + 12000 * 4 + 2000;
        std::vector<float> left, right;
        auto impulse = leftImpulseAt (1000);
        while ((int) left.size() < total)
        {
            auto b = r.run (impulse);
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                left.push_back (b.getSample (0, i));
                right.push_back (b.getSample (1, i));
            }
        }

        // The offset delays the first echo and is not added again: echoes fall at 19000, 31000,
        // 43000 and 55000.
        const int first = 1000 + 18000;
        EXPECT_NEAR (db (left[(size_t) first]), c.leftDb, 0.05f) << c.feedback;
        EXPECT_NEAR (db (right[(size_t) first]), c.rightDb, 0.05f) << c.feedback;
        // Nothing but the echoes.
        for (int i = 2000; i < total; ++i)
            if ((i - first) % 12000 != 0)
                ASSERT_LT (std::abs (left[(size_t) i]), 1e-3f) << i;
        for (int k = 1; k <= 3; ++k)
        {
            // Each pass through the feedback costs the same number of decibels. At 50 % that is
            // 6.02, so the first case gives 0, -6.02, -12.04 and -18.06 dB; at 97 % a repeat loses
            // about 0.26 dB.
            const auto expected = c.leftDb + (float) k * db (c.feedback / 100.0f);
            EXPECT_NEAR (db (left[(size_t) (first + k * 12000)]), expected, 0.05f) << c.feedback << " repeat " << k;
        }
    }
}

TEST_F (DelayProcessorTest, tapFilterPassesItsSweepFrequencyAndTheLfoSweepsItOverABar)
{
    // Feedback 0 leaves a single echo, and LFO amount 0 holds the filter at its default of 3000
    // Hz. The echo starts at sample 12000, so measuring from 20000 gives the filter 8000 samples
    // to settle. The comparison tone at 375 Hz lies three octaves lower.
    auto echoLevel = [] (double hz)
    {
        DelayRig r;
        r.isolateTap1();
        auto& t = r.delay.getTap (0);
        t.filter.getEnabledParam()->setRealValue (1.0f);
        t.lfoAmount->setRealValue (0.0f);
        t.time->setRealValue (0.125f);
        t.feedback->setRealValue (0.0f);
        auto out = r.runFor (sineBoth (hz, r.rate), 12000 + 20000);
        return rmsOf (out, 20000, 10000);
    };
    const auto atSweep = echoLevel (3000.0);
    const auto offBand = echoLevel (375.0);
    EXPECT_GT (atSweep, 2.0 * offBand) << atSweep << " " << offBand;

    // "LFO F" at one bar: at 120 bpm the sweep repeats every two seconds.
    DelayRig r;
    auto& t = r.delay.getTap (0);
    t.lfoFreq->setRealValue (1.0f);
    t.lfoAmount->setRealValue (100.0f);
    ASSERT_EQ (t.lfoFreq->getUnits(), "meas");
    ASSERT_TRUE (test::deliverPending());
    std::vector<float> sweep;
    // The sweep is sampled once per block, about every 10.7 ms. Five seconds hold two and a half
    // sweeps of 2 s, enough for two peaks wherever the sweep begins.
    for (int i = 0; i < (int) (5.0 * r.rate) / block; ++i)
    {
        r.run ([] (juce::int64, int) { return 0.0f; });
        sweep.push_back (t.sweep->getRealValue());
    }
    std::vector<double> peaks;
    // A peak must rise from the left, not be exceeded on the right, and lie in the top fifth of
    // the range. A flat top thus counts once, at its first block, and peaks within 20 blocks of
    // the last one are dropped. Two seconds are 187.5 blocks, so the tolerance of 0.05 s covers
    // the block grid.
    for (size_t i = 1; i + 1 < sweep.size(); ++i)
        if (sweep[i] > sweep[i - 1] && sweep[i] >= sweep[i + 1]
            && sweep[i] > *std::min_element (sweep.begin(), sweep.end()) + 0.8f * (*std::max_element (sweep.begin(), sweep.end()) - *std::min_element (sweep.begin(), sweep.end())))
            if (peaks.empty() || (double) i - peaks.back() > 20)
                peaks.push_back ((double) i);
    ASSERT_GE (peaks.size(), 2u);
    EXPECT_NEAR ((peaks[1] - peaks[0]) * block / r.rate, 2.0, 0.05);
}

TEST_F (DelayProcessorTest, aTimeChangeCrossfadesWithoutAStep)
{
    DelayRig r;
    r.isolateTap1();
    auto& t = r.delay.getTap (0);
    t.time->setRealValue (0.125f);
    t.feedback->setRealValue (0.0f);
    auto tone = sineBoth (110.0, r.rate);
    auto steady = r.runFor (tone, 30000);
    float maxStep = 0.0f;
    // The reference slope is taken after the echo has begun at sample 12000, so the onset does not
    // raise the limit.
    for (size_t i = 20001; i < steady.size(); ++i)
        maxStep = juce::jmax (maxStep, std::abs (steady[i] - steady[i - 1]));
    ASSERT_GT (maxStep, 0.0f);

    // The delay grows from 12000 to 24000 samples. That shift of 0.25 s is 27.5 cycles of 110 Hz,
    // so the old and new echoes are in opposite phase, and a hard switch could jump by up to twice
    // the amplitude.
    t.time->setRealValue (0.25f);
    auto changed = r.runFor (tone, 4 * block);
    for (size_t i = 1; i < changed.size(); ++i)
        ASSERT_LT (std::abs (changed[i] - changed[i - 1]), 1.6f * maxStep) << i;
    ASSERT_LT (std::abs (changed[0] - steady.back()), 1.6f * maxStep);
}

TEST_F (DelayProcessorTest, aPauseClearsOldEchoesExceptInOfflineRenders)
{
    for (bool offline : { false, true })
    {
        DelayRig r;
        r.isolateTap1();
        r.delay.setNonRealtime (offline);
        auto& t = r.delay.getTap (0);
        t.time->setRealValue (0.125f);
        t.pan->setRealValue (-100.0f);
        auto before = r.runFor (leftImpulseAt (100), 6000);
        // The clock normally moves 10 ms per block, so this gap stands out from regular calls
        // while the audio stream itself has no gap.
        r.now += 600; // the host stopped calling for 600 ms
        auto after = r.runFor (leftImpulseAt (-1), 12000);
        // The impulse at 100 returns at 12100 in the whole stream. The first run delivered 6144
        // samples, so the echo is element 5956 of the second.
        const float echo = after[(size_t) (12100 - before.size())];
        if (offline)
            EXPECT_NEAR (echo, 1.0f, 1e-3f);
        else
            EXPECT_LT (std::abs (echo), 1e-6f);
    }
}

TEST_F (DelayProcessorTest, aSilentTapIsSkippedAndStopsItsWritePosition)
{
    DelayRig r;
    auto& t = r.delay.getTap (0);
    t.gain->setRealValue (-80.0f);
    r.run (leftImpulseAt (0));
    const auto moving = t.writePos;
    r.run (leftImpulseAt (-1));
    EXPECT_NE (t.writePos, moving); // -80 dB with "Wet" at 0 dB still runs

    // Skipping needs the wet level down as well as the tap gain. One block runs with the new
    // setting before the position is taken, so the two readings compare blocks under the same
    // conditions.
    r.delay.getWetParam()->setRealValue (-80.0f);
    r.run (leftImpulseAt (-1));
    const auto held = t.writePos;
    r.run (leftImpulseAt (-1));
    EXPECT_EQ (t.writePos, held);
}

TEST_F (DelayProcessorTest, aBarLongerThanTheRingStaysInsideIt)
{
    // At 20 bpm a bar lasts 12 s: time and offset together would reach 24 s.
    DelayRig r (48000.0, block, 20.0);
    auto& t = r.delay.getTap (0);
    t.time->setRealValue (1.0f);
    t.offset->setRealValue (1.0f);
    t.feedback->setRealValue (97.0f);
    // Eleven seconds are longer than the ten-second ring, so the write position has to wrap during
    // the run. Feedback of 97 % keeps old material circulating while it does.
    auto out = r.runFor (sineBoth (200.0, r.rate), 48000 * 11);
    for (float v : out)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_LT (t.delaySamples + t.offsetSamples, 10.0 * r.rate);
    EXPECT_GE (t.writePos, 0.0);
    EXPECT_LT (t.writePos, 10.0 * r.rate);
}

TEST_F (DelayProcessorTest, stateKeepsEachTapFilterAndReadsOlderLayouts)
{
    DelayRig source;
    source.delay.getTap (0).res->setRealValue (2.0f);
    source.delay.getTap (1).res->setRealValue (5.0f);
    juce::ValueTree saved ("Delay");
    source.delay.saveExtraState (saved);
    ASSERT_TRUE (saved.getChildWithName ("filter0").isValid());
    ASSERT_TRUE (saved.getChildWithName ("filter1").isValid());

    DelayRig target;
    // The filters take their state over later, so the test pumps messages until the values arrive.
    target.delay.loadExtraState (saved);
    ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (target.delay.getTap (1).res->getRealValue() - 5.0f) < 1e-3f
                                                && std::abs (target.delay.getTap (0).res->getRealValue() - 2.0f) < 1e-3f; }));

    // The older layout: one filter state in the main tree, loaded into both taps.
    juce::ValueTree old ("Delay");
    // A ValueTree node can have one parent, so copies are moved over and the saved tree stays
    // whole.
    for (auto c : saved.getChildWithName ("filter1"))
        old.appendChild (c.createCopy(), nullptr);
    old.appendChild (juce::ValueTree ("Mix").setProperty ("value", 50.0f, nullptr), nullptr);
    DelayRig older;
    older.delay.loadExtraState (old);
    ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (older.delay.getTap (0).res->getRealValue() - 5.0f) < 1e-3f
                                                && std::abs (older.delay.getTap (1).res->getRealValue() - 5.0f) < 1e-3f; }));
    // "Mix" 50 became "Wet" at half way.
    EXPECT_NEAR (older.delay.getWetParam()->getValue(), 0.5f, 1e-4f);
    // Loading also writes the converted level back into the tree it was given, as a "wet" child
    // holding the real value.
    EXPECT_FLOAT_EQ ((float) old.getChildWithName ("wet").getProperty ("value"), older.delay.getWetParam()->getRealValue());
    // The fixed LFO routing survives the filters' own loads.
    test::pumpFor (100);
    EXPECT_FLOAT_EQ (older.delay.getTap (0).sweep->getValueObject()->peekModScalar (0), 0.5f);
    EXPECT_FLOAT_EQ (older.delay.getTap (0).sweep->getValueObject()->peekModScalar (1), 0.0f);
    EXPECT_FLOAT_EQ (older.delay.getTap (1).sweep->getValueObject()->peekModScalar (0), 0.0f);
    EXPECT_FLOAT_EQ (older.delay.getTap (1).sweep->getValueObject()->peekModScalar (1), 0.5f);
}

} // namespace delay_processor_test
