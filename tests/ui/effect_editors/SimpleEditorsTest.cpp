/*
 * Checks the gain, vocoder and impulse tester editors as the host program gets them: each comes
 * from its processor's createUI as a plain Component and is cast to its concrete class to reach
 * knobs and child views. The tests then resize the editor, send a change message or probe points
 * with getComponentAt, and compare bounds. The last test draws the same three editors in both
 * themes.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "ui/effect_editors/GainUI.h"
#include "ui/effect_editors/VocoderUI.h"
#include "ui/effect_editors/FIRImpulseFilterUI.h"
#include "effects/dynamics_eq/GainProcessor.h"
#include "effects/dynamics_eq/Vocoder.h"
#include "effects/space/ConvolutionProcessor.h"
#include "ui/widgets/AP_Editor.h"

namespace simple_editors_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class SimpleEditors : public test::fxui::EditorTest {};
}

TEST_F (SimpleEditors, TheGainKnobIsSixtyPixelsAndCentredAtAnySize)
{
    GainProcessor gain;
    // The unique_ptr owns what createUI returns, and the cast pointer below only looks into it.
    // Declared after the processor, the editor is destroyed first.
    std::unique_ptr<Component> made (gain.createUI());
    auto* ui = dynamic_cast<GainUI*> (made.get());
    // A failed cast must stop the test here, since the next lines dereference the pointer.
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), Rectangle<int> (0, 0, 150, 150));
    EXPECT_EQ (ui->getKnob (0)->getBounds(), Rectangle<int> (45, 45, 60, 60));
    EXPECT_EQ (ui->getKnob (0)->sliderStyle, 7);
    EXPECT_EQ (ui->getKnob (0)->getMidiParam(), gain.getGainParam());

    for (auto size : { Point<int> (375, 375), Point<int> (151, 90), Point<int> (40, 40) })
    {
        ui->setSize (size.x, size.y);
        const auto knob = ui->getKnob (0)->getBounds();
        EXPECT_EQ (knob.getWidth(), 60);
        EXPECT_EQ (knob.getHeight(), 60);
        // Halves are whole numbers: width 151 gives 75 - 30 = 45. At 40 x 40 the position is 20 -
        // 30 = -10, so the knob hangs over the edges instead of shrinking.
        EXPECT_EQ (knob.getX(), size.x / 2 - 30) << size.toString();
        EXPECT_EQ (knob.getY(), size.y / 2 - 30) << size.toString();
    }
}

TEST_F (SimpleEditors, TheVocoderKnobsStayPutWhenScaledAndAreLaidOutOnEveryChange)
{
    Vocoder vocoder;
    std::unique_ptr<Component> made (vocoder.createUI());
    auto* ui = dynamic_cast<VocoderUI*> (made.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getWidth(), 400);
    EXPECT_EQ (ui->getHeight(), 200);
    // One table serves all three sizes: at 100 x 50 the knobs keep their 80 pixels and reach
    // beyond the editor.
    const Rectangle<int> expected[] = { { 10, 10, 80, 80 }, { 120, 10, 80, 80 }, { 240, 10, 80, 80 } };
    for (auto size : { Point<int> (400, 200), Point<int> (1000, 500), Point<int> (100, 50) })
    {
        ui->setSize (size.x, size.y);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (ui->getKnob (i)->getBounds(), expected[i]) << i << " at " << size.toString();
    }

    // Construction and the resizes above may already have laid out the knobs, so only the
    // difference counts: one message, one more layout.
    const int before = ui->getNumLayouts();
    vocoder.sendChangeMessage();
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (ui->getNumLayouts(), before + 1);

    // Scaled up by its frame (no "miniview"), the knobs keep their place in the editor.
    std::unique_ptr<AP_Editor> frame (dynamic_cast<AP_Editor*> (vocoder.createEditor()));
    ASSERT_NE (frame, nullptr);
    // Doubling the frame must not double the knob bounds, which are measured in the editor's own
    // coordinates.
    frame->setSize (frame->getWidth() * 2, frame->getHeight() * 2);
    auto* inFrame = dynamic_cast<VocoderUI*> (frame->getContent());
    ASSERT_NE (inFrame, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (inFrame->getKnob (i)->getBounds(), expected[i]);
}

TEST_F (SimpleEditors, TheImpulseTestersMixBarLiesOverTheHistogramAndTakesTheMouse)
{
    ConvolutionProcessor convolution;
    std::unique_ptr<Component> made (convolution.createUI());
    auto* ui = dynamic_cast<FIRImpulseFilterUI*> (made.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getWidth(), 300);
    EXPECT_EQ (ui->getHeight(), 120);
    EXPECT_EQ (ui->getHistogram().getBounds(), Rectangle<int> (10, 48, 280, 70));
    auto* mix = ui->getKnob (0);
    EXPECT_EQ (mix->getBounds(), Rectangle<int> (10, 10, 20, 100));
    EXPECT_EQ (mix->sliderStyle, 7);
    // getComponentAt finds nothing in an invisible component, and this editor was never put on
    // screen.
    ui->setVisible (true);
    // The bar covers x 10 to 30 and the histogram starts at y = 48, so this point lies in both.
    // The next one lies in the histogram alone and must fall through to the editor.
    EXPECT_EQ (ui->getComponentAt (20, 80), mix) << "the bar is above the histogram";
    EXPECT_EQ (ui->getComponentAt (200, 80), ui) << "the histogram only shows";
    EXPECT_EQ (ui->getHistogram().getCaption(), "No impulse");
    // A higher child index is nearer the front, which is what keeps the bar visible and reachable
    // over the histogram.
    EXPECT_GT (ui->getIndexOfChildComponent (mix), ui->getIndexOfChildComponent (&ui->getHistogram()));
}

TEST_F (SimpleEditors, ArtefactsInBothThemes)
{
    GainProcessor gain;
    Vocoder vocoder;
    ConvolutionProcessor convolution;
    // The base class pointer lets one loop build all three editors. The processors are locals of
    // the test and outlive every editor made from them.
    struct Case { const char* name; InternalPlugin* processor; int w, h; };
    for (const auto& c : { Case { "gain-ui", &gain, 150, 150 }, Case { "vocoder-ui", &vocoder, 400, 200 },
                           Case { "impulse-tester-ui", &convolution, 300, 120 } })
    {
        const auto images = test::modui::artefactsInBothThemes (c.name, c.w, c.h,
                                                                [&] { return std::unique_ptr<Component> (c.processor->createUI()); });
        EXPECT_GT (countDifferences (images[0], images[1], 8), 0) << c.name;
    }
}

} // namespace simple_editors_test
