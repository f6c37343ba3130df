/*
 * Feeds synthetic signals through a StutterProcessor and checks where it writes, where its grains
 * start and how they sound. StutterRig couples the processor with a play head position and a
 * running sample count: each run publishes the position, processes one block and moves both on.
 * The rig mutes the direct signal, so a typical sound test fills a bar of the ring with the effect
 * off, switches it on, requests a grain start and measures the joined output with goertzel or rms.
 * The expected numbers rest on a bar of 96000 samples.
 */
#include "effects/time_colour/StutterProcessor.h"
#include "core/InternalPluginFactory.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace stutter_processor_test
{

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int bar = 96000; // 120 bpm, 4/4, 48 kHz
    // The default grain length is 0.125 of a bar, so a grain lasts 96000 / 8 = 12000 samples
    // unless a test changes it.
    constexpr int eighth = bar / 8;

    /** A stutter on the shared play head, stepped block by block along the bar. */
    class StutterRig
    {
    public:
        StutterRig()
        {
            // Rate and tempo come before prepareToPlay so that both are in place when the stutter
            // is prepared. The shared data may have other holders and keep older values, so each
            // rig sets them afresh.
            shared->sampleRate = rate;
            setTempo (120.0, 4);
            stutter.setPlayHead (&shared->playHead);
            stutter.prepareToPlay (rate, block);
            stutter.getThruNode().getMute().setRealValue (1.0f); // hear the grains alone
        }

        void setTempo (double bpm, int numerator)
        {
            info.setBpm (bpm);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
            info.setPpqPosition (ppq);
            shared->playHead.setPosition (info);
        }

        /** One block of the signal at the current position; the position then moves on. */
        juce::AudioBuffer<float> run (const std::function<float (juce::int64)>& signal, int n = block)
        {
            juce::AudioBuffer<float> b (2, n);
            // The signal is asked for by the running sample count, not the index in the block, so
            // a tone carries on across blocks without a phase jump.
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, i, signal (samples + i));
            // The position is published again for each block because a test may have changed ppq
            // since setTempo put it on the play head.
            info.setPpqPosition (ppq);
            shared->playHead.setPosition (info);
            juce::MidiBuffer midi;
            stutter.processBlock (b, midi);
            samples += n;
            // At 120 bpm a block of 512 samples moves ppq by 512 * 2 / 48000 = 0.0213 quarter
            // notes. A tempo of zero, below zero or NaN fails the test bpm > 0.0 and advances as
            // 120 bpm, so ppq itself stays finite.
            const auto bpm = info.getBpm().orFallback (120.0);
            ppq += n * (bpm > 0.0 ? bpm : 120.0) / 60.0 / rate;
            return b;
        }

        /** Many blocks, their output joined. */
        std::vector<float> runFor (const std::function<float (juce::int64)>& signal, int numSamples, int channel = 0)
        {
            std::vector<float> out;
            // Only whole blocks are run, so the result is often longer than asked: bar + block =
            // 96512 samples becomes 189 blocks or 96768 samples. The play head and the ring have
            // moved by that larger number.
            while ((int) out.size() < numSamples)
            {
                auto b = run (signal);
                for (int i = 0; i < b.getNumSamples(); ++i)
                    out.push_back (b.getSample (channel, i));
            }
            return out;
        }

        // Declared ahead of the stutter, so it is destroyed after it: the stutter holds a pointer
        // to this play head.
        juce::SharedResourcePointer<MySharedData> shared;
        juce::AudioPlayHead::PositionInfo info;
        StutterProcessor stutter;
        double ppq = 0.0;
        juce::int64 samples = 0;
    };

    float silence (juce::int64) { return 0.0f; }
    float dc (juce::int64) { return 1.0f; }

    std::function<float (juce::int64)> sine (double hz, float amp = 0.5f)
    {
        return [hz, amp] (juce::int64 i) { return amp * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / rate); };
    }

    // Goertzel filter: one recurrence over count samples gives the magnitude at a single
    // frequency, without a full transform. Divided by count, a sine of amplitude A at hz reads
    // about A / 2. No window is applied, so other frequencies leak in a little and callers compare
    // ratios, not absolute values. The range from to from + count must lie inside x.
    double goertzel (const std::vector<float>& x, size_t from, size_t count, double hz)
    {
        const double w = juce::MathConstants<double>::twoPi * hz / rate;
        const double c = 2.0 * std::cos (w);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = from; i < from + count; ++i)
        {
            const double s0 = x[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return std::sqrt (s1 * s1 + s2 * s2 - c * s1 * s2) / (double) count;
    }

    // Root mean square over count samples; a sine of amplitude A gives about A / sqrt (2). The
    // caller keeps the range inside x, and count above zero.
    double rms (const std::vector<float>& x, size_t from, size_t count)
    {
        double s = 0.0;
        for (size_t i = from; i < from + count; ++i)
            s += (double) x[i] * x[i];
        return std::sqrt (s / (double) count);
    }

    // The on switch is parameter 0, which parametersAndFactory pins as "intPlugEnabled".
    void setOn (StutterRig& r, bool on) { r.stutter.getParam (0)->setRealValue (on ? 1.0f : 0.0f); }
}

