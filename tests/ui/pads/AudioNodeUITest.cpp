/*
 * Covers AudioNodeUI, the mixing module that shows an AudioNode's meter with fader, pan knob, mute
 * and solo. Each test builds views on the fixture's node and checks their geometry, their bindings
 * or their fading text colour. The module forces its width to 100, yet the width asked for still
 * affects the layout inside. The fade is driven by calling timerCallback by hand, so no time has
 * to pass. The theme test changes the default look and feel, which other tests share, and puts its
 * seed back at the end.
 */
#include "ui/UiTestKit.h"
#include "core/AudioNode.h"
#include "ui/pads/AudioNodeUI.h"
#include "ui/widgets/StyleSheet.h"

namespace audio_node_ui_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    // The node is a member and the views are locals, so the parameters outlive the controls bound
    // to them.
    class MixingModule : public ::testing::Test
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }
        AudioNode strip { "out" };
    };
}

TEST_F (MixingModule, TheModuleIsAlwaysAHundredWideAndNarrowOnesShowOnlyTheMeter)
{
    // given is the width asked for. Both cases end up 100 wide, but the meter is 36 px at 92 and
    // 48 px at 120, and the pan knob shrinks from 55 to 43. Its right edge stays at 98.
    struct Case { int given, height; Rectangle<int> meter, mute, pan; };
    const Case cases[] = {
        // In a pad's holder: 100 px less the 4 px margins.
        { 92, 107, { 5, 20, 36, 83 }, { 56, 20, 27, 27 }, { 43, 52, 55, 55 } },
        { 120, 107, { 5, 20, 48, 83 }, { 65, 38, 21, 21 }, { 55, 64, 43, 43 } },
    };
    for (const auto& c : cases)
    {
        AudioNodeUI view (&strip, "Sampler 1");
        // A position other than the origin shows that forcing the width doesn't move the module.
        view.setBounds (7, 3, c.given, c.height);
        EXPECT_EQ (view.getBounds(), Rectangle<int> (7, 3, 100, c.height)) << c.given;
        EXPECT_EQ (view.getMeter().getBounds(), c.meter) << c.given;
        EXPECT_EQ (view.getMuteButton().getBounds(), c.mute) << c.given;
        EXPECT_EQ (view.getPanKnob().getBounds(), c.pan) << c.given;
    }

    AudioNodeUI narrow (&strip, "Sampler 1");
    // Taken before the resize, as they are what the narrow layout must leave unchanged.
    const auto pan = narrow.getPanKnob().getBounds(), mute = narrow.getMuteButton().getBounds();
    narrow.setBounds (0, 0, 60, 140);
    EXPECT_EQ (narrow.getWidth(), 100);
    // The meter spans the module less 2 px on each side, and its height is 140 - 40 = 100.
    EXPECT_EQ (narrow.getMeter().getBounds(), Rectangle<int> (2, 30, 96, 100));
    EXPECT_EQ (narrow.getPanKnob().getBounds(), pan) << "the other controls keep their places";
    EXPECT_EQ (narrow.getMuteButton().getBounds(), mute);
}

TEST_F (MixingModule, ControlsAreBoundToTheStripAndSoloStaysHidden)
{
    AudioNodeUI view (&strip, "Sampler 2");
    EXPECT_EQ (view.getName(), "Sampler 2");
    // No bounds have been set, so this is the size the constructor gives.
    EXPECT_EQ (view.getWidth(), 100);
    EXPECT_EQ (view.getHeight(), 100);
    EXPECT_TRUE (view.getMeter().getName().isEmpty());
    ASSERT_NE (view.getMeter().getFader(), nullptr);
    // Addresses are compared, since the controls must edit the node's own parameters and not
    // copies.
    EXPECT_EQ (view.getMeter().getFader()->getMidiParam(), &strip.getVolume());
    EXPECT_EQ (view.getPanKnob().getMidiParam(), &strip.getPan());
    EXPECT_EQ (view.getMuteButton().getMidiParam(), &strip.getMute());
    EXPECT_EQ (view.getMuteButton().getConnectedEdges(), 0);
    EXPECT_FALSE (view.getMuteButton().getWantsKeyboardFocus());
    EXPECT_FALSE (view.getMeter().getWantsKeyboardFocus());
    // Solo is bound even while hidden. Passing true as the third constructor argument is what
    // shows it, as the next test does.
    EXPECT_EQ (view.getSoloButton().getMidiParam(), &strip.getSolo());
    EXPECT_FALSE (view.getSoloButton().isVisible());

    // The pan knob returns to the centre on reset.
    const auto& vo = *strip.getPan().getValueObject();
    // The default is stored as a position from 0 to 1, so it is converted through the range before
    // comparing it with the centre, 0.
    EXPECT_NEAR (vo.getDefaultRange().convertFrom0to1 (vo.getDefault()), 0.0f, 1.0e-4f);
    EXPECT_TRUE (view.getTooltip().startsWith ("Mixing Control\n"));
}

