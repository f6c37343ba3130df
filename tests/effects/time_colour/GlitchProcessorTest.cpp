/*
 * Runs known signals through a glitch processor block by block and checks which part of the
 * previous bar the replayed samples come from. GlitchRig publishes a tempo on the shared play
 * head, prepares the processor and sets all sixteen step chances to zero, so repeats come just
 * from the steps a test raises. Tests set parameters first, then call runFor, whose sample counter
 * carries on between calls, and compare the returned left channel with the ramp or with levels
 * from rmsOf. A slice replays the bar before it, so replay checks start in the second bar, at
 * fireAt.
 */
#include "effects/time_colour/GlitchProcessor.h"
#include "core/InternalPluginFactory.h"
#include "support/TestEnvironment.h"
#include "support/AudioThreadProbe.h"
#include <gtest/gtest.h>
#include <cmath>
#include <thread>

namespace glitch_processor_test
{

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int bar = 96000; // 120 bpm, 4/4
    // 6000 samples, so step 3 covers samples 18000 to 23999 of a bar, where the ramp climbs from
    // 0.25 to 0.3.
    constexpr int sixteenth = bar / 16;

    /** Time as the signal: a ramp through each bar, so any sample tells where it came from. */
    float ramp (juce::int64 t) { return 0.1f + 0.8f * (float) (t % bar) / (float) bar; }

    // One prepared processor together with the transport it reads. The rig publishes tempo, time
    // signature and the playing flag but sets no song position, so tests reckon bars by counting
    // the samples they have processed.
    class GlitchRig
    {
    public:
        explicit GlitchRig (bool playing = true)
        {
            shared->sampleRate = rate;
            info.setBpm (120.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            info.setIsPlaying (playing);
            shared->playHead.setPosition (info);
            glitch.modAccumulate = true;
            // A fixed seed makes random draws repeat from run to run.
            glitch.setRandomSeed (5);
            glitch.setPlayHead (&shared->playHead);
            glitch.prepareToPlay (rate, block);
            glitch.getFilter().getEnabledParam()->setRealValue (0.0f); // the raw slices
            // With every step at zero nothing fires by itself; stepThree or a test raises single
            // steps afterwards.
            for (int i = 0; i < 16; ++i)
                glitch.getChances().setProbability (i, 0.0f);
        }

        /** The sixteenth at step 3 fires in every bar, Length 1/16 bar, four repeats. */
        void stepThree (float repeats = 4.0f, float decay = 0.0f)
        {
            glitch.getChances().setProbability (3, 1.0f);
            glitch.getLengthParam()->setRealValue (1.0f / 16.0f);
            glitch.getRepeatsParam()->setRealValue (repeats);
            glitch.getDecayParam()->setRealValue (decay);
        }

        // Leaves the repeats alone in the output. The mute ramps in, so checks for silence must
        // skip the start of the run.
        void muteDry() { glitch.getDryNode().getMute().setRealValue (1.0f); }

        std::vector<float> runFor (const std::function<float (juce::int64)>& signal, int numSamples)
        {
            // Grows by whole blocks, so the result can be longer than asked: 143664 samples come
            // back as 281 blocks, 143872 samples.
            std::vector<float> out;
            while ((int) out.size() < numSamples)
            {
                juce::AudioBuffer<float> b (2, block);
                // Both channels get the same signal, indexed by the rig's running counter rather
                // than from zero on each call.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        b.setSample (ch, i, signal (samples + i));
                juce::MidiBuffer midi;
                glitch.processBlock (b, midi);
                // Moves on after every block so that a second runFor continues the signal without
                // a jump. Afterwards the counter points just past the last sample returned.
                samples += block;
                for (int i = 0; i < block; ++i)
                    out.push_back (b.getSample (0, i));
            }
            return out;
        }

        // Declared before the processor, so it is built first and destroyed last: the play head
        // that the processor points to outlives it. The object is shared by every holder in the
        // process, which is why the constructor sets its sample rate and position afresh.
        juce::SharedResourcePointer<MySharedData> shared;
        juce::AudioPlayHead::PositionInfo info;
        GlitchProcessor glitch;
        juce::int64 samples = 0;
    };

    /** The block in which the write position first enters step 3 of the second bar. */
    constexpr int fireAt = ((bar + 3 * sixteenth) / block) * block;

