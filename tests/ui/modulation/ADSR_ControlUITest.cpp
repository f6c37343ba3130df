/*
 * Checks how the envelope panel splits its height between the graph and a row of four knobs, at
 * its default size and on both sides of the height where the layout changes.
 */
#include "ModEditorKit.h"
#include "modulation/ADSR_Generator.h"
#include "ui/modulation/ADSR_ControlUI.h"

namespace adsr_control_uitest
{

using namespace juce;

TEST (EnvelopePanel, TheGraphAndFourKnobsShareTheHeight)
{
    ensureStyleSheet();
    ADSR_Generator envelope;
    ADSR_ControlUI panel (&envelope);
    EXPECT_EQ (panel.getName(), "Envelope");
    EXPECT_EQ (panel.getGraph().getName(), "Envelope");
    ASSERT_EQ (panel.getBounds(), Rectangle<int> (0, 0, 150, 200));
    EXPECT_EQ (panel.getGraph().getBounds(), Rectangle<int> (0, 0, 150, 120));
    // Three 4 pixel gaps leave (150 - 12) / 4 = 34.5 a knob, so they start every 38.5 pixels: 0,
    // 38.5, 77 and 115.5, with fractions dropped.
    const int xs[] = { 0, 38, 77, 115 };
    const char* names[] = { "Attack", "Decay", "Sustain", "Release" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (panel.getKnob (i).getBounds(), Rectangle<int> (xs[i], 124, 34, 72)) << names[i];
        EXPECT_EQ (panel.getKnob (i).getMidiParam()->getParamName(), names[i]);
        EXPECT_TRUE (panel.getKnob (i).alwaysRotary);
    }

    // Up to 110 the graph takes 80 percent (88 of 110). From 111 it takes 60 percent, 66.6 cut to
    // 66, and the knobs turn rotary.
    struct Case { int height; int graph; bool below; };
    for (const auto& c : { Case { 110, 88, false }, Case { 111, 66, true } })
    {
        panel.setSize (150, c.height);
        EXPECT_EQ (panel.getGraph().getHeight(), c.graph) << c.height;
        EXPECT_EQ (panel.getKnob (0).alwaysRotary, c.below) << c.height;
        EXPECT_EQ (panel.getKnob (0).getY(), c.graph + 4);
    }

    const auto images = test::modui::artefactsInBothThemes ("envelope-panel", 150, 200,
                                                            [&] { return std::make_unique<ADSR_ControlUI> (&envelope); });
    EXPECT_FALSE (test::ui::isBlank (images[0]));
}

} // namespace adsr_control_uitest