class StutterProcessorTest : public test::DataRootsTest {};

TEST_F (StutterProcessorTest, parametersAndFactory)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (52));
    auto* s = dynamic_cast<StutterProcessor*> (made.get());
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->getName(), "Stutter");
    EXPECT_EQ (s->typeId, 52);
    const char* names[] = { "intPlugEnabled", "Mix", "Grain Length", "Grain Window", "Grain Freq",
                            "Grain Move", "Grain Position", "Fade Length", "Thru", "Stutters" };
    ASSERT_EQ (s->getParams().size(), 10);
    // The internal names are compared without spaces, for example "GrainLength". They are separate
    // from the displayed names: parameter 2 shows "Size".
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (s->getParam (i)->getParamName(), juce::String (names[i]).removeCharacters (" ")) << i;
    EXPECT_EQ (s->getParam (2)->getName (100), "Size");
    EXPECT_EQ (s->getParam (8)->getName (100), "Thru");
    EXPECT_EQ (s->getGrainLengthParam()->getUnits(), "meas");
    EXPECT_FLOAT_EQ (s->getGrainLengthParam()->getRealValue(), 0.125f);
    EXPECT_EQ (s->getGrainFreqParam()->getUnits(), "semis");
    EXPECT_FLOAT_EQ (s->getGrainFreqParam()->getRealValue(), 0.0f);
    EXPECT_EQ (s->getGrainMoveParam()->getUnits(), "meas");
    // Comparing the value objects shows that "Thru" and "Stutters" are the volumes of the two
    // nodes themselves, not copies that would have to be kept in step.
    EXPECT_EQ (s->getParam (8)->getValueObject(), s->getThruNode().getVolume().getValueObject());
    EXPECT_EQ (s->getParam (9)->getValueObject(), s->getStutterNode().getVolume().getValueObject());
}

TEST_F (StutterProcessorTest, ringFollowsTheBarPosition)
{
    StutterRig r;
    EXPECT_EQ (r.stutter.getBarLength(), bar);

    struct Case { double bpm; double ppq; int expected; };
    // The write position is read after the block, so each expected value is the block's start in
    // the ring plus 512. For ppq 6.0 in 4/4, 6 mod 4 = 2 beats is half a bar: 48000 + 512 = 48512.
    const Case cases[] = {
        { 120.0, 1.0, bar / 4 + block },   // a beat into 4/4
        { 120.0, 6.0, bar / 2 + block },   // wraps at the bar
        { 120.0, -1.0, block },            // before the song start
        { 0.0, 1.0, block },               // no tempo: the start of the ring
        // Tempos that are no tempo keep the 120 bpm bar.
        { -1.0, 1.0, bar / 4 + block },
        { std::numeric_limits<double>::quiet_NaN(), 1.0, bar / 4 + block },
    };
    for (auto& c : cases)
    {
        r.setTempo (c.bpm, 4);
        // Setting ppq after setTempo is enough, as run publishes it before processing.
        r.ppq = c.ppq;
        r.run (silence);
        EXPECT_EQ (r.stutter.getWritePos(), c.expected) << c.bpm << " " << c.ppq;
        EXPECT_EQ (r.stutter.getBarLength(), bar) << c.bpm;
    }
}

