/*
 * Checks what InternalPlugin does to a block around a processor's own step: fading between dry and
 * wet, applying enable and mix, clipping, metering, and leaving the step out altogether. The usual
 * test attaches a play head, calls prepareToPlay and then sends blocks of one constant value
 * through run(). Because SilencingProcessor's wet signal is zero, the sample that comes back
 * directly gives the share of dry signal left in the block. Fades carry over from block to block,
 * so the order and number of run() calls matter: an early block often serves just to use up a
 * fade.
 */
#include "core/InternalPlugin.h"
#include "support/TestEnvironment.h"
#include "support/TestProcessors.h"
#include <gtest/gtest.h>

namespace block_path_test
{

namespace
{
    /** A processor whose own step silences the block, so dry and wet are easy to tell apart. */
    class SilencingProcessor : public test::PassThroughProcessor
    {
    public:
        SilencingProcessor() : test::PassThroughProcessor (1) {}
        void process (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
        {
            b.clear();
            ++processCalls;
        }
        // The base class's answer is still asked for, so real loading counts as busy even while
        // the test's own flag is false.
        bool isLoadingOrBusy() override { return loading || InternalPlugin::isLoadingOrBusy(); }
        bool isSaving() override { return saving || InternalPlugin::isSaving(); }

        bool loading = false, saving = false;
        int processCalls = 0;
    };

    void fill (juce::AudioBuffer<float>& b, float value)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, b.getNumSamples());
    }

    float run (InternalPlugin& p, int numSamples, float input, int channels = 2)
    {
        juce::AudioBuffer<float> b (channels, numSamples);
        fill (b, input);
        juce::MidiBuffer midi;
        p.processBlock (b, midi);
        // The last sample is where a ramp within the block has got furthest, so one value shows
        // whether a fade finished. With the constant 0.5 as input, 0.5 means all dry, 0 all wet
        // and 0.25 an even mix.
        return b.getSample (0, numSamples - 1);
    }
}

class BlockPathTest : public test::DataRootsTest
{
protected:
    // Held by the fixture rather than by the test body, so it outlives the processors that keep a
    // pointer to it.
    CustomPlayHead head;
};

TEST (SoftClip, meetsTheIdentityAtOneAndTheCeilingAtOneAndAHalf)
{
    struct Case { float in, out; };
    // Between 1 and 1.5 the expected values fit x - (x - 1)^2: 1.2 gives 1.2 - 0.04 = 1.16 and 1.5
    // gives 1.5 - 0.25 = 1.25. The slope reaches zero at 1.5, which is why 3.0 stays at 1.25.
    // Negative input mirrors positive input.
    for (auto c : { Case { 0.5f, 0.5f }, Case { 1.0f, 1.0f }, Case { 1.2f, 1.16f }, Case { 1.5f, 1.25f },
                    Case { 3.0f, 1.25f }, Case { -1.2f, -1.16f }, Case { -3.0f, -1.25f } })
        EXPECT_NEAR (InternalPlugin::softClip (c.in), c.out, 1e-6f) << c.in;
}

TEST_F (BlockPathTest, aRateBelow44100IsRaisedTo44100)
{
    test::PassThroughProcessor p;
    p.prepareToPlay (22050.0, 256);
    // The raised rate has to show in both places, the double that JUCE keeps and the processor's
    // own float copy.
    EXPECT_EQ (p.getSampleRate(), 44100.0);
    EXPECT_EQ (p.pluginSampleRate, 44100.0f);
}

TEST_F (BlockPathTest, anUnpreparedProcessorLeavesTheBufferAlone)
{
    SilencingProcessor p;
    p.setPlayHead (&head);
    // The play head is set but prepareToPlay is not called, so the missing preparation alone has
    // to keep the step from running.
    EXPECT_EQ (run (p, 128, 0.5f), 0.5f);
    EXPECT_EQ (p.processCalls, 0);
}

