/*
 * Checks the auto filter editor against a prepared processor: its layout at several sizes, its
 * vertical drag, and that opening it changes nothing. The processor belongs to the fixture and
 * outlives the editors, which work on it by pointer. A new filter type reaches an open editor in
 * two ways here: the test calls resized itself, or the processor sends a change message that must
 * be delivered before the checks. Knob and parameter indices match, so one number picks both.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "ui/effect_editors/AutoFilterUI.h"
#include "effects/dynamics_eq/AutoFilterProcessor.h"

namespace auto_filter_ui_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class AutoFilterEditor : public test::fxui::EditorTest
    {
    protected:
        void SetUp() override
        {
            // The base fixture is set up first and torn down last, so the processor lives entirely
            // within its environment.
            EditorTest::SetUp();
            filter = std::make_unique<AutoFilterProcessor>();
            filter->prepareToPlay (48000.0, 512);
        }
        void TearDown() override
        {
            filter.reset();
            EditorTest::TearDown();
        }
        std::unique_ptr<AutoFilterProcessor> filter;
    };
}

TEST_F (AutoFilterEditor, TheFullLayoutAtTheNaturalSize)
{
    AutoFilterUI ui (filter.get());
    EXPECT_EQ (ui.getName(), "filter control");
    EXPECT_TRUE ((bool) ui.getProperties()["miniview"]);
    EXPECT_EQ (ui.getWidth(), 550);
    EXPECT_EQ (ui.getHeight(), 420);
    EXPECT_EQ (ui.getNumKnobs(), filter->getNumParams());
    EXPECT_TRUE (ui.getGraph().showsSelectorsOnHover());

    filter->setFilterType (FilterBand::lowPass);
    // The size has not changed, so the layout is run by hand to take up the new type.
    ui.resized();
    // The graph leaves 550 - 520 = 30 pixels on the right for knob 1, which is 20 wide with 5 free
    // on either side. The two bars below split the 520 into halves of 260.
    EXPECT_EQ (ui.getGraph().getBounds(), Rectangle<int> (0, 0, 520, 189));
    EXPECT_EQ (ui.getKnob (1)->getBounds(), Rectangle<int> (525, 4, 20, 181));
    EXPECT_EQ (ui.getKnob (2)->getBounds(), Rectangle<int> (0, 189, 260, 17));
    EXPECT_EQ (ui.getKnob (3)->getBounds(), Rectangle<int> (260, 189, 260, 17));
    EXPECT_FALSE (ui.getKnob (4)->isVisible()) << "a low-pass has no gain";
    EXPECT_EQ (ui.getModulationPage().getBounds(), Rectangle<int> (0, 210, 550, 210));
    // The other knobs exist but get empty bounds, so they take no room in this layout.
    for (int i : { 0, 5, 6, 7, 8 })
        EXPECT_TRUE (ui.getKnob (i)->getBounds().isEmpty()) << i;

    // A gain type shares the row in thirds.
    filter->setFilterType (FilterBand::peak);
    ui.resized();
    // A third of 520 is rounded down to 173, so the bars start at 0, 173 and 346 and one pixel
    // stays free at the end.
    EXPECT_EQ (ui.getKnob (2)->getBounds(), Rectangle<int> (0, 189, 173, 17));
    EXPECT_EQ (ui.getKnob (3)->getBounds(), Rectangle<int> (173, 189, 173, 17));
    EXPECT_EQ (ui.getKnob (4)->getBounds(), Rectangle<int> (346, 189, 173, 17));
    EXPECT_TRUE (ui.getKnob (4)->isVisible());
}

TEST_F (AutoFilterEditor, BelowFourHundredOnlyTheGraphShowsAndTheCompactFormKeepsTwoBars)
{
    AutoFilterUI ui (filter.get());
    // The first two sizes are short in one direction only, by a single pixel: either one under 400
    // is enough.
    for (auto size : { Point<int> (399, 420), Point<int> (550, 399), Point<int> (200, 150) })
    {
        ui.setSize (size.x, size.y);
        EXPECT_EQ (ui.getGraph().getBounds(), ui.getLocalBounds()) << size.toString();
        for (int i = 0; i < ui.getNumKnobs(); ++i)
            EXPECT_FALSE (ui.getKnob (i)->isVisible()) << i;
    }

    // The flag is set before the size so that the new layout sees it. At 300 by 200 the editor
    // would otherwise show the graph alone, so the compact form takes precedence over the 400
    // limit.
    ui.compactLayout = true;
    ui.setSize (300, 200);
    ui.resized();
    EXPECT_EQ (ui.getGraph().getBounds(), Rectangle<int> (13, 0, 287, 136));
    EXPECT_EQ (ui.getKnob (2)->getBounds(), Rectangle<int> (13, 136, 287, 13));
    EXPECT_EQ (ui.getKnob (3)->getBounds(), Rectangle<int> (0, 0, 13, 136));
}

TEST_F (AutoFilterEditor, TheVerticalDragMovesGainForAPeakAndResForALowPass)
{
    AutoFilterUI ui (filter.get());
    // The drag is played on screen, so the editor has to be in a window first.
    test::fxui::OnScreen screen (ui, 550, 420);
    auto& graph = ui.getGraph();

    // Index 4 is the gain and index 3 the resonance; each case names the one that must move and
    // the one that must not.
    struct Case { int type; int movedIndex; int stillIndex; };
    for (const auto& c : { Case { FilterBand::peak, 4, 3 }, Case { FilterBand::lowPass, 3, 4 } })
    {
        filter->setFilterType (c.type);
        // Storing the type is not enough: the delivered message is what lets the open editor
        // switch its gain knob and its vertical axis.
        filter->sendChangeMessage();
        ASSERT_TRUE (test::deliverPending());
        EXPECT_EQ (ui.getKnob (4)->isVisible(), c.type == FilterBand::peak);

        auto* moved = filter->getParam (c.movedIndex);
        auto* still = filter->getParam (c.stillIndex);
        // Both start from the middle, so a move of the wrong parameter would show.
        moved->applyValue (0.5f, false);
        still->applyValue (0.5f, false);
        // The drag is vertical at x = 260, half of the 520 wide graph, so the frequency stays near
        // 0.5. It ends at y = 30 of 189, which gives 1 - 30 / 189, about 0.84.
        ASSERT_TRUE (dragOnScreen (graph, { 260, 150 }, { 260, 30 }));
        EXPECT_NEAR (moved->getValue(), 1.0f - 30.0f / 189.0f, 0.02f) << c.type;
        EXPECT_FLOAT_EQ (still->getValue(), 0.5f) << c.type;
        EXPECT_NEAR (filter->getParam (2)->getValue(), 0.5f, 0.01f);
        EXPECT_EQ (ui.getKnob (c.movedIndex)->getName(), filter->getParam (c.movedIndex)->getName (32));
    }
}

TEST_F (AutoFilterEditor, ArtefactsInBothThemes)
{
    filter->getGainParam()->setRealValue (9.0f);
    filter->getResParam()->setRealValue (2.0f);
    filter->getFreqParam()->setRealValue (1500.0f);
    filter->prepareToPlay (48000.0, 512);
    filter->setFilterType (FilterBand::peak);
    // The function builds a new editor on each call, and the caller owns it.
    test::modui::artefactsInBothThemes ("auto-filter-ui", 550, 420,
                                        [&] { return std::unique_ptr<Component> (filter->createUI()); });
}

TEST_F (AutoFilterEditor, OpeningShowsTheProcessorsTypeAndOrderWithoutWritingThem)
{
    // An order the box lists stays as it is; nothing is redesigned by opening.
    filter->setFilterType (FilterBand::bandPass);
    filter->setOrder (4);
    {
        // The inner scope destroys this editor before the type is reset below, so only the second
        // one sees that change.
        std::unique_ptr<Component> ui (filter->createUI());
        auto& graph = dynamic_cast<AutoFilterUI&> (*ui).getGraph();
        test::deliverPending();
        EXPECT_EQ (filter->getBand().order.load(), 4);
        // The box uses the order itself as the item id, and order 4 is listed with the text 48.
        EXPECT_EQ (graph.getOrderBox().getSelectedId(), 4);
        EXPECT_EQ (graph.getOrderBox().getText(), "48");
        EXPECT_EQ (graph.getTypeSelector().getSelectedIndex(), 2);
        EXPECT_TRUE (graph.getTypeSelector().isVisible()) << "the embedding step shows the type box";
        EXPECT_FALSE (graph.getOrderBox().isVisible()) << "the order box waits for the mouse";
    }

    // A type not yet applied (0) selects no item until the processor applies it and says so.
    filter->getBand().filterType = 0;
    AutoFilterUI ui (filter.get());
    test::deliverPending();
    EXPECT_EQ (ui.getGraph().getTypeSelector().getSelectedIndex(), -1);
    // Opening the editor must leave the 0 alone, even though no item matches it.
    EXPECT_EQ (filter->getBand().filterType.load(), 0);
    filter->setFilterType (0); // applying makes it a low-pass
    filter->sendChangeMessage();
    test::deliverPending();
    EXPECT_EQ (filter->getBand().filterType.load(), FilterBand::lowPass);
    EXPECT_EQ (ui.getGraph().getTypeSelector().getSelectedIndex(), 0);
}

} // namespace auto_filter_ui_test
