/*
 * Checks how a recorded take becomes a loop of whole bars: frames beyond the loop are added onto
 * its start, both take edges are faded and the result can be rotated. Each take frame holds its
 * own value, so one loop sample tells which frames went into it. Most tests call the static
 * functions directly with a Job; the last runs the helper's thread and waits for its change
 * message before it reads the clip.
 */
#include "engine/LoopRecordHelper.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>

namespace loop_record_helper_test
{

namespace
{
    /** A take whose frame i holds 0.25 + i / 1e6 on the left and minus that on the right. */
    TakeBuffer& fillTake (TakeBuffer& take, int frames)
    {
        take.reserve (frames);
        juce::AudioBuffer<float> block (2, 1000);
        for (int start = 0; start < frames; start += 1000)
        {
            // The last block may be short: 1500 frames would go in as 1000 and then 500.
            const int n = juce::jmin (1000, frames - start);
            for (int i = 0; i < n; ++i)
            {
                const auto v = 0.25f + (float) (start + i) / 1.0e6f;
                block.setSample (0, i, v);
                block.setSample (1, i, -v);
            }
            // The returned count must match, or a take cut short would go unnoticed and spoil the
            // later comparisons.
            EXPECT_EQ (take.write (block, n, start), n);
        }
        return take;
    }

    float takeValue (int i) { return 0.25f + (float) i / 1.0e6f; }