TEST_F (BlockPathTest, cpuLoadIsMeasuredOnlyForBlocksLongerThan64Samples)
{
    SilencingProcessor p;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 512);
    // A measured load cannot be negative, so -1 staying in place shows that no measurement was
    // stored. The two runs sit on either side of the limit: 64 samples leave it, 65 replace it.
    p.cpuLoad = -1.0f;
    run (p, 64, 0.1f);
    EXPECT_EQ (p.cpuLoad.load(), -1.0f);
    run (p, 65, 0.1f);
    EXPECT_GE (p.cpuLoad.load(), 0.0f);
}

TEST_F (BlockPathTest, afterPreparingTheOutputFadesInFromTheDryInputOver10ms)
{
    SilencingProcessor p;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 480);
    // The crossfade starts fully dry: the first sample is the input, the wet (silent) signal
    // takes over within 480 samples (10 ms at 48 kHz).
    juce::AudioBuffer<float> b (2, 480);
    fill (b, 0.5f);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    EXPECT_NEAR (b.getSample (0, 0), 0.5f, 1e-4f);
    // Halfway through the fade the silent wet signal already pulls the level below the input; the
    // exact curve is left open.
    EXPECT_LT (b.getSample (0, 240), 0.5f);
    // The fade used up the first block's 480 samples, so this second block has to be wet to its
    // end.
    EXPECT_NEAR (run (p, 480, 0.5f), 0.0f, 1e-6f);
}

TEST_F (BlockPathTest, whileLoadingTheOwnStepIsSkippedAndTheDryCopyFadesIn)
{
    SilencingProcessor p;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 480);
    run (p, 480, 0.5f);
    run (p, 480, 0.5f);
    ASSERT_NEAR (run (p, 480, 0.5f), 0.0f, 1e-6f);

    p.loading = true;
    // Counted after the warm-up blocks, so the later comparison covers just the two blocks run
    // while loading is set.
    auto callsBefore = p.processCalls;
    run (p, 480, 0.5f); // fades to dry over 10 ms
    EXPECT_NEAR (run (p, 480, 0.5f), 0.5f, 1e-4f);
    EXPECT_EQ (p.processCalls, callsBefore);

    p.loading = false;
    // Coming back from loading fades as well: this block carries the fade to wet, and the next one
    // is measured.
    run (p, 480, 0.5f);
    EXPECT_NEAR (run (p, 480, 0.5f), 0.0f, 1e-6f);
}

TEST_F (BlockPathTest, disablingTheProcessorMixesItsOwnStepOutWithinOneBlock)
{
    SilencingProcessor p;
    p.wantsMix = true;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 480);
    run (p, 480, 0.5f);
    ASSERT_NEAR (run (p, 480, 0.5f), 0.0f, 1e-6f) << "Mix 100 %: all wet";

    p.getEnabledParam()->applyValue (0.0f, false);
    // The last sample may still be one ramp step short of dry. A step is 0.5 / 480, about 0.00104,
    // hence the wider tolerance here than in the next block.
    EXPECT_NEAR (run (p, 480, 0.5f), 0.5f, 0.5f / 480.0f + 1e-6f) << "the ramp reaches dry at the end of the block";
    EXPECT_NEAR (run (p, 480, 0.5f), 0.5f, 1e-6f);

    p.getEnabledParam()->applyValue (1.0f, false);
    p.getMixParam()->applyValue (0.5f, false);
    run (p, 480, 0.5f);
    // Half of the dry 0.5 plus half of a silent wet signal gives 0.25. The block before it absorbs
    // the ramp from disabled to the new mix.
    EXPECT_NEAR (run (p, 480, 0.5f), 0.25f, 1e-4f) << "Mix 50 %";

    p.saving = true;
    EXPECT_NEAR (run (p, 480, 0.5f), 0.25f, 1e-4f) << "saving changes nothing audible";
    EXPECT_NEAR (run (p, 480, 0.5f), 0.25f, 1e-4f);
}

TEST_F (BlockPathTest, aMonoBufferIsProcessedOnItsOneChannel)
{
    test::PassThroughProcessor p;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 256);
    EXPECT_NEAR (run (p, 256, 0.3f, 1), 0.3f, 1e-6f);
}