    // Root mean square of x[from..from + count). The range must lie inside x and count must not be
    // zero, since it is the divisor.
    double rmsOf (const std::vector<float>& x, size_t from, size_t count)
    {
        double s = 0.0;
        for (size_t i = from; i < from + count; ++i)
            s += (double) x[i] * x[i];
        return std::sqrt (s / (double) count);
    }
}

class GlitchProcessorTest : public test::DataRootsTest {};

TEST_F (GlitchProcessorTest, parametersAndFactory)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (11));
    auto* g = dynamic_cast<GlitchProcessor*> (made.get());
    ASSERT_NE (g, nullptr);
    EXPECT_EQ (g->getName(), "Grizzet");
    // Listed in index order, which the index-based calls here and in the state test rely on.
    // Spaces are stripped before comparing, so "Filter LFO Freq" has to match "FilterLFOFreq".
    const char* names[] = { "intPlugEnabled", "Dry", "Wet", "Length", "Repeats", "Decay", "Pan", "Reverse Chance",
                            "Pitch Chance", "Pitch Shift", "Pitch Ramp", "Filter intPlugEnabled", "Filter Mix",
                            "Filter Freq", "Filter Res", "Filter Gain", "Filter LFO Freq", "Filter LFO Amp",
                            "Filter LFO Warp", "Filter LFO Phase", "ADSR Attack", "ADSR Decay", "ADSR Sustain", "ADSR Release" };
    ASSERT_EQ (g->getParams().size(), 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ (g->getParam (i)->getParamName(), juce::String (names[i]).removeCharacters (" ")) << i;
    // The display name is a separate string from the parameter name: index 16 shows "Filter LFO
    // F".
    EXPECT_EQ (g->getParam (16)->getName (100), "Filter LFO F");
    // Comparing the pointers proves that both parameters share one value, so moving either moves
    // the other.
    EXPECT_EQ (g->getParam (13)->getValueObject(), g->getFilter().getFreqParam()->getValueObject());
    EXPECT_FLOAT_EQ (g->getLengthParam()->getRealValue(), 0.5f);
    EXPECT_EQ (g->getLengthParam()->getUnits(), "meas");
    EXPECT_FLOAT_EQ (g->getRepeatsParam()->getRealValue(), 8.0f);
    EXPECT_EQ (g->getPitchShiftParam()->getUnits(), "semis");

    // The filter's sweep is a locked LFO of the glitch, and "Filter LFO Freq" drives it.
    auto mod = g->getModulator (0);
    ASSERT_NE (mod, nullptr);
    EXPECT_EQ (mod->type.load(), 1);
    EXPECT_TRUE (mod->locked.load());
    EXPECT_NE (g->getFilter().getFreqParam()->getValueObject()->peekModScalar (0), 0.0f);
}

TEST_F (GlitchProcessorTest, aFiredSixteenthReplaysThePreviousBarFourTimesThenStops)
{
    GlitchRig r;
    r.muteDry();
    r.stepThree();
    // Step 3 of the second bar begins at 96000 + 18000 = 114000. That lies in block 222, so fireAt
    // is 222 * 512 = 113664: the repeats are expected from the start of the block, 336 samples
    // before the step itself. The run goes one sixteenth past the fourth repeat to show the
    // silence.
    auto out = r.runFor (ramp, fireAt + 5 * sixteenth);

    // Nothing before the step fires.
    EXPECT_LT (rmsOf (out, (size_t) bar, (size_t) (fireAt - bar)), 1e-6);

    // Four passes over the sixteenth at step 3 of the bar before, each one slice long.
    const float fadeLength = juce::jmin ((float) rate / 50.0f, sixteenth / 10.0f); // 600 samples
    const auto expectedAt = [&] (int j) { return ramp (3 * sixteenth + (j % sixteenth) + 1); };
    // The playback gain is measured in the middle of the first repeat, far from the fades, instead
    // of being assumed. The ramp there is about 0.275. Later samples must then agree with this one
    // gain to within a tenth.
    const float gain = out[(size_t) (fireAt + sixteenth / 2)] / expectedAt (sixteenth / 2);
    ASSERT_GT (gain, 0.5f);
    for (int repeat = 0; repeat < 4; ++repeat)
    {
        // Stays 10 samples clear of both 600-sample fades, so j runs from 610 to below 5390.
        for (int j = (int) fadeLength + 10; j < sixteenth - (int) fadeLength - 10; j += 97)
        {
            const int at = fireAt + repeat * sixteenth + j;
            EXPECT_NEAR (out[(size_t) at] / expectedAt (j), gain, 0.1f * gain) << repeat << " " << j;
        }
        // The slice edges fade in and out over at most 20 ms and a tenth of the slice.
        EXPECT_LT (std::abs (out[(size_t) (fireAt + repeat * sixteenth + sixteenth - 1)]), 0.02f) << repeat;
        EXPECT_LT (std::abs (out[(size_t) (fireAt + repeat * sixteenth + 2)]), 0.05f) << repeat;
        // Two samples after the fade-in the slice must already be above 90 % of its gain, which
        // bounds the fade's length from above.
        const int pastFade = (int) fadeLength + 2;
        EXPECT_GT (out[(size_t) (fireAt + repeat * sixteenth + pastFade)] / expectedAt (pastFade), 0.9f * gain) << repeat;
    }
    // Then silence.
    EXPECT_LT (rmsOf (out, (size_t) (fireAt + 4 * sixteenth + 10), (size_t) (sixteenth - 20)), 1e-6);
}