    // With b at 0 the condition is false for every index from 0 up, so the gain is 1 and nothing
    // is divided by zero. With b at 3000, index 1500 gives 0.5.
    float fadeIn (int i, int b) { return i < b ? (float) i / (float) b : 1.0f; }
}

TEST (LoopRecordHelper, LoopLengthIsTheTakesWholeBars)
{
    struct Case { int take, bar, loop; };
    // The loop is the bar length times the bars that fit completely: 294000 / 96000 is 3.06, so 3
    // bars or 288000 frames.
    const Case cases[] = {
        { 200000, 96000, 192000 }, // 2 bars and 8000 over
        { 96000, 96000, 96000 },
        { 95999, 96000, 0 },       // under a bar: no loop
        { 0, 96000, 0 },
        { 150000, 96000, 96000 },
        { 294000, 96000, 288000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LoopRecordHelper::loopLengthFor (c.take, c.bar), c.loop) << c.take;

    EXPECT_EQ (LoopRecordHelper::fadeLengthFor (96000), 3000);
    // Both results are a thirty-second of the bar with the fraction dropped: 88200 / 32 is
    // 2756.25.
    EXPECT_EQ (LoopRecordHelper::fadeLengthFor (88200), 2756); // 120 bpm 4/4 at 44.1 kHz
}

TEST (LoopRecordHelper, FadesBothEdgesAndFoldsTheOverhangOntoTheStart)
{
    TakeBuffer take;
    fillTake (take, 200000);
    LoopRecordHelper::Job job;
    job.takeEnd = 200000;
    job.loopLength = 192000;
    job.fadeLength = 3000;
    juce::AudioBuffer<float> loop;
    ASSERT_TRUE (LoopRecordHelper::buildLoop (take, job, loop));
    ASSERT_EQ (loop.getNumSamples(), 192000);

    // Index 0 begins silent and fades in; beyond the fade the overhang (frames 192000 on,
    // at full level until its own fade-out) lies on top of the take's start.
    for (int i : { 0, 1, 1500, 2999, 3000, 4999, 7999 })
    {
        // The take's fade-out covers frames 197000 to 199999, which fold to indices 5000 to 7999.
        // At 7999 the overhang's gain is 1 - 2999/3000, so it ends almost silent.
        const float overhang = takeValue (192000 + i) * (i >= 5000 ? 1.0f - (float) (i - 5000) / 3000.0f : 1.0f);
        EXPECT_NEAR (loop.getSample (0, i), takeValue (i) * fadeIn (i, 3000) + overhang, 1.0e-5f) << i;
        EXPECT_NEAR (loop.getSample (1, i), -loop.getSample (0, i), 1.0e-6f) << i;
    }
    // Past the fold the take stands alone.
    for (int i : { 8000, 100000, 191999 })
        EXPECT_FLOAT_EQ (loop.getSample (0, i), takeValue (i)) << i;
}

TEST (LoopRecordHelper, ATakeOfExactlyTheLoopIsOnlyFadedAndTrimmed)
{
    TakeBuffer take;
    fillTake (take, 96000);
    LoopRecordHelper::Job job;
    job.takeEnd = 96000;
    job.loopLength = 96000;
    job.fadeLength = 3000;
    juce::AudioBuffer<float> loop;
    ASSERT_TRUE (LoopRecordHelper::buildLoop (take, job, loop));
    ASSERT_EQ (loop.getNumSamples(), 96000);
    for (int i : { 0, 1000, 3000, 50000, 92999 })
        EXPECT_FLOAT_EQ (loop.getSample (0, i), takeValue (i) * fadeIn (i, 3000)) << i;
    // The last 3000 frames fade out towards silence; nothing was added on top.
    EXPECT_NEAR (loop.getSample (0, 95999), takeValue (95999) / 3000.0f, 1.0e-6f);
    // The fade-out starts at 93000, so 94500 is halfway through it.
    EXPECT_NEAR (loop.getSample (0, 94500), takeValue (94500) * 0.5f, 1.0e-6f);
}

TEST (LoopRecordHelper, RotationPutsTheTakesFirstFrameAtItsBarOffset)
{
    TakeBuffer take;
    fillTake (take, 100000);
    LoopRecordHelper::Job job;
    job.takeEnd = 100000;
    job.loopLength = 96000;
    // Take frame f lands at (f + 30000) % 96000: frame 66000 at 0, and frame 96000 at 30000 on top
    // of frame 0. The fade length of 0 leaves the sums unscaled.
    job.rotation = 30000;
    job.fadeLength = 0;
    juce::AudioBuffer<float> loop;
    ASSERT_TRUE (LoopRecordHelper::buildLoop (take, job, loop));
    EXPECT_FLOAT_EQ (loop.getSample (0, 30000), takeValue (0) + takeValue (96000));
    EXPECT_FLOAT_EQ (loop.getSample (0, 95999), takeValue (65999));
    EXPECT_FLOAT_EQ (loop.getSample (0, 0), takeValue (66000));
    // Frames past one loop land on the ones recorded a loop earlier.
    EXPECT_FLOAT_EQ (loop.getSample (0, 30001), takeValue (1) + takeValue (96001));
    EXPECT_FLOAT_EQ (loop.getSample (0, 29999), takeValue (95999));
    // The overhang is 4000 frames long and ends at index 33999, so here the take stands alone.
    EXPECT_FLOAT_EQ (loop.getSample (0, 34000), takeValue (4000));
}

TEST (LoopRecordHelper, ItsThreadPublishesTheLoopAndAnnouncesIt)
{
    TakeBuffer take;
    fillTake (take, 200000);
    AudioClip clip;
    LoopRecordHelper helper (take, clip);
    struct Count : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    } listener;
    helper.addChangeListener (&listener);

    LoopRecordHelper::Job job;
    job.takeEnd = 200000;
    job.loopLength = 192000;
    job.fadeLength = 3000;
    job.sampleRate = 48000.0;
    helper.start (job);
    ASSERT_TRUE (test::pumpUntil ([&] { return listener.calls > 0; }, 5000));
    EXPECT_EQ (clip.getNumSamples(), 192000);
    EXPECT_EQ (clip.getData()->sampleRate, 48000.0);
    EXPECT_STREQ (helper.getThreadName().toRawUTF8(), "Record helper thread");
    // The listener is destroyed before the helper, which was declared earlier, so it must be taken
    // off the helper's list first.
    helper.removeChangeListener (&listener);
}

} // namespace loop_record_helper_test