// A pad's module shows "Solo" beside "Mute", both whole inside the module, above the knob.
TEST_F (MixingModule, APadsModuleShowsSoloBesideMute)
{
    AudioNodeUI view (&strip, "Sampler 1", true);
    view.setSize (100, 140);
    const auto mute = view.getMuteButton().getBounds(), solo = view.getSoloButton().getBounds();
    EXPECT_TRUE (view.getSoloButton().isVisible());
    // An empty rectangle intersects nothing, so without this check the next one could pass for a
    // button with no area.
    EXPECT_FALSE (solo.isEmpty());
    EXPECT_FALSE (mute.intersects (solo));
    EXPECT_EQ (solo.getY(), mute.getY());
    // Moving both to the origin leaves just their sizes to compare.
    EXPECT_EQ (solo.withPosition (0, 0), mute.withPosition (0, 0));
    EXPECT_TRUE (view.getLocalBounds().contains (mute.getUnion (solo)));
    EXPECT_LE (solo.getBottom(), view.getPanKnob().getY());
    // Touching edges are allowed, here and between solo and the knob.
    EXPECT_GE (mute.getX(), view.getMeter().getRight());
    writeArtefact (snapshot (view), "mixing_module_with_solo");
}

TEST_F (MixingModule, TheTextColourFadesToTheThemesDimmedOneAndStops)
{
    const auto target = AudioNodeUI::dimmedTextColour (LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::textColourId));

    // A colour of another hue fades 10 % a tick, and the timer stops once the hues are
    // within 0.1.
    AudioNodeUI view (&strip, "Sampler 1");
    // The hue is turned half way round and wrapped below 1, for example 0.7 to 0.2, which is as
    // far from the target as a hue can be. High saturation keeps it from being a grey, whose hue
    // would mean little.
    const auto start = Colour::fromHSV (std::fmod (target.getHue() + 0.5f, 1.0f), 0.9f, 0.9f, 1.0f);
    view.setColour (StyleSheet::textColourId, start);
    // Setting the colour is what starts the timer; without that the loop below would not run.
    ASSERT_TRUE (view.isTimerRunning());

    int ticks = 0;
    int lastDistance = channelDistance (start, target);
    // The limit of 300 ends the loop if the timer never stops, and the check after it then fails.
    while (view.isTimerRunning() && ticks < 300)
    {
        view.timerCallback();
        ++ticks;
        const int d = channelDistance (view.findColour (StyleSheet::textColourId), target);
        // Equal distances are accepted, because rounding to whole channel values can make a small
        // step vanish.
        EXPECT_LE (d, lastDistance) << "tick " << ticks;
        lastDistance = d;
    }
    EXPECT_FALSE (view.isTimerRunning());
    // More than one tick shows a gradual fade rather than a jump.
    EXPECT_GT (ticks, 1);
    EXPECT_LT (ticks, 300);

    // Already at the target hue: the first tick stops it.
    AudioNodeUI settled (&strip, "Sampler 1");
    settled.setColour (StyleSheet::textColourId, target);
    settled.timerCallback();
    EXPECT_FALSE (settled.isTimerRunning());
}

TEST_F (MixingModule, ArtefactsInBothThemes)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    // Leaves before the theme has been touched, so nothing needs restoring.
    ASSERT_NE (sheet, nullptr);
    for (int ch = 0; ch < 2; ++ch)
    {
        // One full window of a steady 0.3 for each channel gives the meter a level to draw.
        std::vector<float> samples ((size_t) strip.getMeter (ch).getWindowSize(), 0.3f);
        strip.getMeter (ch).push (samples.data(), (int) samples.size());
    }
    for (auto [name, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        // The seed comes before the view, so the view is built in the theme it is drawn in.
        sheet->setSeedColour (seed);
        AudioNodeUI view (&strip, "Sampler 1");
        view.setBounds (0, 0, 92, 107);
        const auto image = snapshot (view);
        writeArtefact (image, String ("mixing_module_") + name);
        EXPECT_FALSE (isBlank (image));
    }
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

} // namespace audio_node_ui_test
