/*
 * Exercises the envelope editor from three sides: where its controls sit, how a drag on the
 * trigger strip writes the envelope's level, and how a stored level maps back to a drawn height.
 * Each test builds its editor on the fixture's one generator, so a write from either side is read
 * through the same triggerLevel. Tests that need mouse input or queued messages show the editor
 * first, while the layout test only sets a size.
 */
#include "ModEditorKit.h"
#include "modulation/ADSR_Generator.h"
#include "ui/modulation/AutoADSREditor.h"

namespace auto_adsreditor_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class EnvelopeEditor : public ::testing::Test
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }

        // The ref-counted pointer owns the generator and envelope is a typed view of it, so hold
        // has to be declared, and thus initialised, first.
        AutoMod::Ptr hold { new ADSR_Generator() };
        ADSR_Generator* envelope = static_cast<ADSR_Generator*> (hold.get());
    };
}

TEST_F (EnvelopeEditor, ControlsFollowTheLayoutTable)
{
    AutoADSREditor editor (envelope);
    editor.setSize (348, 174);
    EXPECT_EQ (editor.getTrigger().getBounds(), Rectangle<int> (0, 22, 20, 134));
    EXPECT_EQ (editor.getGraph().getBounds(), Rectangle<int> (40, 0, 284, 87));
    struct Case { int knob; Rectangle<int> bounds; };
    // The 24-pixel knobs are centred under 50-pixel ones: 40 + (50 - 24) / 2 = 53. The one at 203
    // belongs under the knob at 190.
    const Case cases[] = { { 0, { 40, 91, 50, 50 } }, { 1, { 90, 91, 50, 50 } }, { 2, { 140, 91, 50, 50 } },
                           { 3, { 190, 91, 50, 50 } }, { 4, { 53, 145, 24, 24 } }, { 5, { 103, 145, 24, 24 } },
                           { 6, { 203, 145, 24, 24 } }, { 7, { 261, 110, 40, 40 } } };
    for (const auto& c : cases)
        EXPECT_EQ (editor.getKnob (c.knob).getBounds(), c.bounds) << editor.getKnob (c.knob).getMidiParam()->getParamName();
}

TEST_F (EnvelopeEditor, ThePressedEndOfTheTriggerSetsMinusSixtyOrZeroDecibels)
{
    envelope->triggerLevel = 0.25f;
    AutoADSREditor editor (envelope);
    test::modui::show (editor, 348, 174);
    ASSERT_TRUE (test::deliverPending());
    pumpFor (120);
    EXPECT_FLOAT_EQ (envelope->triggerLevel.load(), 0.25f) << "opening the editor leaves the level alone";

    auto& trigger = editor.getTrigger();
    struct Case { int y; float level; };
    // The bottom pixel gives -60 dB, a gain of 0.001, and the top gives 1. Ending 30 pixels below
    // the strip still gives 0.001, so the drag is clamped.
    for (const auto& c : { Case { trigger.getHeight() - 1, 0.001f }, Case { 0, 1.0f }, Case { trigger.getHeight() + 30, 0.001f } })
    {
        ASSERT_TRUE (dragOnScreen (trigger, { 10, trigger.getHeight() / 2 }, { 10, c.y }, 4));
        EXPECT_NEAR (envelope->triggerLevel.load(), c.level, c.level * 1.0e-3f) << c.y;
    }
    // Halfway is linear in decibels, not in gain: -30 dB is 10^(-30/20), about 0.032.
    EXPECT_NEAR (AutoADSREditor::TriggerLevel::levelForValue (0.5), std::pow (10.0f, -1.5f), 1.0e-6f);
}

TEST_F (EnvelopeEditor, StoredLevelsOutsideTheScaleDrawAtItsEnds)
{
    struct Case { float db; float fraction; };
    for (const auto& c : { Case { -70.0f, 0.0f }, Case { -60.0f, 0.0f }, Case { -30.0f, 0.5f }, Case { 0.0f, 1.0f }, Case { 6.0f, 1.0f } })
        EXPECT_NEAR (AutoADSREditor::TriggerLevel::fractionForLevel (Decibels::decibelsToGain (c.db, -200.0f)), c.fraction, 1.0e-5f) << c.db;
    EXPECT_EQ (AutoADSREditor::TriggerLevel::fractionForLevel (0.0f), 0.0f);

    AutoADSREditor editor (envelope);
    test::modui::show (editor, 348, 174);
    const auto at = [&] (float db)
    {
        envelope->triggerLevel = Decibels::decibelsToGain (db, -200.0f);
        return snapshot (editor.getTrigger());
    };
    const auto below = at (-70.0f), bottom = at (-60.0f), top = at (0.0f);
    EXPECT_EQ (countDifferences (below, bottom, 0), 0);
    EXPECT_GT (countDifferences (below, top, 8), 20);
}

} // namespace auto_adsreditor_test