TEST_F (GlitchProcessorTest, decayLowersEachRepeat)
{
    // Each call builds a new rig, so both runs start from the same state and seed and differ only
    // in the decay.
    auto repeatLevels = [] (float decay)
    {
        GlitchRig r;
        r.muteDry();
        r.stepThree (4.0f, decay);
        auto out = r.runFor ([] (juce::int64 t) { return 0.5f * (float) std::sin (t * 0.05); }, fireAt + 4 * sixteenth);
        std::vector<double> levels;
        // Measures samples 1000 to 4999 of each 6000-sample repeat, which keeps the fades out. The
        // sine's period is about 126 samples, so the window holds some 32 cycles and its phase
        // hardly matters.
        for (int k = 0; k < 3; ++k)
            levels.push_back (20.0 * std::log10 (rmsOf (out, (size_t) (fireAt + k * sixteenth + 1000), 4000)));
        return levels;
    };
    const auto flat = repeatLevels (0.0f);
    const auto decayed = repeatLevels (3.0f);
    // Subtracting the undecayed run cancels the slice's own level and the playback gain. A decay
    // of 3 leaves 0, -3 and -6 dB for the three repeats.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR (decayed[(size_t) k] - flat[(size_t) k], -3.0 * k, 0.05) << k;
}

TEST_F (GlitchProcessorTest, reverseAndPitchShapeTheReadOfTheSlice)
{
    // slope is the expected read speed relative to the input, negative for backwards; period is
    // the length of one repeat in the output.
    struct Case { float reverse; float pitchChance; float shift; float pitchRamp; double slope; int period; };
    // Twelve semitones double the speed, hence a slope of 2. The first row also sets a pitch ramp,
    // but with a pitch chance of zero it must not bend the reversed read.
    const Case cases[] = {
        { 100.0f, 0.0f, 0.0f, 50.0f, -1.0, sixteenth },  // backwards
        { 0.0f, 100.0f, 12.0f, 0.0f, 2.0, sixteenth },   // twice the input per repeat at double speed
        { 100.0f, 100.0f, 12.0f, 0.0f, 2.0, sixteenth }, // a pitched repeat plays forwards
    };
    for (auto& c : cases)
    {
        GlitchRig r;
        r.muteDry();
        r.stepThree();
        r.glitch.getReverseParam()->setRealValue (c.reverse);
        r.glitch.getPitchChanceParam()->setRealValue (c.pitchChance);
        r.glitch.getPitchShiftParam()->setRealValue (c.shift);
        r.glitch.getPitchRampParam()->setRealValue (c.pitchRamp);
        auto out = r.runFor (ramp, fireAt + 3 * sixteenth);

        for (int repeat = 0; repeat < 2; ++repeat)
        {
            // Both points lie inside one repeat, at 1500 and 3500 of its 6000 samples, away from
            // the fades and the jump back to the slice start.
            const size_t a = (size_t) (fireAt + repeat * c.period + 1500), b = a + 2000;
            // Only a rough gain, since a reversed or pitched read is elsewhere in the slice by
            // then. Reversed, it is near 22500, where the ramp is 0.2875 instead of 0.2625, so the
            // slope comes out near -0.91. The 25 % tolerance absorbs that.
            const double gain = std::abs (out[a]) / ramp (3 * sixteenth + 1500);
            // Normal speed raises the ramp by 2000 * 0.8 / 96000, about 0.0167, over this
            // distance. The floor of 0.2 keeps a nearly silent output from blowing up the
            // quotient.
            const double slope = (out[b] - out[a]) / (2000.0 * 0.8 / bar) / juce::jmax (0.2, gain);
            EXPECT_NEAR (slope, c.slope, 0.25 * std::abs (c.slope)) << c.reverse << " " << c.shift << " repeat " << repeat;
        }
    }
}

