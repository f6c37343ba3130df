/*
 * Tests the four-panel effects rack against a real effects chain: binding of panels to slots,
 * layout choice, control geometry, plugin drops, pad gestures and rebinding. A loaded plugin
 * reaches a panel in two stages: the slot finishes its load, then messages bring the panel up to
 * date. Tests that check a loaded panel therefore wait for the slot first and then pump until a
 * control changes. The last test renders every layout in two themes and puts the shared style
 * sheet back.
 */
#include "ui/UiTestKit.h"
#include "engine/ChainTestKit.h"
#include "ui/pads/EffectsRack.h"
#include "ui/widgets/StyleSheet.h"

namespace effects_rack_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class Rack : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            chain.showNotice = [] (const String&) {};
        }

        /** Loads the built-in gain into slot index and waits for it. */
        bool loadGain (int index)
        {
            // The slot is created on demand, and loading continues after setDescription returns,
            // so the result is that of the wait. Callers assert on it before using the effect.
            auto slot = chain.getOrAddSlot (index);
            slot->setDescription (test::builtInDescription (43, "Gain"), true);
            return test::waitForLoad (*slot);
        }

        String identifierOf (const String& name)
        {
            for (auto& t : shared->knownPlugins.getTypes())
                if (t.name == name)
                    return t.createIdentifierString();
            // ADD_FAILURE and not an ASSERT macro, since those return void and this function
            // returns a String. The calling test goes on with an empty identifier.
            ADD_FAILURE() << name;
            return {};
        }

        static DragAndDropTarget::SourceDetails drag (const var& description, Component& source)
        {
            return { description, &source, { 10, 10 } };
        }

        static std::vector<int> visibleSliders (EffectPanel& p)
        {
            std::vector<int> shown;
            for (int i = 0; i < p.getSliders().size(); ++i)
                if (p.getSliders()[i]->isVisible())
                    shown.push_back (i);
            return shown;
        }

        SharedResourcePointer<MySharedData> shared;
        EffectsHost chain;
    };
}

TEST_F (Rack, ARackKeepsItsChainAtFourSlotsAndBindsPanelsInOrder)
{
    ASSERT_EQ (chain.getNumSlots(), 1);
    EffectsRack rack (&chain);
    EXPECT_EQ (chain.getNumSlots(), 4);
    EXPECT_EQ (rack.getName(), "Effects Rack");
    EXPECT_EQ (rack.getComponentID(), "Control5");
    EXPECT_EQ (rack.getTooltip(), "Effects Rack\nQuick control of an effects chain");
    EXPECT_EQ (rack.getBounds(), Rectangle<int> (0, 0, 400, 200));
    for (int i = 0; i < EffectsRack::numPanels; ++i)
    {
        // Panel i takes 400 / 4 = 100 px starting at 100 * i and follows slot i, so slot order is
        // left-to-right order.
        auto* panel = rack.getPanel (i);
        EXPECT_EQ (panel->getSlot(), chain.getSlot (i).get()) << i;
        EXPECT_EQ (panel->getName(), "Effects");
        EXPECT_EQ (panel->getBounds(), Rectangle<int> (100 * i, 0, 100, 200)) << i;
    }

    // A wider rack splits by a real share, truncated.
    rack.setSize (402, 200);
    // 402 / 4 = 100.5: panel 1 starts at 100.5, cut to 100, and panel 3 at 301.5, cut to 301.
    // Adding up truncated widths would give 300 instead.
    EXPECT_EQ (rack.getPanel (1)->getBounds(), Rectangle<int> (100, 0, 100, 200));
    EXPECT_EQ (rack.getPanel (3)->getBounds(), Rectangle<int> (301, 0, 100, 200));

    // A rack without a chain is allowed. Its panels show a dash, unlike a panel bound to an empty
    // slot, which shows "Effect".
    EffectsRack unbound (nullptr);
    EXPECT_EQ (unbound.getPanel (0)->getSlot(), nullptr);
    EXPECT_EQ (unbound.getPanel (0)->getSelector().getCaption(), " - ");
}