TEST_F (StutterProcessorTest, startsSnapToTheWindowGridAndIgnoreStartsInsideTheGrain)
{
    StutterRig r;
    // One silent block leaves the grain at 0, the start from which the first request is judged.
    r.run (silence);
    ASSERT_EQ (r.stutter.getGrainStart(), 0);

    struct Case { int request; int expected; };
    // The cases share one rig and their order counts, as each request meets the grain left by the
    // one before. With a window of 12000, the request 34200 lies 0.85 of a window past 24000 and
    // goes on to 36000, while 57600 lies exactly 0.8 past 48000 and falls back. 94200 would go on
    // to 96000, the bar length, which is index 0 again. The grain then covers 0 to 12000, so the
    // request at 4000 falls inside it.
    const Case cases[] = {
        { 5 * eighth + eighth / 2, 5 * eighth },         // half a window: back to the grid point
        { 2 * eighth + eighth * 85 / 100, 3 * eighth },  // more than 0.8 on: the next point
        { 7 * eighth + eighth * 85 / 100, 0 },           // ... wrapping at the bar
        { eighth / 3, 0 },                               // inside the grain: ignored
        { 4 * eighth + eighth * 8 / 10, 4 * eighth },    // exactly 0.8: back
    };
    for (auto& c : cases)
    {
        r.stutter.requestGrainStart (c.request);
        r.run (silence);
        EXPECT_EQ (r.stutter.getGrainStart(), c.expected) << c.request;
        // The position parameter follows the grain as a share of the bar: 60000 / 96000 = 0.625.
        EXPECT_NEAR (r.stutter.getGrainPositionParam()->getValue(), (float) c.expected / bar, 1e-4f) << c.request;
    }

    // "Grain Position" at 100 % starts the grain at ring index 0.
    r.stutter.requestGrainStart (6 * eighth);
    // The grain is first moved to 72000, so that reaching 0 afterwards is a real change and not
    // the old value.
    r.run (silence);
    ASSERT_EQ (r.stutter.getGrainStart(), 6 * eighth);
    r.stutter.getGrainPositionParam()->setValueNotifyingHost (1.0f);
    // The parameter change is delivered before the next block, which then picks up the new start.
    ASSERT_TRUE (test::deliverPending());
    r.run (silence);
    EXPECT_EQ (r.stutter.getGrainStart(), 0);
}

TEST_F (StutterProcessorTest, grainMoveStepsTheGrainThroughTheBar)
{
    StutterRig r;
    r.stutter.getGrainMoveParam()->setRealValue (1.0f);
    ASSERT_FLOAT_EQ (r.stutter.getGrainMoveParam()->getRealValue(), 1.0f);

    // Only changes are recorded. Two bars hold 16 grains of 12000 samples, which leaves room above
    // the 12 starts asked for.
    std::vector<int> starts { r.stutter.getGrainStart() };
    for (int i = 0; i < (bar * 2) / block; ++i)
    {
        r.run (silence);
        if (r.stutter.getGrainStart() != starts.back())
            starts.push_back (r.stutter.getGrainStart());
    }
    ASSERT_GE (starts.size(), 12u);
    // Adding a bar before the modulo handles the wrap: from 84000 to 0 the step is (0 - 84000 +
    // 96000) % 96000 = 12000.
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_EQ ((starts[i] - starts[i - 1] + bar) % bar, eighth) << i;

    // Without a move the same grain repeats.
    r.stutter.getGrainMoveParam()->setRealValue (0.0f);
    const int held = r.stutter.getGrainStart();
    // 100 blocks are 51200 samples, more than four grains, so a step would have shown.
    for (int i = 0; i < 100; ++i)
        r.run (silence);
    EXPECT_EQ (r.stutter.getGrainStart(), held);
}

TEST_F (StutterProcessorTest, pitchRaisesTheGrainAndKeepsItsRepeatPeriod)
{
    // At 0 semitones the grain is read at normal speed, at 12 at double speed. The first case is
    // the control that shows the measurement itself favours neither frequency.
    for (float semis : { 0.0f, 12.0f })
    {
        StutterRig r;
        r.stutter.getGrainFreqParam()->setRealValue (semis);
        r.stutter.getFadeLengthParam()->setValueNotifyingHost (0.3f);
        setOn (r, false);
        // The ring records while the effect is off. One bar holds 2000 whole cycles of 1000 Hz, so
        // input written later over the same places continues the same tone and leaves no break in
        // the ring.
        r.runFor (sine (1000.0), bar + block); // a bar of tone into the ring
        setOn (r, true);
        r.stutter.requestGrainStart (2 * eighth);
        auto out = r.runFor (sine (1000.0), 4 * eighth + 4096);

        // Mid-grain: twice the input frequency at +12 semitones.
        const auto at1k = goertzel (out, eighth / 4, 4096, 1000.0);
        const auto at2k = goertzel (out, eighth / 4, 4096, 2000.0);
        if (semis == 0.0f)
            EXPECT_GT (at1k, 20.0 * at2k);
        else
            EXPECT_GT (at2k, 20.0 * at1k);

        // The fades mark each repeat: one dip per grain length whatever the speed.
        std::vector<size_t> dips;
        // Each dip is noted at its first quiet window of 64 samples; the distance of 2000 keeps
        // the following quiet windows of the same dip from counting again.
        for (size_t w = 0; w + 64 <= out.size(); w += 64)
            if (rms (out, w, 64) < 0.03 && (dips.empty() || w - dips.back() > 2000))
                dips.push_back (w);
        ASSERT_GE (dips.size(), 3u) << semis;
        // The first gap is left out: the dip at the start of the output is only a fade in, while
        // later dips are first met on the fade out ahead of the next grain, so that gap comes out
        // shorter.
        for (size_t i = 2; i < dips.size(); ++i)
            EXPECT_NEAR ((double) (dips[i] - dips[i - 1]), (double) eighth, 200.0) << semis;
    }
}