TEST_F (GlitchProcessorTest, oneRepeatPlaysOnceAndAStoppedHostRecordsNothing)
{
    {
        GlitchRig r;
        r.muteDry();
        r.stepThree (1.0f);
        auto out = r.runFor (ramp, fireAt + 3 * sixteenth);
        EXPECT_GT (rmsOf (out, (size_t) (fireAt + 1000), 4000), 0.1);
        // Covers the time that a second and a third repeat would have filled.
        EXPECT_LT (rmsOf (out, (size_t) (fireAt + sixteenth + 10), 2 * sixteenth - 20), 1e-6);
    }
    {
        GlitchRig stopped (false);
        stopped.muteDry();
        // Two steps are certain to fire if the transport counts at all, so silence over two bars
        // shows that the stopped state holds them back.
        stopped.glitch.getChances().setProbability (0, 1.0f);
        stopped.stepThree();
        auto out = stopped.runFor (ramp, 2 * bar);
        const size_t afterMute = (size_t) rate / 4; // the dry strip's mute ramps over 100 ms
        EXPECT_LT (rmsOf (out, afterMute, out.size() - afterMute), 1e-7);
    }
}

TEST_F (GlitchProcessorTest, tailIsRepeatsTimesTheSlice)
{
    GlitchRig r;
    r.stepThree (8.0f);
    // Must follow stepThree, which sets the length to 1/16 bar. Eight repeats of 0.5 s give the 4
    // s expected below.
    r.glitch.getLengthParam()->setRealValue (0.25f); // half a second at 120 bpm
    // Includes the block in which step 3 fires before the tail is read.
    r.runFor (ramp, fireAt + block);
    EXPECT_NEAR (r.glitch.getTailLengthSeconds(), 4.0, 1e-3);

    GlitchProcessor unprepared;
    EXPECT_DOUBLE_EQ (unprepared.getTailLengthSeconds(), 0.0);
}

TEST_F (GlitchProcessorTest, withoutChancesTheInputPassesThroughTheDryStrip)
{
    GlitchRig r;
    auto out = r.runFor (ramp, 2 * bar);
    for (size_t i = 0; i < out.size(); i += 7)
        ASSERT_NEAR (out[i], ramp ((juce::int64) i), 1e-5f) << i;
}

TEST_F (GlitchProcessorTest, stateKeepsTheStepChancesAndTheFilter)
{
    GlitchRig source;
    source.glitch.getChances().setProbability (5, 0.75f);
    source.glitch.getChances().setProbability (12, 0.25f);
    source.glitch.getParam (14)->setRealValue (3.0f); // "Filter Res"
    juce::ValueTree tree ("Grizzet");
    source.glitch.saveExtraState (tree);
    EXPECT_TRUE (tree.getChildWithName ("filter").isValid());
    EXPECT_TRUE (tree.hasProperty ("prob5"));

    GlitchRig target;
    // Narrows the range on purpose, so the last two checks can tell that loading restores 1 to 16.
    target.glitch.getRepeatsParam()->getValueObject()->setCurrentRange (2.0f, 3.0f);
    target.glitch.loadExtraState (tree);
    EXPECT_FLOAT_EQ (target.glitch.getChances().getProbability (5), 0.75f);
    EXPECT_FLOAT_EQ (target.glitch.getChances().getProbability (12), 0.25f);
    EXPECT_FLOAT_EQ (target.glitch.getChances().getProbability (3), 0.0f);
    // The step chances can be read right after loading, but the filter's value is awaited while
    // messages are pumped.
    ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (target.glitch.getParam (14)->getRealValue() - 3.0f) < 1e-3f; }));
    // Older states end up with the current ranges.
    EXPECT_FLOAT_EQ (target.glitch.getRepeatsParam()->getCurrentRangeStart(), 1.0f);
    EXPECT_FLOAT_EQ (target.glitch.getRepeatsParam()->getCurrentRangeEnd(), 16.0f);
}

TEST_F (GlitchProcessorTest, aSlowerTempoGetsItsLongerRingFromTheMessageThread)
{
    GlitchRig r;
    r.runFor (ramp, block);
    // The ring holds two bars: 192000 samples at 120 bpm. At 60 bpm a bar takes twice as long, so
    // 384000 are needed.
    EXPECT_EQ (r.glitch.getRingLength(), 2 * bar);
    r.info.setBpm (60.0);
    r.shared->playHead.setPosition (r.info);
    // Until the longer ring arrives the input passes alone.
    auto waiting = r.runFor (ramp, block);
    // The counter has already moved past this block, so its first sample is samples - block and
    // entry 100 is sample 612.
    EXPECT_NEAR (waiting[100], ramp (r.samples - block + 100), 1e-5f);
    EXPECT_EQ (r.glitch.getRingLength(), 2 * bar);
    // The condition itself processes a block on each try, so message handling and audio processing
    // alternate until the new ring is in use.
    ASSERT_TRUE (test::pumpUntil ([&] { r.runFor (ramp, block); return r.glitch.getRingLength() == 4 * bar; }, 3000));
    EXPECT_EQ (r.glitch.storageSwaps.load(), 1);
}

