/*
 * Drives a mixer strip block by block with constant or sine input and checks the gain it applies,
 * its meters and its saved state. The strip reads the sample rate from the shared MySharedData, so
 * the fixture sets that before prepare and restores it after each test. Gain changes are ramped,
 * which is why most gain checks go through settle and look at sample 440, the last of a block. At
 * 44100 Hz a block of 441 samples lasts 10 ms, so ten blocks make up the 100 ms of a ramp or a
 * meter window.
 */
#include "core/AudioNode.h"
#include "core/Decibels.h"
#include "support/TestEnvironment.h"
#include "support/TestSignals.h"
#include <gtest/gtest.h>

namespace audio_node_test
{

namespace
{
    // The floor of -400 dB lies far below the strip's -80 dB minimum, so a very quiet gain is not
    // clipped to the floor.
    float gainDb (float g) { return juce::Decibels::gainToDecibels (g, -400.0f); }
}

class AudioNodeTest : public test::DataRootsTest
{
protected:
    void SetUp() override
    {
        shared->sampleRate = 44100.0;
        shared->blockSize = 441;
        node.prepare (44100.0, 441);
    }
    void TearDown() override { shared->sampleRate = 44100.0; }

    /** Runs blocks until the gain ramps have settled; returns the last block. */
    juce::AudioBuffer<float> settle (float input = 1.0f, int channels = 2)
    {
        juce::AudioBuffer<float> b;
        for (int i = 0; i < 12; ++i)
        {
            b = test::constantBuffer (channels, 441, input);
            node.process (b);
        }
        return b;
    }