TEST_F (StutterProcessorTest, fadesLastOneMillisecondAtLeastAndHalfTheGrainAtFull)
{
    for (float fade : { 0.0f, 1.0f })
    {
        StutterRig r;
        r.stutter.getFadeLengthParam()->setValueNotifyingHost (fade);
        setOn (r, false);
        // With the ring full of 1.0 and the direct signal muted, the output is the fade curve
        // itself, and an index into out is the offset in the grain.
        r.runFor (dc, bar + block);
        setOn (r, true);
        r.stutter.requestGrainStart (2 * eighth);
        auto out = r.runFor (dc, eighth + block);

        if (fade == 0.0f)
        {
            // 48 samples of ramp at 48 kHz, then the level itself.
            EXPECT_LT (out[0], 0.05f);
            EXPECT_NEAR (out[24], 0.5f, 0.05f);
            EXPECT_NEAR (out[60], 1.0f, 0.02f);
            EXPECT_NEAR (out[eighth / 2], 1.0f, 0.02f);
            EXPECT_NEAR (out[eighth - 24], 0.5f, 0.05f);
        }
        else
        {
            // A triangle over the grain.
            EXPECT_NEAR (out[eighth / 4], 0.5f, 0.02f);
            EXPECT_NEAR (out[eighth / 2], 1.0f, 0.02f);
            EXPECT_NEAR (out[3 * eighth / 4], 0.5f, 0.02f);
        }
    }
}

TEST_F (StutterProcessorTest, dynamicsMatchesTheInputWithinEightTimesEitherWay)
{
    struct Case { float ringLevel; float inputLevel; float expectedGain; };
    // The gain is input level over ring level, held between 1/8 and 8: 0.5 / 0.01 = 50 is cut to
    // 8, silence over 0.5 is raised to 0.125, and 0.2 / 0.1 = 2 passes unchanged.
    const Case cases[] = { { 0.01f, 0.5f, 8.0f }, { 0.5f, 0.0f, 0.125f }, { 0.1f, 0.2f, 2.0f } };
    for (auto& c : cases)
    {
        StutterRig r;
        r.stutter.setDynamicsEnabled (true);
        setOn (r, false);
        // 189 blocks leave the write position at 768, and the grain starts at 24000. The 24 blocks
        // that follow write up to 13056, so the input level never gets into the grain being
        // measured.
        r.runFor (sine (500.0, c.ringLevel), bar + block);
        setOn (r, true);
        r.stutter.requestGrainStart (2 * eighth);
        auto out = r.runFor (sine (500.0, c.inputLevel), eighth);
        // Late in the grain, once the glide has settled.
        const auto level = rms (out, eighth - 3100, 3000);
        EXPECT_NEAR (level / (c.ringLevel / std::sqrt (2.0)), c.expectedGain, c.expectedGain * 0.05) << c.ringLevel;
    }

    // Silence in and out keeps the gain finite.
    StutterRig quiet;
    quiet.stutter.setDynamicsEnabled (true);
    // With both levels at zero the ratio would be 0 / 0, which must not reach the output as NaN.
    auto out = quiet.runFor (silence, 4 * block);
    for (float v : out)
        ASSERT_TRUE (std::isfinite (v));
}

