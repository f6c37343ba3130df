#include "engine/SamplePlayerTestKit.h"
#include "ui/widgets/StyleSheet.h"

namespace sample_player_display_test
{

namespace
{
    using Icon = SamplePlayer::StateIcon;

    StyleSheet& sheet()
    {
        auto* s = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
        jassert (s != nullptr);
        return *s;
    }

    void feedMeters (SamplePlayer& pad, float value)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& meter = pad.getOutputNode().getMeter (ch);
            std::vector<float> samples ((size_t) meter.getWindowSize(), value);
            meter.push (samples.data(), (int) samples.size());
        }
    }

    /** The colour the pad shows for a colour before the selection and the final blend. */
    juce::Colour finalBlend (juce::Colour c)
    {
        const auto surface = sheet().findColour (StyleSheet::surfaceColourId);
        return c.interpolatedWith (juce::Colour::fromHSV (surface.getHue(), surface.getSaturation(), 0.5f, surface.getFloatAlpha()), 0.33f);
    }

    void expectColourNear (juce::Colour actual, juce::Colour expected)
    {
        EXPECT_NEAR (actual.getRed(), expected.getRed(), 1);
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 1);
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 1);
        EXPECT_EQ (actual.getAlpha(), expected.getAlpha());
    }
}

TEST (SamplePlayerDisplayTest, eachStateShowsItsIconAndOnlyTheStackingPadTurnsDarkRed)
{
    padtest::PadRig a, b;
    EXPECT_EQ (a.pad.getStateIconRole(), Icon::empty);
    a.pad.armToRecord = true;
    EXPECT_EQ (a.pad.getStateIconRole(), Icon::armed);
    a.pad.armToRecord = false;

    for (auto* rig : { &a, &b })
        rig->setClip (padtest::sineClip (48000, 220.0));

    b.pad.setLooping (true);
    EXPECT_EQ (b.pad.getStateIconRole(), Icon::loopLoaded);
    b.pad.startPlayback (-1, 1.0f);
    b.runBlock();
    EXPECT_EQ (b.pad.getStateIconRole(), Icon::play);
    b.pad.setStacking (true, false);
    EXPECT_EQ (b.pad.getStateIconRole(), Icon::record) << "a stacking loop pad records";
    b.pad.setStacking (false, false);

    EXPECT_EQ (a.pad.getStateIconRole(), Icon::oneShotLoaded);
    a.pad.startPlayback (-1, 1.0f);
    a.runBlock();
    EXPECT_EQ (a.pad.getStateIconRole(), Icon::oneShotPlaying);

    const auto playFill = sheet().playIcon.getFill().colour;
    a.pad.setStacking (true, false);
    EXPECT_EQ (a.pad.getStateIconRole(), Icon::play);
    EXPECT_EQ (a.pad.getStateIconColour().getARGB(), 0xff8b0000u);
    EXPECT_EQ (b.pad.getStateIconColour(), playFill) << "another pad's play icon keeps its colour";
    EXPECT_EQ (sheet().playIcon.getFill().colour, playFill) << "the shared icon is untouched";
    EXPECT_EQ (a.pad.getStateIcon().getBounds(), sheet().playIcon.getPath().getBounds());
    EXPECT_EQ (b.pad.getStateIcon().toString(), sheet().playIcon.getPath().toString());
}

TEST (SamplePlayerDisplayTest, aPlayingLoopPadIsAsBrightAsItsOutput)
{
    padtest::PadRig rig;
    rig.setClip (padtest::sineClip (48000, 220.0));
    rig.pad.setLooping (true);
    rig.pad.startPlayback (-1, 1.0f);
    rig.runBlock();
    ASSERT_TRUE (rig.pad.isPlaying());
    rig.pad.getFocusScope().chain = nullptr; // the selected pad's step comes later

    const juce::Colour yellowGreen (0xff9acd32);
    for (auto [rms, brightness] : { std::pair { 0.0f, 0.2f }, std::pair { 1.0f, 0.5f } })
    {
        SCOPED_TRACE (rms);
        feedMeters (rig.pad, rms);
        const auto before = juce::Colour::fromHSV (yellowGreen.getHue(), yellowGreen.getSaturation(), brightness, 1.0f);
        expectColourNear (rig.pad.getStateColour(), finalBlend (before));
    }

    // An empty pad shows the base colour through the final blend only.
    padtest::PadRig empty;
    expectColourNear (empty.pad.getStateColour(), finalBlend (sheet().findColour (StyleSheet::backgroundColourId)));
}

TEST (SamplePlayerDisplayTest, waveformLevelsAverageAlignedRunsOfLevelValues)
{
    padtest::PadRig rig;
    // Each 256-sample run i holds a constant, so its level is exactly that: 0.01 i on the
    // left, twice that on the right.
    juce::AudioBuffer<float> audio (2, 256 * 40);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample (0, i, 0.01f * (float) (i / 256));
        audio.setSample (1, i, 0.02f * (float) (i / 256));
    }
    rig.pad.getClip().setAudio (std::move (audio), padtest::rate);
    rig.pad.getClip().computeLevels (256.0f);

    // 512 per pixel over 256 per level: start 1000 aligns down to 512 (level index 2) and
    // levels 2..6 are averaged.
    EXPECT_NEAR (rig.pad.getWaveformLevel (1000, 512, 0), 0.04f, 1e-5f);
    EXPECT_NEAR (rig.pad.getWaveformLevel (1000, 512, 1), 0.08f, 1e-5f);
    EXPECT_NEAR (rig.pad.getWaveformLevel (1000, 512, -1), 0.06f, 1e-5f);
    EXPECT_EQ (rig.pad.getClip().getSamplesPerLevel(), 256.0f);

    // Indexes past the end are skipped, not read.
    EXPECT_NEAR (rig.pad.getWaveformLevel (256 * 38, 256, 0), (0.38f + 0.39f) / 4.0f, 1e-5f);

    EXPECT_EQ (rig.pad.getWaveformLevel (256 * 41, 512, 0), 0.0f) << "past the end";
    EXPECT_EQ (rig.pad.getWaveformLevel (-1, 512, 0), 0.0f);
    EXPECT_EQ (rig.pad.getWaveformLevel (1000, 512, 2), 0.0f) << "no such channel";

    // Finer pixels than the levels rebuild them at the pixel's size.
    rig.pad.getWaveformLevel (0, 128, 0);
    EXPECT_EQ (rig.pad.getClip().getSamplesPerLevel(), 128.0f);
}

} // namespace sample_player_display_test