    // Declared before node, so it is created first and released last.
    juce::SharedResourcePointer<MySharedData> shared;
    AudioNode node { "strip" };
};

TEST_F (AudioNodeTest, hasItsFourParametersWithTheirRanges)
{
    auto params = node.getParams();
    EXPECT_EQ (params[0]->getName (100), "Volume");
    EXPECT_EQ (params[1]->getName (100), "Pan");
    EXPECT_EQ (params[2]->getName (100), "Mute");
    EXPECT_EQ (params[3]->getName (100), "S");
    EXPECT_EQ (node.getVolume().getDefaultRange().start, -80.0f);
    EXPECT_EQ (node.getVolume().getDefaultRange().end, 6.0f);
    // A skew of 2.952 puts the middle of the travel near -12 dB: 0.5^(1/2.952) is about 0.79, and
    // 0.79 of the 86 dB range is 68 dB above -80.
    EXPECT_NEAR (node.getVolume().getDefaultRange().skew, 2.952, 0.01);
    EXPECT_EQ (node.getVolume().getRealValue(), 0.0f);
    EXPECT_EQ (node.getPan().getDefaultRange().start, -100.0f);
    EXPECT_EQ (node.getMute().buttonMode, 1);
}

TEST_F (AudioNodeTest, panLawGivesUnityAtTheCentreAndSilenceOnTheFarSide)
{
    auto centre = settle();
    EXPECT_NEAR (centre.getSample (0, 440), 1.0f, 1e-5f);
    EXPECT_NEAR (centre.getSample (1, 440), 1.0f, 1e-5f);

    node.getPan().setRealValue (-100.0f);
    auto left = settle();
    // 2.97 dB is a gain of about 1.41 on the side panned to; the other side must be exactly 0, not
    // merely quiet.
    EXPECT_NEAR (gainDb (left.getSample (0, 440)), 2.97f, 0.01f);
    EXPECT_EQ (left.getSample (1, 440), 0.0f);

    node.getPan().setRealValue (100.0f);
    auto right = settle();
    EXPECT_EQ (right.getSample (0, 440), 0.0f);
    EXPECT_NEAR (gainDb (right.getSample (1, 440)), 2.97f, 0.01f);
}

TEST_F (AudioNodeTest, muteRampsToSilenceOver100msInsteadOfCutting)
{
    // Lets the gain arrive at 1 first, so the mute ramp starts from a known value.
    settle();
    node.getMute().setRealValue (1.0f);
    // 4410 samples hold the whole ramp. A straight line from 1 to 0 passes 0.5 at sample 2205 and
    // is within one step, about 0.0002, of 0 at the last.
    juce::AudioBuffer<float> b = test::constantBuffer (2, 4410, 1.0f);
    node.process (b);
    EXPECT_NEAR (b.getSample (0, 0), 1.0f, 1e-4f);
    EXPECT_NEAR (b.getSample (0, 2205), 0.5f, 1e-3f);
    EXPECT_NEAR (b.getSample (0, 4409), 0.0f, 1e-3f);
    auto after = test::constantBuffer (2, 441, 1.0f);
    node.process (after);
    EXPECT_EQ (after.getMagnitude (0, 441), 0.0f);
}

TEST_F (AudioNodeTest, volumeIsAppliedInDecibels)
{
    node.getVolume().setRealValue (-6.0f);
    auto b = settle();
    EXPECT_NEAR (gainDb (b.getSample (0, 440)), -6.0f, 0.01f);
    // The bottom of the range is still a real gain of about 0.0001, not silence.
    node.getVolume().setRealValue (-80.0f);
    b = settle();
    EXPECT_NEAR (gainDb (b.getSample (1, 440)), -80.0f, 0.05f);
}

TEST_F (AudioNodeTest, everyChangeOfVolumePanMuteOrUnityBetweenBlocksReachesTheGain)
{
    // Each step changes one input (or none, or one back to an earlier value); the settled
    // gain is the strip's formula for the values now set.
    struct Step { const char* what; float volumeDb, pan, unity; bool muted; };
    // Pan is given here in the normalised 0 to 1 form, with 0.5 as the centre, unlike the -100 to
    // 100 of setRealValue. The "nothing" step repeats the values before it, and the last steps
    // return to earlier ones, so a stale gain would show.
    const Step steps[] = {
        { "start", 0.0f, 0.5f, 1.0f, false },
        { "volume", -6.0f, 0.5f, 1.0f, false },
        { "nothing", -6.0f, 0.5f, 1.0f, false },
        { "pan", -6.0f, 0.8f, 1.0f, false },
        { "unity", -6.0f, 0.8f, 0.5f, false },
        { "mute", -6.0f, 0.8f, 0.5f, true },
        { "unmute", -6.0f, 0.8f, 0.5f, false },
        { "volume back", 0.0f, 0.8f, 0.5f, false },
        { "all back", 0.0f, 0.5f, 1.0f, false },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        node.getVolume().setRealValue (s.volumeDb);
        node.getPan().setValue (s.pan);
        node.getMute().setRealValue (s.muted ? 1.0f : 0.0f);
        node.setUnityGain (s.unity);
        const auto b = settle();
        // Read back from the parameters, so rounding in their conversions enters both sides alike.
        const float v = dbToGain (node.getVolume().getRealValue());
        const float p = node.getPan().getValue();
        // The comparison is exact, so the order of the factors matters: multiplied in another
        // order, floats may differ in the last bit.
        const float left = s.muted ? 0.0f : v * dbToGain (AudioNode::panGainDb (p, true)) * s.unity;
        const float right = s.muted ? 0.0f : v * dbToGain (AudioNode::panGainDb (p, false)) * s.unity;
        EXPECT_EQ (b.getSample (0, 440), left);
        EXPECT_EQ (b.getSample (1, 440), right);
    }
}

TEST_F (AudioNodeTest, aMonoBufferTakesTheLeftGainAndAClearedBufferIsOnlyMetered)
{
    // Fully right makes the left gain 0, so a mono signal falls silent; with the right gain it
    // would come out louder.
    node.getPan().setRealValue (100.0f);
    auto mono = settle (1.0f, 1);
    EXPECT_EQ (mono.getSample (0, 440), 0.0f);

    node.getPan().setRealValue (0.0f);
    settle();
    auto queue = node.getDisplayQueue (0);
    float drain[10000];
    // Drained first, so the 441 values counted below belong to the cleared block.
    queue->read (drain, 10000);
    juce::AudioBuffer<float> cleared (2, 441);
    cleared.clear();
    node.getMute().setRealValue (1.0f);
    node.process (cleared);
    // JUCE drops the cleared mark once a write pointer is taken, so this shows the samples were
    // not touched even though the mute had just changed.
    EXPECT_TRUE (cleared.hasBeenCleared());
    EXPECT_EQ (queue->getNumReady(), 441) << "the silent block was metered";
}

TEST_F (AudioNodeTest, withoutASampleRateTheBufferIsUntouchedAndTheMetersStayEmpty)
{
    shared->sampleRate = 0.0;
    // A volume other than 0 dB makes an applied gain visible in the buffer.
    node.getVolume().setRealValue (-20.0f);
    auto b = test::constantBuffer (2, 441, 0.5f);
    node.process (b);
    EXPECT_EQ (b.getSample (0, 100), 0.5f);
    EXPECT_EQ (node.getPeakLevel (0), 0.0f);
}

TEST_F (AudioNodeTest, metersMeasureAHundredMillisecondWindow)
{
    EXPECT_EQ (node.getMeter (0).getWindowSize(), 4410);
    // A channel the strip does not have reads as 0.
    EXPECT_EQ (node.getRmsLevel (5), 0.0f);

    for (int block = 0; block < 10; ++block)
    {
        juce::AudioBuffer<float> b (2, 441);
        // 1000 Hz over ten blocks gives 100 whole cycles, so the RMS is 1/√2, about 0.7071.
        for (int i = 0; i < 441; ++i)
            b.setSample (0, i, std::sin ((float) (block * 441 + i) * juce::MathConstants<float>::twoPi * 1000.0f / 44100.0f));
        b.clear (1, 0, 441);
        node.process (b);
    }
    EXPECT_NEAR (node.getRmsLevel (0), 0.7071f, 0.01f);
    EXPECT_NEAR (node.getPeakLevel (0), 1.0f, 1e-3f);
    EXPECT_EQ (node.getRmsLevel (1), 0.0f);
    // Channel -1 gives the mean of both: (0.7071 + 0) / 2 is about 0.3536.
    EXPECT_NEAR (node.getRmsLevel (-1), 0.3536f, 0.01f);

    // Two seconds of silence, read block by block as a meter view would: the peak falls to 0.
    for (int block = 0; block < 200; ++block)
    {
        auto silent = test::constantBuffer (2, 441, 0.0f);
        node.process (silent);
        // The result is dropped on purpose; the read itself stands for the view's regular polling.
        node.getPeakLevel (0);
    }
    EXPECT_EQ (node.getPeakLevel (0), 0.0f);
    EXPECT_NEAR (node.getRmsLevel (0), 0.0f, 1e-6f);
}

// An editor opened after a loud passage and a longer silence, none of it read meanwhile,
// shows the silence at once, and a sound after it at once.
TEST_F (AudioNodeTest, metersReadAfterAnUnreadPassageShowItsNewestWindow)
{
    // Silence as written zeros and as buffers marked cleared, which the meters take in without a look.
    for (const bool markedCleared : { false, true })
    {
        SCOPED_TRACE (markedCleared ? "marked cleared" : "written zeros");
        const auto silence = [&] {
            // Thirty blocks are three meter windows, so nothing earlier should remain in the
            // newest one.
            for (int block = 0; block < 30; ++block)
            {
                auto silent = test::constantBuffer (2, 441, 0.0f);
                if (markedCleared)
                    silent.clear();
                node.process (silent);
            }
        };
        settle (0.9f);
        silence();
        EXPECT_EQ (node.getRmsLevel (0), 0.0f);
        EXPECT_EQ (node.getPeakLevel (1), 0.0f);

        silence();
        auto loud = test::constantBuffer (2, 441, 0.5f);
        node.process (loud);
        EXPECT_EQ (node.getPeakLevel (0), 0.5f);
        // One loud block in a window of ten: 0.5 × √0.1 is about 0.158, while the peak shows the
        // full 0.5.
        EXPECT_NEAR (node.getRmsLevel (1), 0.5f * std::sqrt (441.0f / 4410.0f), 1.0e-6f);

        // A click, then two windows of silence unread: the click has left the window.
        silence();
        node.process (loud);
        for (int block = 0; block < 20; ++block)
        {
            auto silent = test::constantBuffer (2, 441, 0.0f);
            if (markedCleared)
                silent.clear();
            node.process (silent);
        }
        EXPECT_EQ (node.getPeakLevel (0), 0.0f);
        EXPECT_EQ (node.getRmsLevel (1), 0.0f);
    }
}

TEST_F (AudioNodeTest, stateRoundTripsTheFourParameters)
{
    node.getVolume().setRealValue (-12.0f);
    node.getPan().setRealValue (50.0f);
    node.getMute().setRealValue (1.0f);
    juce::ValueTree tree ("inNode");
    node.saveState (tree);

    // A second strip with another name and without prepare: loading depends on neither. None of
    // the three saved values is one that a new strip would show by itself.
    AudioNode other ("other");
    other.loadState (tree);
    EXPECT_NEAR (other.getVolume().getRealValue(), -12.0f, 1e-3f);
    EXPECT_NEAR (other.getPan().getRealValue(), 50.0f, 1e-3f);
    EXPECT_EQ (other.getMute().getRealValue(), 1.0f);
}

} // namespace audio_node_test