TEST_F (StutterProcessorTest, aNewBarLengthClearsTheRingAndLongerBarsArriveFromTheMessageThread)
{
    StutterRig r;
    setOn (r, false);
    r.runFor (dc, bar);
    setOn (r, true);
    r.stutter.requestGrainStart (2 * eighth);
    auto before = r.runFor (dc, eighth / 2);
    // Proves that the grain sounds before the tempo changes; otherwise the silence measured later
    // would show nothing.
    ASSERT_GT (rms (before, eighth / 4, 1000), 0.9);

    // 100 bpm fits in the headroom: cleared at once.
    r.setTempo (100.0, 4);
    r.run (silence);
    EXPECT_EQ (r.stutter.getBarLength(), (int) (60.0 / 100.0 * 4 * rate));
    // The input is silent from here on, so any level left could only come from old ring content.
    // At 100 bpm the bar is 2.4 s, or 115200 samples.
    auto after = r.runFor (silence, 8192);
    EXPECT_LT (rms (after, 4096, 4096), 1e-4);

    // 60 bpm needs a longer ring: the input passes until the message thread has built it.
    r.setTempo (60.0, 4);
    r.run (sine (300.0));
    // A single block must not enlarge the ring itself: the bar stays at 115200 and no swap is
    // counted until messages have been pumped.
    EXPECT_EQ (r.stutter.getBarLength(), (int) (60.0 / 100.0 * 4 * rate));
    EXPECT_EQ (r.stutter.storageSwaps.load(), 0);
    // The condition processes a block at each try, so audio blocks and messages take turns until
    // the new bar of 192000 samples is in use.
    ASSERT_TRUE (test::pumpUntil ([&] { r.run (silence); return r.stutter.getBarLength() == 4 * (int) rate; }, 3000));
    EXPECT_EQ (r.stutter.storageSwaps.load(), 1);
}

TEST_F (StutterProcessorTest, twoOctavesUpWithHalfBarGrainsReadsInsideTheRing)
{
    // Each grain spans two bars of input: the copy wraps the ring twice.
    StutterRig r;
    r.stutter.getGrainLengthParam()->setRealValue (0.5f);
    r.stutter.getGrainFreqParam()->setRealValue (24.0f);
    r.stutter.getGrainMoveParam()->setRealValue (1.0f);
    // 24 semitones read at four times the speed, so a grain of 48000 samples takes in 192000.
    // Three bars of output cover six such grains, each from a moved start.
    auto out = r.runFor (sine (220.0), 3 * bar);
    double sum = 0.0;
    for (float v : out)
    {
        ASSERT_TRUE (std::isfinite (v));
        sum += std::abs (v);
    }
    EXPECT_GT (sum, 0.0);
}

TEST_F (StutterProcessorTest, liveSwitchStartsAtTheWritePositionAndGateMutesTheThru)
{
    StutterRig r;
    // The rig mutes the direct signal; here it must be audible, or the gate would have nothing to
    // mute.
    r.stutter.getThruNode().getMute().setRealValue (0.0f);
    r.stutter.setGateEnabled (true);
    r.stutter.getLiveParam()->setRealValue (1.0f);
    setOn (r, false);
    ASSERT_TRUE (test::deliverPending());
    // This runs 71 blocks, so the write position is 36352. The start expected below is the grid
    // point before it, 36352 / 12000 = 3 whole windows, or 36000.
    r.runFor (silence, 3 * eighth + 100);
    const int writeAt = r.stutter.getWritePos();

    // On in live mode: a grain at the write position, and the input is muted under it.
    setOn (r, true);
    ASSERT_TRUE (test::deliverPending());
    auto gated = r.runFor (dc, 4 * block);
    EXPECT_EQ (r.stutter.getGrainStart(), (writeAt / eighth) * eighth);
    EXPECT_NEAR (gated[0], 1.0f, 0.05f);
    EXPECT_LT (std::abs (gated.back()), 0.01f); // 10 ms later: the grain (silent here) alone

    // Off again: the input is heard, the grains are gone.
    setOn (r, false);
    ASSERT_TRUE (test::deliverPending());
    // Four blocks are dropped so that the gate has opened fully before the level is read.
    r.runFor (dc, 4 * block);
    auto open = r.runFor (dc, block);
    EXPECT_NEAR (open[block / 2], 1.0f, 0.01f);

    // Without live mode the switch starts nothing.
    r.stutter.getLiveParam()->setRealValue (0.0f);
    const int held = r.stutter.getGrainStart();
    setOn (r, true);
    ASSERT_TRUE (test::deliverPending());
    r.runFor (silence, 2 * block);
    EXPECT_EQ (r.stutter.getGrainStart(), held);
}

TEST_F (StutterProcessorTest, waveformQueueGetsOneValueEveryThousandthOfABar)
{
    StutterRig r;
    auto q = r.stutter.getWaveformQueue();
    int total = 0;
    float values[1000];
    for (int i = 0; i < 100; ++i)
    {
        r.run (dc);
        // The queue is emptied after each block; a block of 512 samples brings five or six values
        // at one per 96, far below the 1000 that fit.
        total += q->read (values, 1000);
    }
    const int step = bar / 1000;
    // 51200 / 96 = 533 values, give or take the one still being gathered at the end.
    EXPECT_NEAR (total, 100 * block / step, 1);
    EXPECT_FLOAT_EQ (values[0], 1.0f);
}

} // namespace stutter_processor_test
