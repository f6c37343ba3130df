/*
 * Opens the editor that a LimiterProcessor creates and checks where its knobs sit, which
 * parameters they are bound to and that dragging one changes the limiter. The knobs under test
 * belong to the inner controls component; those of the outer editor exist but stay hidden.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "ui/effect_editors/LimiterUI.h"
#include "effects/dynamics_eq/LimiterProcessor.h"

namespace limiter_ui_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class LimiterEditor : public test::fxui::EditorTest {};
}

TEST_F (LimiterEditor, ThreeKnobsInARowOrAColumnAndTheRestUnplaced)
{
    LimiterProcessor limiter;
    // The caller owns the editor that createUI returns. It is held as a Component and cast, which
    // also checks its type.
    std::unique_ptr<Component> made (limiter.createUI());
    auto* ui = dynamic_cast<LimiterUI*> (made.get());
    ASSERT_NE (ui, nullptr);
    // The editor has to be in a visible window, or isShowing would be false for every knob.
    test::fxui::OnScreen screen (*ui, 450, 250);
    auto& controls = ui->getControls();
    EXPECT_EQ (controls.getBounds(), ui->getLocalBounds());

    struct Case
    {
        int w, h;
        Rectangle<int> knobs[3];
    };
    // A knob's side is a quarter of the longer edge and the margin half a knob: 450 / 4 = 112 and
    // 56, or 203 / 4 = 50 and 25. They form a row only when the width is greater than the height.
    const Case cases[] = {
        { 450, 250, { { 56, 56, 112, 112 }, { 168, 56, 112, 112 }, { 280, 56, 112, 112 } } },
        { 250, 450, { { 56, 56, 112, 112 }, { 56, 168, 112, 112 }, { 56, 280, 112, 112 } } },
        { 300, 300, { { 37, 37, 75, 75 }, { 37, 112, 75, 75 }, { 37, 187, 75, 75 } } }, // square: a column
        { 203, 90, { { 25, 25, 50, 50 }, { 75, 25, 50, 50 }, { 125, 25, 50, 50 } } },
    };
    for (const auto& c : cases)
    {
        // Resizes the window's component and not the editor, so the new size has to travel down to
        // the controls.
        screen.parent().setSize (c.w, c.h);
        for (int k = 0; k < 3; ++k)
        {
            auto* knob = controls.getKnob (k + 1);
            EXPECT_EQ (knob->getBounds(), c.knobs[k]) << c.w << " x " << c.h << " knob " << k + 1;
            EXPECT_TRUE (knob->isShowing());
            EXPECT_EQ (knob->getMidiParam(), limiter.getParam (k + 1));
        }
        for (int k : { 0, 4 })
            EXPECT_FALSE (controls.getKnob (k)->isShowing()) << "Pre and Post are not placed";
        for (int k = 0; k < ui->getNumKnobs(); ++k)
            EXPECT_FALSE (ui->getKnob (k)->isShowing()) << "the editor's own knobs are never placed";
    }
    EXPECT_EQ (controls.getKnob (1)->getName(), "Threshold");
    EXPECT_EQ (controls.getKnob (2)->getName(), "Attack");
    EXPECT_EQ (controls.getKnob (3)->getName(), "Release");
}

TEST_F (LimiterEditor, AKnobDragMovesTheLimitersParameter)
{
    LimiterProcessor limiter;
    std::unique_ptr<Component> made (limiter.createUI());
    auto* ui = dynamic_cast<LimiterUI*> (made.get());
    ASSERT_NE (ui, nullptr);
    test::fxui::OnScreen screen (*ui, 450, 250);
    auto* knob = ui->getControls().getKnob (1);
    const float before = limiter.threshold->getRealValue();
    // 80 px downwards, starting and ending within the knob's 112 px. The check below asks for a
    // fall of more than 1, so a rounding change would not pass.
    ASSERT_TRUE (dragOnScreen (*knob, { 56, 20 }, { 56, 100 }));
    test::deliverPending();
    EXPECT_LT (limiter.threshold->getRealValue(), before - 1.0f);
}

} // namespace limiter_ui_test
