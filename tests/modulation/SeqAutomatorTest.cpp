/*
 * Writes step values into a 128-cell curve and checks the cells, the block output and the stored
 * state. A step value goes into the first cell of its step, and rebuildCurve fills the cells up to
 * the next step from shape, skew, destination and amount, so those are set before a rebuild. The
 * transport position then picks the place in the curve that process outputs. The last test runs
 * the path the other way: a held parameter's deviation is recorded into the cells, then replayed
 * as modulation.
 */
#include "modulation/SeqAutomator.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "support/ScopedTransport.h"
#include "support/TestEnvironment.h"
#include "support/TestProcessors.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <set>

namespace seq_automator_test
{

namespace
{
    constexpr int N = SeqAutomator::numCells;

    // Quadratic Bezier from 0 to 1 with control value q, the expected curve for the bent shapes.
    // With q = 0.5 it is the straight line t; with q = 0.8 it gives 0.65 at t = 0.5. Clamping t
    // keeps both ends exact.
    float bezier (float t, float q)
    {
        t = juce::jlimit (0.0f, 1.0f, t);
        return 2.0f * q * (t - t * t) + t * t;
    }

    class SeqAutomatorTest : public ::testing::Test
    {
    protected:
        void SetUp() override { seq.getSyncParam().applyValue (1.0f, false); }

        void setTransport (double ppq, bool playing = true) { transport.set (ppq, playing); }

        /** Puts the step values into the steps' first cells and rebuilds. */
        void setSteps (const std::vector<float>& values)
        {
            // Step k starts at cell k * N / S, rounded down: 16 steps start at 0, 8, 16 and so on,
            // 12 steps at 0, 10, 21. The count must be set before filling, and the rebuild comes
            // last because it draws the cells between the steps from these values.
            const auto S = (int) values.size();
            seq.getStepsParam().setRealValue ((float) S);
            seq.fillSteps (0.0f);
            for (int k = 0; k < S; ++k)
                seq.setCell (k * N / S, values[(size_t) k]);
            seq.rebuildCurve();
        }

        // Runs one block at the given beat position and returns its output.
        float outputAt (double ppq, bool playing = true)
        {
            setTransport (ppq, playing);
            seq.process (block, midi);
            return seq.getOutput();
        }

        test::ScopedTransport transport;
        SeqAutomator seq;
        juce::AudioBuffer<float> block { 2, 64 };
        juce::MidiBuffer midi;
    };