TEST_F (BlockPathTest, withoutAPlayHeadTheBlockKeepsTheInputStripsOutput)
{
    SilencingProcessor p;
    p.prepareToPlay (48000.0, 256);
    // Exact equality, since the processor is prepared but has no play head: the step is not called
    // and no fade may touch the samples.
    EXPECT_EQ (run (p, 256, 0.3f), 0.3f);
    EXPECT_EQ (p.processCalls, 0);
}

TEST_F (BlockPathTest, theTopProcessorSoftClipsAndAdvancesTheSharedPlayHeadWithoutHostSync)
{
    test::PassThroughProcessor p;
    p.makeTopLevel();
    p.hostSync = false;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 480);
    // Uses up the fade after preparing, so that the next block shows the clip curve alone: 1.2
    // comes out as 1.16.
    run (p, 480, 0.5f);
    EXPECT_NEAR (run (p, 480, 1.2f), 1.16f, 1e-4f);

    auto& shared = p.getSharedData().playHead;
    // Two blocks have already moved the shared position, so the test compares the difference over
    // one block and not an absolute time.
    auto before = shared.getPosition()->getTimeInSamples().orFallback (0);
    run (p, 480, 0.0f);
    EXPECT_EQ (shared.getPosition()->getTimeInSamples().orFallback (0) - before, 480);
}

TEST_F (BlockPathTest, noAudioProcessingSilencesTheOutputAndTheMidi)
{
    test::PassThroughProcessor p;
    p.makeTopLevel();
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 256);
    p.getSharedData().noAudioProcessing = true;
    juce::AudioBuffer<float> b (2, 256);
    fill (b, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    p.processBlock (b, midi);
    EXPECT_EQ (b.getMagnitude (0, 256), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
    // The flag sits in the shared data and not in the processor, so it is put back before the test
    // ends.
    p.getSharedData().noAudioProcessing = false;
}

TEST_F (BlockPathTest, theMidiOutputLevelFollowsTheEventsAndDecays)
{
    test::PassThroughProcessor p;
    juce::MidiBuffer out, local;
    local.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    // Called directly, without preparing or running a block. Velocity 127 is the MIDI maximum and
    // gives the full level of 1.
    p.copyMidiToOutput (out, local, 256);
    EXPECT_EQ (out.getNumEvents(), 1);
    EXPECT_NEAR (p.midiOutLevel.load(), 1.0f, 1e-6f);

    local.clear();
    p.copyMidiToOutput (out, local, 256);
    // One block without new events lowers the level from 1.0 to 0.9. After thirty more it must be
    // exactly zero, not merely small.
    EXPECT_NEAR (p.midiOutLevel.load(), 0.9f, 1e-6f);
    for (int i = 0; i < 30; ++i)
        p.copyMidiToOutput (out, local, 256);
    EXPECT_EQ (p.midiOutLevel.load(), 0.0f);
}

TEST_F (BlockPathTest, theDefaultPresetIsAskedForOncePerStateNotEveryBlock)
{
    test::PassThroughProcessor p;
    p.makeTopLevel();
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 256);
    // Loading has to be over before blocks are counted. Fifty blocks then give a request repeated
    // per block ample chance to push the counter past 1.
    ASSERT_TRUE (test::pumpUntil ([&p] { return ! p.isLoadingOrBusy(); }));
    for (int i = 0; i < 50; ++i)
        run (p, 256, 0.0f);
    EXPECT_EQ (p.defaultPresetRequests.load(), 1);

    // Preparing again starts a new state, which allows one more request; the counter runs on from
    // 1 to 2.
    p.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (test::pumpUntil ([&p] { return ! p.isLoadingOrBusy(); }));
    for (int i = 0; i < 50; ++i)
        run (p, 256, 0.0f);
    EXPECT_EQ (p.defaultPresetRequests.load(), 2) << "a reset asks again";
}

} // namespace block_path_test