TEST_F (GlitchProcessorTest, theBufferViewGetsSectionLevelsSliceAndPlayPositionsWithoutAllocating)
{
    GlitchRig r;
    r.stepThree();
    auto queue = r.glitch.getLevelQueue();
    // A mean square cannot be negative, so -1 marks a section that has not been reported.
    std::vector<float> meanSquares (GlitchProcessor::numLevelSections, -1.0f);
    std::vector<float> pairs (4096);
    // The queue carries pairs of floats, section index then mean square. A later pair for the same
    // section overwrites the earlier one.
    const auto drain = [&] {
        const int n = queue->read (pairs.data(), (int) pairs.size());
        ASSERT_EQ (n % 2, 0);
        for (int i = 0; i < n; i += 2)
        {
            const int section = (int) pairs[(size_t) i];
            ASSERT_TRUE (section >= 0 && section < GlitchProcessor::numLevelSections) << section;
            meanSquares[(size_t) section] = pairs[(size_t) i + 1];
        }
    };
    r.runFor ([] (juce::int64) { return 0.0f; }, block);
    drain();
    // Taken after the first block, so whatever preparation and the first tempo did to the count is
    // already included.
    const int generation = r.glitch.getLevelGeneration();

    // First bar at 0.5, second at 0.25: each section's level is the signal written there.
    // The blocks run on a thread of their own, as a host's audio thread would.
    float playSeen = -1.0f;
    juce::int64 allocatingBlock = -1;
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, block);
        juce::MidiBuffer midi;
        // Starts at the second block because the silent one above was the first. The remaining
        // blocks end exactly at 192000, the ring's full length.
        for (juce::int64 t = block; t < 2 * bar; t += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    b.setSample (ch, i, t + i < bar ? 0.5f : 0.25f);
            // The probe spans just the processBlock call and is stopped before the test's own
            // work. The result is kept in a variable and checked after the join.
            test::AudioThreadProbe probe;
            r.glitch.processBlock (b, midi);
            probe.stop();
            if (probe.allocations() != 0 && allocatingBlock < 0)
                allocatingBlock = t;
            // First true at sample 114688, two blocks after the step fired, when the play position
            // should lie inside the slice.
            if (t > bar + 3 * sixteenth + block && playSeen < 0.0f)
                playSeen = r.glitch.getPlayPosition();
            // Empties the queue every 32768 samples so that unread levels do not pile up.
            if ((t / block) % 64 == 0)
                drain();
        }
    });
    audio.join();
    EXPECT_EQ (allocatingBlock, -1) << "publishing allocates nothing";
    r.runFor ([] (juce::int64) { return 0.0f; }, block); // leaves the last section
    drain();
    // Mean squares are 0.5 * 0.5 = 0.25 in the first half and 0.25 * 0.25 = 0.0625 in the second.
    // The outer sections are left out because silent blocks were written at the start of the ring.
    for (int s = 3; s < GlitchProcessor::numLevelSections - 2; ++s)
        ASSERT_NEAR (meanSquares[(size_t) s], s < GlitchProcessor::numLevelSections / 2 ? 0.25f : 0.0625f, 1e-4f) << s;
    // Filling the ring and wrapping round must not count as a new generation.
    EXPECT_EQ (r.glitch.getLevelGeneration(), generation);

    // Step 3 fired in the second bar and replays step 3 of the first: a sixteenth from 3/16 of a bar.
    EXPECT_EQ (r.glitch.getSliceStart(), 3 * sixteenth);
    EXPECT_EQ (r.glitch.getSliceEnd(), 4 * sixteenth);
    EXPECT_GE (playSeen, (float) (3 * sixteenth));
    EXPECT_LE (playSeen, (float) (4 * sixteenth));

    // A new bar length empties the ring, and says so.
    r.info.setBpm (150.0);
    r.shared->playHead.setPosition (r.info);
    r.runFor ([] (juce::int64) { return 0.0f; }, block);
    EXPECT_EQ (r.glitch.getLevelGeneration(), generation + 1);
}

} // namespace glitch_processor_test