TEST_F (Rack, PanelsPickTheirLayoutFromTheRackShape)
{
    EffectsRack rack (&chain);
    auto& panel = *rack.getPanel (0);
    EXPECT_EQ (panel.getLayout(), EffectPanel::Layout::sliders) << "made at 50 x 200";

    // The cases run in this order on one panel, because the result can depend on the layout
    // before. With r = (rackWidth / 4) / 200, a width of 800 gives 1.0 and picks xy, and 240 gives
    // 0.3 and picks sliders. The width of 400 appears twice, once after each layout, to show that
    // r = 0.5 changes neither.
    struct Case { int rackWidth; EffectPanel::Layout layout; };
    for (auto c : { Case { 800, EffectPanel::Layout::xy },
                    Case { 400, EffectPanel::Layout::xy },   // r = 0.5 keeps the layout
                    Case { 240, EffectPanel::Layout::sliders },
                    Case { 400, EffectPanel::Layout::sliders },
                    Case { 1200, EffectPanel::Layout::sliders } }) // r = 1.5 keeps it too
    {
        rack.setSize (c.rackWidth, 200);
        EXPECT_EQ (panel.getLayout(), c.layout) << c.rackWidth;
    }
}

TEST_F (Rack, EachLayoutPlacesTheControls)
{
    auto slot = chain.getOrAddSlot (0);
    EffectPanel panel (slot);

    panel.setSize (60, 200);
    EXPECT_EQ (panel.getLayout(), EffectPanel::Layout::sliders);
    EXPECT_EQ (panel.getSelector().getBounds(), Rectangle<int> (2, 4, 56, 15));
    EXPECT_EQ (panel.getEnableButton()->getBounds(), Rectangle<int> (4, 21, 17, 14));
    EXPECT_EQ (panel.getBrowseButton().getBounds(), Rectangle<int> (21, 21, 17, 14));
    EXPECT_EQ (panel.getViewButton().getBounds(), Rectangle<int> (38, 21, 17, 14));
    EXPECT_EQ (visibleSliders (panel), (std::vector<int> { 0, 1, 2 }));
    // The tops 39, 92 and 146 fit steps of (200 - 39) / 3 = 53.67 px cut to whole pixels, with
    // about 4 px between sliders.
    EXPECT_EQ (panel.getSliders()[0]->getBounds(), Rectangle<int> (8, 39, 44, 49));
    EXPECT_EQ (panel.getSliders()[1]->getBounds(), Rectangle<int> (8, 92, 44, 49));
    EXPECT_EQ (panel.getSliders()[2]->getBounds(), Rectangle<int> (8, 146, 44, 49));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (panel.getSliders()[i]->getMidiParam(), slot->getParam (i)) << i;

    panel.setSize (60, 400); // tall: all four macros
    EXPECT_EQ (visibleSliders (panel), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ (panel.getSliders()[3]->getMidiParam(), slot->getParam (3));

    panel.setSize (200, 200);
    EXPECT_EQ (panel.getLayout(), EffectPanel::Layout::xy);
    EXPECT_EQ (panel.getEnableButton()->getBounds(), Rectangle<int> (0, 0, 17, 17));
    EXPECT_EQ (panel.getSelector().getBounds(), Rectangle<int> (21, 0, 100, 17));
    EXPECT_EQ (panel.getViewButton().getBounds(), Rectangle<int> (183, 0, 17, 17));
    EXPECT_EQ (panel.getBrowseButton().getBounds(), Rectangle<int> (166, 0, 17, 17));
    ASSERT_NE (panel.getXYPad(), nullptr);
    EXPECT_TRUE (panel.getXYPad()->isVisible());
    // The pad takes what the two sliders leave: a 15 px slider and a 4 px gap put its left edge at
    // 19, and its bottom edge at 181 is 4 px above the horizontal slider. Slider 0 runs along the
    // pad's width and slider 1 along its height.
    EXPECT_EQ (panel.getXYPad()->getBounds(), Rectangle<int> (19, 22, 177, 159));
    EXPECT_EQ (visibleSliders (panel), (std::vector<int> { 0, 1 }));
    EXPECT_EQ (panel.getSliders()[0]->getBounds(), Rectangle<int> (19, 185, 177, 15));
    EXPECT_EQ (panel.getSliders()[1]->getBounds(), Rectangle<int> (0, 22, 15, 159));

    panel.setSize (60, 80);
    EXPECT_EQ (panel.getLayout(), EffectPanel::Layout::compact);
    EXPECT_EQ (panel.getSelector().getBounds(), Rectangle<int> (2, 0, 56, 15));
    EXPECT_EQ (visibleSliders (panel), (std::vector<int> { 0 }));
    EXPECT_EQ (panel.getSliders()[0]->getBounds(), Rectangle<int> (0, 15, 60, 60));
    EXPECT_FALSE (panel.getEnableButton()->isVisible());
    EXPECT_FALSE (panel.getViewButton().isVisible());
    EXPECT_FALSE (panel.getBrowseButton().isVisible());
    // The pad made for the XY layout still exists here, only hidden. This dereference relies on
    // the null check made in that step.
    EXPECT_FALSE (panel.getXYPad()->isVisible()) << "the pad hides outside the XY layout";

    panel.setSize (60, 200);
    EXPECT_FALSE (panel.getXYPad()->isVisible());
    EXPECT_TRUE (panel.getViewButton().isVisible());
}

TEST_F (Rack, AnEmptyPanelNamesNothingAndALoadedOneFollowsItsEffect)
{
    EffectsRack rack (&chain);
    rack.setSize (240, 200);
    auto& panel = *rack.getPanel (0);
    EXPECT_EQ (panel.getSelector().getCaption(), "Effect");
    for (auto* s : panel.getSliders())
        EXPECT_EQ (s->getName(), "-");
    EXPECT_FALSE (panel.getEnableButton()->isEnabled());
    EXPECT_FALSE (panel.getViewButton().isEnabled());
    EXPECT_FALSE (panel.getBrowseButton().isEnabled());

    ASSERT_TRUE (loadGain (0));
    // A loaded slot does not mean that the panel has heard of it. The view button serves as the
    // sign that the update arrived, so the checks after it need no wait of their own.
    ASSERT_TRUE (pumpUntil ([&] { return panel.getViewButton().isEnabled(); }));
    EXPECT_EQ (panel.getSelector().getCaption(), "Gain");
    EXPECT_TRUE (panel.getEnableButton()->isEnabled());
    EXPECT_TRUE (panel.getBrowseButton().isEnabled());
    EXPECT_NE (panel.getSliders()[0]->getName(), "-");
    EXPECT_EQ (panel.getSliders()[0]->link, chain.getSlot (0)->getEffect());
    // Slot 1 is still empty, so a changed caption here would mean that a load reaches panels it
    // does not belong to.
    EXPECT_EQ (rack.getPanel (1)->getSelector().getCaption(), "Effect");

    // Unloaded again: back to dashes.
    chain.getSlot (0)->clearPlugin();
    ASSERT_TRUE (pumpUntil ([&] { return ! panel.getViewButton().isEnabled(); }));
    EXPECT_EQ (panel.getSliders()[0]->getName(), "-");
}

TEST_F (Rack, APluginDropFillsThatPanelsSlotAndOtherDragsAreRefused)
{
    EffectsRack rack (&chain);
    auto& target = *rack.getPanel (2);
    Component source;
    target.setSize (100, 200);
    const auto before = snapshot (target);

    for (const var& refused : { var ("component"), var (""), var ("custom-Nothing-0-0"), var (42) })
    {
        EXPECT_FALSE (target.isInterestedInDragSource (drag (refused, source))) << refused.toString();
        // Dropped despite the refusal: itemDropped has to reject such data by itself, without
        // leaning on the interest check.
        target.itemDropped (drag (refused, source));
    }
    // Lets a load started by mistake show up before the slots are checked for being empty.
    test::deliverPending();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (chain.getSlot (i)->getProcessor(), nullptr);

    const auto gain = drag (identifierOf ("Gain"), source);
    ASSERT_TRUE (target.isInterestedInDragSource (gain));
    target.itemDragEnter (gain);
    EXPECT_TRUE (target.isDragActive());
    const auto outlined = snapshot (target);
    EXPECT_GT (countDifferences (before, outlined, 8), 100) << "the drop outline shows";
    target.itemDragExit (gain);
    EXPECT_FALSE (target.isDragActive());

    // The exit above cleared the drag state, so the drag enters again. The drop must clear it as
    // well, because no exit call follows.
    target.itemDragEnter (gain);
    target.itemDropped (gain);
    EXPECT_FALSE (target.isDragActive());
    ASSERT_TRUE (test::waitForLoad (*chain.getSlot (2)));
    EXPECT_EQ (chain.getSlot (2)->getProcessor()->getName(), "Gain");
    for (int i : { 0, 1, 3 })
        EXPECT_EQ (chain.getSlot (i)->getProcessor(), nullptr) << i;
}

TEST_F (Rack, DraggingOnTheXYPadSetsTheFirstTwoMacrosInGestures)
{
    EffectsRack rack (&chain);
    rack.setSize (800, 200);
    auto& panel = *rack.getPanel (0);
    ASSERT_EQ (panel.getLayout(), EffectPanel::Layout::xy);
    auto* pad = panel.getXYPad();
    ASSERT_NE (pad, nullptr);
    auto* x = pad->paramX.get();
    auto* y = pad->paramY.get();
    ASSERT_NE (x, nullptr);
    ASSERT_NE (y, nullptr);
    // The IDs count slots from one and parameters from zero, so slot 0 gives FX1.0 and FX1.1.
    EXPECT_EQ (x->getParameterID(), "FX1.0");
    EXPECT_EQ (y->getParameterID(), "FX1.1");
    EXPECT_EQ (x, chain.getSlot (0)->getParam (0));
    EXPECT_EQ (rack.getPanel (1)->getXYPad()->paramX.get()->getParameterID(), "FX2.0");

    // On a 177 x 159 pad the press lands at (44, 39): x = 44 / 177 = 0.249 and y = 1 - 39 / 159 =
    // 0.755, as y grows upwards. Cutting to whole pixels is why the tolerance is 0.02.
    const int w = pad->getWidth(), h = pad->getHeight();
    sendMouseDown (*pad, { w / 4, h / 4 });
    EXPECT_TRUE (pumpUntil ([&] { return x->isInGesture() && y->isInGesture(); }));
    EXPECT_NEAR (x->getValue(), 0.25f, 0.02f);
    EXPECT_NEAR (y->getValue(), 0.75f, 0.02f);
    pad->mouseDrag (makeDragEvent (*pad, { w / 4, h / 4 }, { w, h + 40 }));
    EXPECT_NEAR (x->getValue(), 1.0f, 1e-4f);
    EXPECT_NEAR (y->getValue(), 0.0f, 1e-4f) << "clamped below the pad";
    sendMouseUp (*pad, { w, h });
    EXPECT_TRUE (pumpUntil ([&] { return ! x->isInGesture() && ! y->isInGesture(); }));
}

TEST_F (Rack, ARebindMovesSelectorSwitchAndPadToTheNewSlot)
{
    auto first = chain.getOrAddSlot (0);
    auto other = chain.getOrAddSlot (5);
    EffectPanel panel (first);
    panel.setSize (200, 200);
    ASSERT_EQ (panel.getXYPad()->paramX.get(), first->getParam (0));

    // A null slot is ignored: the panel keeps its binding and does not become unbound.
    panel.setSlot (nullptr);
    EXPECT_EQ (panel.getSlot(), first.get());

    panel.setSlot (other.get());
    EXPECT_EQ (panel.getSlot(), other.get());
    EXPECT_EQ (panel.getSelector().getSlot(), other.get());
    EXPECT_EQ (panel.getXYPad()->paramX.get(), other->getParam (0));
    EXPECT_EQ (panel.getXYPad()->paramY.get(), other->getParam (1));
    // The switch follows the effect's enabled parameter, not one of the slot's numbered
    // parameters, so a rebind has to reach through to the new effect.
    EXPECT_EQ (panel.getEnableButton()->getMidiParam(), other->getEffect()->getEnabledParam());
    EXPECT_EQ (panel.getSliders()[0]->getMidiParam(), other->getParam (0));
    EXPECT_TRUE (panel.getXYPad()->isVisible());
    EXPECT_EQ (panel.getXYPad()->getBounds(), Rectangle<int> (19, 22, 177, 159));

    // The old slot's messages no longer reach the panel; the new one's do.
    other->setDescription (test::builtInDescription (43, "Gain"), true);
    ASSERT_TRUE (test::waitForLoad (*other));
    EXPECT_TRUE (pumpUntil ([&] { return panel.getSelector().getCaption() == "Gain"; }));
}

TEST_F (Rack, ArtefactsOfTheLayoutsInBothThemes)
{
    ASSERT_TRUE (loadGain (1));
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    chain.getSlot (1)->getParam (0)->applyValue (0.7f, false);
    chain.getSlot (1)->getParam (1)->applyValue (0.3f, false);

    // Per panel these come to 60 x 200, 200 x 200 and 100 x 90, one size for each layout.
    struct Shape { const char* name; int w, h; };
    for (auto [theme, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        sheet->setSeedColour (seed);
        for (auto shape : { Shape { "sliders", 240, 200 }, Shape { "xy", 800, 200 }, Shape { "compact", 400, 90 } })
        {
            EffectsRack rack (&chain);
            rack.setBounds (20, 20, shape.w, shape.h);
            rack.addToDesktop (0);
            rack.setVisible (true);
            // Pending messages go out first, so the picture shows the panels after their updates.
            test::deliverPending();
            const auto image = snapshot (rack);
            writeArtefact (image, String ("effects_rack_") + shape.name + "_" + theme);
            EXPECT_FALSE (isBlank (image)) << shape.name;
        }
    }
    // The style sheet is the default look-and-feel of the whole process, so a light seed left
    // behind would carry over into later tests.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

} // namespace effects_rack_test