    // A plain rise with a few steps replaced. The curve tests depend on steps 0, 1, 2 and 15: step
    // 1 at 0.2 heads for step 2 at 0.8 or back to step 0 at -0.6, and step 15 at 0.9 wraps round
    // to step 0.
    std::vector<float> sixteenSteps()
    {
        std::vector<float> v (16, 0.0f);
        for (int k = 0; k < 16; ++k)
            v[(size_t) k] = -0.7f + 0.09f * (float) k;
        v[1] = 0.2f;
        v[2] = 0.8f;
        v[15] = 0.9f;
        v[0] = -0.6f;
        return v;
    }
}

TEST_F (SeqAutomatorTest, TheCurveBetweenStepsFollowsShapeSkewDestinationAndAmount)
{
    struct Case
    {
        const char* name;
        float dest, amount, shape, skew;
        /** The expected cell d of step 1 (cells 8 .. 15) for step values g (step 1) and h (step 2). */
        std::function<float (int d, float g, float h)> expected;
    };
    // Progress through step 1, which covers cells 8 to 15: cell 12 is half way, 0.5. It does not
    // reach 1, since cell 16 belongs to the next step.
    const auto t = [] (int d) { return (float) (d - 8) / 8.0f; };
    // Amount scales the way to the destination, and skew bends it. Linear to next gives 0.2 + 0.5
    // * 0.6 = 0.5 at cell 12. Half way to zero gives 0.15 there. A linear skew multiplies progress
    // by 0 at -50 %, 1 at 0 and 3 at +100 %, so the last one would reach 1.1 at cell 12 and is
    // clamped to 1.
    const Case cases[] = {
        { "linear to next", 1, 100, 1, 0, [&] (int d, float g, float h) { return g + t (d) * (h - g); } },
        { "half way to zero", 5, 50, 1, 0, [&] (int d, float g, float) { return g + t (d) * (0.5f * g - g); } },
        { "skew -50 % is a staircase", 1, 100, 1, -50, [&] (int, float g, float) { return g; } },
        { "skew +100 % overshoots and clamps", 1, 100, 1, 100,
          [&] (int d, float g, float h) { return juce::jlimit (-1.0f, 1.0f, g + t (d) * 3.0f * (h - g)); } },
        { "towards max", 3, 100, 1, 0, [&] (int d, float g, float) { return g + t (d) * (1.0f - g); } },
        { "towards the previous step", 2, 100, 1, 0, [&] (int d, float g, float) { return g + t (d) * (-0.6f - g); } },
        { "bezier", 1, 100, 2, 50, [&] (int d, float g, float h) { return g + bezier (t (d), 0.8f) * (h - g); } },
        { "quad", 1, 100, 3, -30,
          [&] (int d, float g, float h)
          {
              // 0.35 is the skew of -30 moved from -100 .. 100 onto 0 .. 1, which makes q 0.32. In
              // the same way, skew 50 becomes 0.75 and gives the 0.8 of the bezier case, and skew
              // 20 becomes 0.6 and gives an exponent of 2.5 in the exp case.
              const auto q = 0.35f * 1.2f - 0.1f;
              return g + (bezier (t (d), 1.0f - q) * t (d) + bezier (t (d), q) * (1.0f - t (d))) * (h - g);
          } },
        { "exp", 1, 100, 4, 20, [&] (int d, float g, float h) { return g + std::pow (t (d), 0.6f * 3.75f + 0.25f) * (h - g); } },
    };

    const auto steps = sixteenSteps();
    for (const auto& c : cases)
    {
        seq.getDestParam().setRealValue (c.dest);
        seq.getAmountParam().setRealValue (c.amount);
        seq.getShapeParam().setRealValue (c.shape);
        seq.getSkewParam().setRealValue (c.skew);
        // Called after the parameters are set, because the rebuild inside it is what applies them.
        setSteps (steps);
        const auto cells = seq.getCells();
        EXPECT_FLOAT_EQ (cells[8], steps[1]) << c.name << ": the step's own cell keeps its value";
        EXPECT_FLOAT_EQ (cells[16], steps[2]) << c.name;
        for (int d = 9; d < 16; ++d)
            EXPECT_NEAR (cells[(size_t) d], c.expected (d, steps[1], steps[2]), 1.0e-5f) << c.name << ", cell " << d;
    }
}

TEST_F (SeqAutomatorTest, TheLastStepRampsTowardsTheFirst)
{
    const auto steps = sixteenSteps();
    setSteps (steps);
    const auto cells = seq.getCells();
    // Step 15 starts at cell 120 and has no step after it, so it heads for step 0. Cell 124 is
    // half way from 0.9 to -0.6 and holds 0.15.
    for (int d = 121; d < N; ++d)
        EXPECT_NEAR (cells[(size_t) d], steps[15] + (float) (d - 120) / 8.0f * (steps[0] - steps[15]), 1.0e-5f) << d;
    // Reading past the last cell interpolates into cell 0.
    EXPECT_NEAR (seq.getValueAt (127.5f / 128.0f), 0.5f * (cells[127] + cells[0]), 1.0e-5f);
}

TEST_F (SeqAutomatorTest, LoopPositionsFollowTheLengthAndWrapBeforeTheSong)
{
    struct Case { double ppq; double len; float x; };
    // The loop lasts 4 * len beats, and x is the fraction of it passed. Beat 5 with one bar is
    // 1.25 loops, so 0.25. Beat -0.5 is -0.125 of a bar and wraps up to 0.875, while beat -4 lands
    // exactly on 0.
    const Case cases[] = {
        { 0.0, 0.25, 0.0f }, { 0.5, 0.25, 0.5f }, { 1.0, 0.25, 0.0f }, { 1.25, 0.25, 0.25f }, { 3.75, 0.25, 0.75f },
        { 0.0, 2.0, 0.0f }, { 2.0, 2.0, 0.25f }, { 4.0, 2.0, 0.5f }, { 6.0, 2.0, 0.75f }, { 8.0, 2.0, 0.0f },
        { 2.0, 1.0, 0.5f }, { 5.0, 1.0, 0.25f },
        { -0.5, 1.0, 0.875f }, { -0.5, 2.0, 0.9375f }, { -0.5, 0.25, 0.5f }, { -4.0, 1.0, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto x = SeqAutomator::loopPosition (c.ppq, 4, c.len);
        EXPECT_NEAR (x, c.x, 1.0e-6f) << "ppq " << c.ppq << ", len " << c.len;
        EXPECT_GE (x, 0.0f);
        // 1 itself is excluded, because the end of the loop is the same place as position 0.
        EXPECT_LT (x, 1.0f);
    }

    // The same through the block step, on a quarter-note loop of four steps.
    seq.getLengthParam().setRealValue (0.25f);
    // The beats below assume a loop of exactly one quarter note, so the test stops here if the
    // parameter rounded the length.
    ASSERT_FLOAT_EQ (seq.getLengthParam().getRealValue(), 0.25f);
    seq.getShapeParam().setRealValue (1.0f);
    seq.getSkewParam().setRealValue (-50.0f); // a staircase
    setSteps ({ -1.0f, -0.5f, 0.5f, 1.0f });
    // Each step lasts a quarter of a beat, so +0.1, +0.6 and +0.9 fall in steps 0, 2 and 3. They
    // lie well inside flat stretches, where interpolating between cells changes nothing.
    for (double beat : { 0.0, 1.0, 7.0, -1.0 })
    {
        EXPECT_NEAR (outputAt (beat + 0.1), -1.0f, 1.0e-5f) << beat;
        EXPECT_NEAR (outputAt (beat + 0.6), 0.5f, 1.0e-5f) << beat;
        EXPECT_NEAR (outputAt (beat + 0.9), 1.0f, 1.0e-5f) << beat;
    }
    EXPECT_NEAR (outputAt (-0.5), 0.5f, 1.0e-5f) << "a position before the song reads its wrapped cell";
}

TEST_F (SeqAutomatorTest, RangeOffMapsTheStepsOntoZeroToOne)
{
    seq.getSkewParam().setRealValue (-50.0f);
    // Four steps over the four-beat bar make one step a beat, so beats 0.1, 1.1, 2.1 and 3.1 read
    // the values in turn.
    setSteps ({ -1.0f, 1.0f, 0.0f, 0.5f });
    struct Case { float range; double ppq; float out; };
    // With range 0 the output is (v + 1) / 2, so 0.5 becomes 0.75. With range 1 the step value
    // comes out unchanged.
    const Case cases[] = { { 0.0f, 0.1, 0.0f }, { 0.0f, 1.1, 1.0f }, { 0.0f, 2.1, 0.5f }, { 0.0f, 3.1, 0.75f },
                           { 1.0f, 0.1, -1.0f }, { 1.0f, 1.1, 1.0f }, { 1.0f, 3.1, 0.5f } };
    for (const auto& c : cases)
    {
        seq.getRangeParam().applyValue (c.range, false);
        EXPECT_NEAR (outputAt (c.ppq), c.out, 1.0e-5f) << "range " << c.range << " at " << c.ppq;
    }
}

TEST_F (SeqAutomatorTest, DrawingAcrossTheEndFillsTheShortWayRoundFromEitherSide)
{
    // 64 steps are two cells wide, so cell 5 belongs to the step that starts at cell 4.
    seq.getStepsParam().setRealValue (64.0f);
    ASSERT_EQ (seq.getStepCell (5.0f / 128.0f), 4);
    ASSERT_EQ (seq.getStepCell (120.0f / 128.0f), 120);

    // Draws one stroke with two edits on empty steps and returns the first cells that changed.
    // Switching the interpolation off ends the stroke, so the next call starts a new one. The
    // cells are left as drawn for the checks further down.
    const auto touchedSteps = [&] (float from, float to)
    {
        seq.fillSteps (0.0f);
        seq.setDrawInterpolation (true);
        seq.setStepAt (from / 128.0f, 0.9f);
        seq.setStepAt (to / 128.0f, 0.3f);
        seq.setDrawInterpolation (false);
        std::set<int> touched;
        const auto cells = seq.getCells();
        for (int c = 0; c < N; c += 2)
            if (cells[(size_t) c] != 0.0f)
                touched.insert (c);
        return touched;
    };

    // Going over the end, 120 to 5 is 13 cells; the other way it is 115. Only steps on the short
    // way may change.
    const std::set<int> expected { 120, 122, 124, 126, 0, 2, 4 };
    EXPECT_EQ (touchedSteps (120.0f, 5.0f), expected);
    EXPECT_EQ (touchedSteps (5.0f, 120.0f), expected);

    // The fill is a ramp from the previous edit to this one; a step takes the value of its
    // last cell passed.
    touchedSteps (120.0f, 5.0f);
    const auto cells = seq.getCells();
    // The ramp covers 12 cells, from 120 to step cell 4 past the end. The step at 124 ends with
    // cell 125, which is 5 cells in, so it gets 0.65. The step at 2 ends with cell 3, 11 cells in,
    // and gets 0.35.
    EXPECT_NEAR (cells[124], 0.9f + (0.3f - 0.9f) * 5.0f / 12.0f, 1.0e-5f);
    EXPECT_NEAR (cells[2], 0.9f + (0.3f - 0.9f) * 11.0f / 12.0f, 1.0e-5f);

    // A new stroke does not join the last one.
    seq.fillSteps (0.0f);
    seq.setDrawInterpolation (true);
    seq.setStepAt (0.0f, 0.5f);
    seq.setDrawInterpolation (false);
    seq.setDrawInterpolation (true);
    seq.setStepAt (0.5f, 0.5f);
    const auto after = seq.getCells();
    // The edits went to cells 0 and 64. Cell 32 lies between them, so a value here would mean the
    // two strokes had been joined.
    EXPECT_EQ (after[32], 0.0f);
}

TEST_F (SeqAutomatorTest, StoredCellsAreReadWhateverTheArrayLength)
{
    const auto stateWith = [] (const juce::var& data)
    {
        juce::ValueTree tree ("mod0");
        tree.setProperty ("autoData", data, nullptr);
        return tree;
    };
    // Each value differs from its neighbour by 0.001, so a value read into the wrong cell is
    // noticed.
    const auto arrayOf = [] (int count, float first)
    {
        juce::Array<juce::var> values;
        for (int i = 0; i < count; ++i)
            values.add (first - 0.001 * i);
        return juce::var (values);
    };

    struct Case { const char* name; juce::var data; int filled; };
    const Case cases[] = { { "not an array", juce::var ("0.5, 0.5"), 0 },
                           { "missing", juce::var(), 0 },
                           { "40 values", arrayOf (40, 0.5f), 40 },
                           { "200 values", arrayOf (200, 0.5f), 128 } };
    for (const auto& c : cases)
    {
        SeqAutomator fresh;
        fresh.getSkewParam().setRealValue (-50.0f);
        // The cells start at 0.7, so a cell with no stored value has to be reset to 0 and cannot
        // keep its old content.
        fresh.fillSteps (0.7f);
        auto tree = stateWith (c.data);
        // Loaded parameters are the defaults: a staircase needs the skew stored too.
        fresh.getSkewParam().saveState (tree);
        fresh.setState (tree);
        const auto cells = fresh.getCells();
        for (int i = 0; i < N; ++i)
        {
            // Every step's first cell holds its stored value (0 where none was stored).
            const auto step = fresh.getStepCell ((float) i / N);
            // With 40 stored values, a step starting at cell 32 holds 0.468 and one starting at
            // cell 40 or later holds 0. Of 200 values only the first 128 have a cell.
            const auto want = step < c.filled ? 0.5f - 0.001f * (float) step : 0.0f;
            EXPECT_NEAR (cells[(size_t) step], want, 1.0e-6f) << c.name << ", cell " << i;
        }
    }
}

TEST_F (SeqAutomatorTest, StateRoundTripsToTheSameTree)
{
    seq.getStepsParam().setRealValue (12.0f);
    seq.getShapeParam().setRealValue (3.0f);
    seq.getDestParam().setRealValue (4.0f);
    seq.getAmountParam().setRealValue (35.0f);
    seq.getSkewParam().setRealValue (20.0f);
    seq.getLengthParam().setRealValue (2.0f);
    // The sine gives uneven step values within -1 .. 1, so swapped or shifted steps would show in
    // the comparison.
    for (int k = 0; k < 12; ++k)
        seq.setCell (k * N / 12, std::sin ((float) k));
    seq.rebuildCurve();

    juce::ValueTree first ("mod0");
    seq.getState (first);
    SeqAutomator loaded;
    loaded.setState (first);
    juce::ValueTree second ("mod0");
    loaded.getState (second);

    EXPECT_EQ (first.toXmlString(), second.toXmlString());
    EXPECT_EQ (loaded.getCells(), seq.getCells());
    // The stored array holds the whole curve, one value per cell, not just the twelve step values.
    EXPECT_EQ (first.getProperty ("autoData").getArray()->size(), N);
}

TEST_F (SeqAutomatorTest, NoStateIsLoadedWhileTheLoadingThreadStops)
{
    juce::ValueTree tree ("mod0");
    juce::Array<juce::var> zeros;
    for (int i = 0; i < N; ++i)
        zeros.add (0.0);
    tree.setProperty ("autoData", zeros, nullptr);
    // The cells differ from the zeros in the tree, so a load that went through would show at once.
    seq.fillSteps (0.4f);

    struct Loader : juce::Thread
    {
        Loader (SeqAutomator& s, juce::ValueTree t) : juce::Thread ("Plug Load-Save Thread"), target (s), state (t) {}
        void run() override
        {
            // The thread asks itself to stop before it loads, so setState runs on a thread that is
            // already due to exit and must leave the cells alone.
            signalThreadShouldExit();
            target.setState (state);
            done = true;
        }
        SeqAutomator& target;
        juce::ValueTree state;
        std::atomic<bool> done { false };
    } loader (seq, tree);

    loader.startThread();
    ASSERT_TRUE (test::pumpUntil ([&] { return loader.done.load(); }));
    // The loader holds a reference to seq, so it is stopped before the cells are read and before
    // either object goes out of scope.
    loader.stopThread (2000);
    EXPECT_FLOAT_EQ (seq.getCells()[0], 0.4f);
}

TEST_F (SeqAutomatorTest, ARecordedMovementLandsAtThePlayPositionAndReplaysAroundTheBase)
{
    struct Rig : test::PassThroughProcessor
    {
        Rig() : test::PassThroughProcessor (2) { topLevel = true; }
        void put (AutoMod::Ptr mod)
        {
            // The modulator list is changed under its lock. Slot 0 matches the modulation depth
            // set for index 0 below.
            const juce::ScopedLock sl (modLock);
            modulators.set (0, mod);
        }
        void run (juce::AudioBuffer<float>& block)
        {
            juce::MidiBuffer m;
            processMods (block, m);
        }
    } rig;

    auto* recorder = new SeqAutomator();
    // recorder is a plain pointer. This counted one keeps the modulator alive to the end of the
    // test.
    AutoMod::Ptr hold (recorder);
    recorder->getSyncParam().applyValue (1.0f, false);
    // Range starts off, so that the check after recordParameter shows the recording itself
    // switched it on.
    recorder->getRangeParam().applyValue (0.0f, false);
    rig.put (recorder);
    auto* target = rig.getParam (0);
    target->applyValue (0.5f, false);
    // Full depth makes the modulation offset equal to the recorded deviation, which the replay
    // check relies on.
    target->getValueObject()->setModScalar (0, 1.0f);

    // The value passed here, 0.5, is the base. Recorded cells hold the distance from it: 0.8 gives
    // 0.3 and 0.3 gives -0.2.
    recorder->recordParameter (target, target->getValue());
    EXPECT_TRUE (recorder->hasRecordChange());
    EXPECT_EQ (recorder->getRangeParam().getValue(), 1.0f) << "recording plays back bipolar";
    recorder->clearRecordChange();

    // Held at 0.8 while the transport plays at bar position 0.3 (step 4 of 16).
    target->beginGesture();
    target->applyValue (0.8f, false);
    // Beat 1.2 of a four-beat bar is 0.3, and 0.3 * 16 = 4.8 falls in step 4.
    setTransport (1.2);
    rig.run (block);
    EXPECT_NEAR (recorder->getCells()[(size_t) recorder->getStepCell (0.3f)], 0.3f, 1.0e-5f);
    EXPECT_TRUE (target->getValueObject()->drivenByModulator.load());
    EXPECT_EQ (target->getModOffset(), 0.0f) << "the held parameter is what the user hears";
    EXPECT_NEAR (target->getValue(), 0.8f, 1.0e-6f);

    // While stopped the next step takes the deviation too.
    target->applyValue (0.3f, false);
    // Beat 2.2 is position 0.55, in step 8. Adding 1/16 gives a position in step 9, the neighbour
    // that is written as well.
    setTransport (2.2, false);
    rig.run (block);
    const auto cells = recorder->getCells();
    EXPECT_NEAR (cells[(size_t) recorder->getStepCell (0.55f)], -0.2f, 1.0e-5f);
    EXPECT_NEAR (cells[(size_t) recorder->getStepCell (0.55f + 1.0f / 16.0f)], -0.2f, 1.0e-5f);

    // Let go: the base returns and the sequence replays the deviation as modulation.
    target->endGesture();
    // The end of a gesture takes effect through the message loop, so it is pumped before the next
    // block runs.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! target->isInGesture(); }));
    // Beat 1.0 is cell 32, the first cell of step 4. It holds the recorded 0.3 itself, with no
    // ramp towards the next step mixed in.
    setTransport (1.0); // the start of the recorded step
    rig.run (block);
    EXPECT_NEAR (target->getValue(), 0.5f, 1.0e-6f);
    EXPECT_FALSE (target->getValueObject()->drivenByModulator.load());
    // The first block after the release restores the base and clears the flag. The offset is read
    // after this second one.
    rig.run (block);
    EXPECT_NEAR (target->getModOffset(), 0.3f, 1.0e-5f);

    // Stopping the recording while the target is held leaves it free for modulation.
    target->beginGesture();
    // A block has to run during the gesture for the recorder to mark the target as driven again.
    // Without that, the check after stopRecording would prove nothing.
    rig.run (block);
    ASSERT_TRUE (target->getValueObject()->drivenByModulator.load());
    recorder->stopRecording();
    EXPECT_FALSE (target->getValueObject()->drivenByModulator.load());
    // Closes the gesture opened above, so that the target is not left held when the rig is
    // destroyed.
    target->endGesture();
    EXPECT_FALSE (recorder->isRecording());
    EXPECT_EQ (recorder->getRecordTarget(), nullptr);
}

} // namespace seq_automator_test
