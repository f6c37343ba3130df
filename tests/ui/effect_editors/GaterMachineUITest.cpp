/*
 * Opens the gate's editor at its 450 x 200 size, checks where the step view and the two knobs sit,
 * then clicks in the view and reads the result from the processor's own sequence, which proves
 * that both work on the same data.
 */
#include "EffectEditorKit.h"
#include "effects/dynamics_eq/GaterProcessor.h"
#include "ui/effect_editors/GaterMachineUI.h"

namespace gater_machine_ui_test
{

using namespace juce;
using namespace test::fxui;

namespace
{
    class GateEditor : public EditorTest {};
    using R = Rectangle<int>;
}

TEST_F (GateEditor, LayoutAt450x200AndTheStepViewEditsTheGatesSequence)
{
    GaterProcessor gate;
    auto ui = openEditorAs<GaterMachineUI> (gate);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), R (0, 0, 450, 200));
    EXPECT_EQ (ui->getChanceView().getBounds(), R (0, 0, 450, 100));
    ASSERT_EQ (ui->getNumKnobs(), 2);
    EXPECT_EQ (ui->getKnob (0)->getName(), "Attack");
    EXPECT_EQ (ui->getKnob (0)->getBounds(), R (0, 105, 100, 100));
    EXPECT_EQ (ui->getKnob (1)->getName(), "Release");
    EXPECT_EQ (ui->getKnob (1)->getBounds(), R (100, 105, 100, 100));
    EXPECT_EQ (ui->getKnob (0)->getMidiParam(), gate.getParam (0));
    EXPECT_EQ (ui->getKnob (1)->getMidiParam(), gate.getParam (1));
    EXPECT_TRUE (ui->getTooltip().startsWith ("Gater Machine\n"));

    // The view has 16 columns: 450 * 5 / 16 is 140 in integers, and 3 more lands inside step 5.
    // Height sets the chance from the top down, so y 25 of 100 gives 0.75.
    test::ui::sendMouseDown (ui->getChanceView(), { 450 * 5 / 16 + 3, 25 });
    EXPECT_FLOAT_EQ (gate.getChanceSequence().getProbability (5), 0.75f);

    // At 79 px the view must leave the magenta untouched.
    ui->setSize (79, 200);
    EXPECT_EQ (ui->getChanceView().getWidth(), 79);
    const auto image = test::ui::render (79, 100, [&] (Graphics& g) {
        g.fillAll (Colours::magenta);
        ui->getChanceView().paint (g);
    });
    EXPECT_EQ (test::ui::countPixels (image, image.getBounds(), [] (Colour c) { return c != Colours::magenta; }), 0)
        << "too narrow to paint";
}

} // namespace gater_machine_ui_test
