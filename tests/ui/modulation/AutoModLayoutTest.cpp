/*
 * Drives the modulation page through its tabs, buttons, amount slider and parameter box, and
 * checks both what the processor stores and what the page shows. Most tests build the page on the
 * fixture's processor with makePage, which also completes the first rebuild. After that, changes
 * made to the processor or by a triggered click reach the page through queued messages, so the
 * tests deliver those before they look. Direct calls to mouseDown, refreshUI and timerCallback
 * take effect without that wait.
 */
#include "ModViewKit.h"
#include "ui/modulation/AutoModLayout.h"
#include "engine/SamplePlayer.h"
#include <set>

namespace auto_mod_layout_test
{

using namespace juce;
using namespace test::ui;
using test::modviews::ModsProcessor;

namespace
{
    class ModPage : public ::testing::Test
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }

        /** A page of p in a parent, its first rebuild done. */
        std::unique_ptr<AutoModLayout> makePage (int parameterIndex = 0)
        {
            // The backdrop is given the page by reference, so the caller keeps ownership. The page
            // is a local of the test and goes before the fixture's holder and processor do.
            auto page = std::make_unique<AutoModLayout> (&p, parameterIndex);
            holder = std::make_unique<test::modviews::Backdrop> (*page, 430, 210);
            test::deliverPending();
            return page;
        }

        // Both hot areas are squares as wide as the tab is high, the icon at the left end and the
        // cross at the right. These two methods return their centres in the tab's coordinates.
        Point<int> iconOf (AutoModLayout::ModSelector& tab) { return { tab.getHeight() / 2, tab.getHeight() / 2 }; }
        Point<int> crossOf (AutoModLayout::ModSelector& tab) { return { tab.getWidth() - tab.getHeight() / 2, tab.getHeight() / 2 }; }

        ModsProcessor p;
        std::unique_ptr<test::modviews::Backdrop> holder;
    };
}

TEST_F (ModPage, aLoneEmptySlotShowsAWhiteIconAndAGreyCrossThatKeepsIt)
{
    auto page = makePage();
    ASSERT_EQ (page->getNumTabs(), 1);
    auto& tab = *page->getTab (0);
    EXPECT_TRUE (tab.getToggleState());
    const auto image = snapshot (tab);
    writeArtefact (image, "mod-page-empty-tab");
    const int h = tab.getHeight(), w = tab.getWidth();
    // Returns a predicate for countPixels. The wide tolerance of 40 also accepts the blended
    // pixels along the edges of thin strokes.
    const auto near = [] (Colour c) { return [c] (Colour px) { return channelDistance (px, c) <= 40; }; };
    EXPECT_GT (countPixels (image, { w - h, 0, h, h }, near (Colour (0xff555555))), 5) << "the grey cross";
    // The tab's own brightness is sampled two pixels from the left edge, outside the quarter-inset
    // square searched for the icon. White is then judged relative to it, so the check doesn't
    // depend on the theme.
    const auto body = image.getPixelAt (2, h / 2).getBrightness();
    EXPECT_GT (countPixels (image, { h / 4, h / 4, h / 2, h / 2 },
                            [body] (Colour px) { return px.getSaturation() < 0.2f && px.getBrightness() > body + 0.1f; }), 3)
        << "the white icon";

    // The event is made relative to the tab but handed straight to the page's handler. A lone
    // empty slot has nothing to remove or reset, so the count and the type both stay.
    page->mouseDown (makeMouseEvent (tab, crossOf (tab)));
    EXPECT_EQ (p.getNumModulators(), 1);
    EXPECT_EQ (p.getModulator (0)->type.load(), 0);
}

TEST_F (ModPage, theIconSquareSwitchesASelectedModulatorAndItsEditor)
{
    p.setTypes ({ 1 });
    auto page = makePage();
    auto& tab = *page->getTab (0);
    auto* lfo = p.getModulator (0).get();
    ASSERT_EQ (tab.getModulator(), lfo);
    ASSERT_NE (page->getEditor (0), nullptr);

    // The only tab is already selected, so pressing its icon switches the modulator instead of
    // selecting it. The editor's enabled state has to follow in the same call, as no messages are
    // delivered in between.
    page->mouseDown (makeMouseEvent (tab, iconOf (tab)));
    EXPECT_FALSE (lfo->enabled.load());
    EXPECT_FALSE (page->getEditor (0)->isEnabled());
    const auto off = snapshot (tab);
    page->mouseDown (makeMouseEvent (tab, iconOf (tab)));
    EXPECT_TRUE (lfo->enabled.load());
    EXPECT_TRUE (page->getEditor (0)->isEnabled());
    EXPECT_GT (countDifferences (off, snapshot (tab), 8), 10) << "the tab shows the switch";

    // Disabled, the cross resets the LFO to an empty slot.
    page->mouseDown (makeMouseEvent (tab, iconOf (tab)));
    page->mouseDown (makeMouseEvent (tab, crossOf (tab)));
    EXPECT_EQ (p.getModulator (0)->type.load(), 0);
}

TEST_F (ModPage, plusSelectsTheNewSlotAndArrowsReachEveryTab)
{
    auto page = makePage();
    EXPECT_EQ (page->getTabsThatFit(), 4);
    page->getAddButton().triggerClick();
    test::deliverPending();
    EXPECT_EQ (page->selectedModulator, 1);
    ASSERT_EQ (page->getNumTabs(), 2);
    EXPECT_TRUE (page->getTab (1)->getToggleState());

    // Two tabs plus three make five, one more than fit. The next arrow then takes the place of the
    // add button and the fifth tab is hidden.
    for (int i = 0; i < 3; ++i)
        p.appendModulator (0);
    test::deliverPending();
    ASSERT_EQ (page->getNumTabs(), 5);
    EXPECT_TRUE (page->getNextButton().isVisible());
    EXPECT_FALSE (page->getAddButton().isVisible());
    EXPECT_FALSE (page->getTab (4)->isVisible());

    // One step moves the window from tabs 0 to 3 to tabs 1 to 4. The last tab is now in view, so
    // the next arrow gives way to the add button again.
    page->getNextButton().triggerClick();
    test::deliverPending();
    EXPECT_EQ (page->getFirstVisibleTab(), 1);
    EXPECT_TRUE (page->getTab (4)->isVisible()) << "the fifth modulator is reachable";
    EXPECT_FALSE (page->getTab (0)->isVisible());
    EXPECT_TRUE (page->getPreviousButton().isVisible());
    EXPECT_FALSE (page->getNextButton().isVisible());
    EXPECT_TRUE (page->getAddButton().isVisible());
    page->getNextButton().triggerClick();
    EXPECT_EQ (page->getFirstVisibleTab(), 1) << "no further than the last tab";
}

TEST_F (ModPage, theAmountSliderSetsAndShowsTheSelectedModulator)
{
    p.setTypes ({ 1, 4 });
    // Amounts are stored per parameter and per slot. The slider shows them as percentages, so 0.4
    // for slot 1 must read 40.
    p.getParam (1)->getValueObject()->setModScalar (1, 0.4f);
    auto page = makePage (1);
    // Writing the field alone selects nothing on screen; refreshUI has to follow to bring the
    // tabs, slider and knob in line.
    page->selectedModulator = 1;
    page->refreshUI();
    test::deliverPending();
    EXPECT_NEAR (page->getAmountSlider().getValue(), 40.0, 1.0e-4);
    EXPECT_EQ (page->getAmountSlider().getModulator(), p.getModulator (1).get());
    EXPECT_EQ (page->getKnob().getMidiParam(), p.getParam (1));

    // -70 becomes -0.7 in slot 1 only. The check on slot 0 catches a write that goes to the wrong
    // modulator.
    page->getAmountSlider().setValue (-70.0, sendNotificationSync);
    EXPECT_FLOAT_EQ (p.getParam (1)->getValueObject()->getModScalar (1), -0.7f);
    EXPECT_FLOAT_EQ (p.getParam (1)->getValueObject()->getModScalar (0), 0.0f);

    AutoModLayout outside (&p, 99);
    EXPECT_EQ (outside.getKnob().getMidiParam()->getName (10), "none") << "an index outside the list shows the placeholder";
}

TEST_F (ModPage, thePageFollowsTheKnobTouchedLast)
{
    auto page = makePage (0);
    // A SharedResourcePointer gives all its holders the same instance, so a parameter stored here
    // is the one the page finds.
    SharedResourcePointer<MySharedData> shared;
    shared->lastTouchedParam = p.getParam (2);
    EXPECT_TRUE (test::pumpUntil ([&] { return page->parameterIndex == 2; }));
    // Box ids are the parameter index plus one, as JUCE keeps 0 for no selection: index 2 has id
    // 3.
    EXPECT_EQ (page->getParameterBox().getSelectedId(), 3);
    EXPECT_EQ (page->getKnob().getMidiParam(), p.getParam (2));

    ModsProcessor other;
    shared->lastTouchedParam = other.getParam (1);
    // Nothing is expected to happen, so there is no condition to wait for. The pump gives the page
    // ample time to follow the foreign knob if it were going to.
    test::pumpFor (250);
    EXPECT_EQ (page->parameterIndex, 2) << "another processor's knob is not followed";
}

TEST_F (ModPage, theSelectedModulatorsHueTintsThePage)
{
    p.setTypes ({ 1, 3 });
    // The two hues lie half a turn apart, so a page tinted by the wrong modulator can't pass the
    // hue checks below.
    p.getModulator (0)->colour = Colour::fromHSV (0.0f, 0.8f, 0.8f, 1.0f).getARGB();
    p.getModulator (1)->colour = Colour::fromHSV (0.5f, 0.8f, 0.8f, 1.0f).getARGB();
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    sheet->setSeedColour (Colour::fromHSV (0.6f, 0.6f, 0.5f, 1.0f)); // a theme with a hue to turn
    auto page = makePage();
    const auto shotA = snapshot (*holder);
    page->getTab (1)->triggerClick();
    test::deliverPending();
    const auto second = page->findColour (StyleSheet::seedColourId);
    const auto shotB = snapshot (*holder);
    writeArtefact (shotA, "mod-page-lfo");
    writeArtefact (shotB, "mod-page-adsr");
    page->getTab (0)->triggerClick();
    test::deliverPending();
    const auto third = page->findColour (StyleSheet::seedColourId);
    // The sheet is the application-wide default, so the seed is put back before the checks.
    // Colours and images were captured while the test seed was still in force.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
    // Hue is a circle from 0 to 1, so the shorter way round counts: 0.95 and 0 are 0.05 apart, not
    // 0.95.
    const auto hueDistance = [] (float a, float b) { const auto d = std::abs (a - b); return jmin (d, 1.0f - d); };
    EXPECT_LT (hueDistance (second.getHue(), 0.5f), 0.1f) << "the ADSR's cyan";
    EXPECT_LT (hueDistance (third.getHue(), 0.0f), 0.1f) << "back to the LFO's red";
    EXPECT_GT (countDifferences (shotA, shotB, 10), 2000);
}

TEST_F (ModPage, nothingRebuildsWhileTheProcessorIsBusy)
{
    auto page = makePage();
    // The flag is raised before the append, so neither the queued rebuild nor the explicit refresh
    // may add the second tab. Once it is lowered, one refreshUI is enough.
    p.busy = true;
    p.appendModulator (1);
    test::deliverPending();
    page->refreshUI();
    EXPECT_EQ (page->getNumTabs(), 1);
    p.busy = false;
    page->refreshUI();
    EXPECT_EQ (page->getNumTabs(), 2) << "the next refresh catches up";
}

// A pad lists some sixty targets: each shows its full name, no two alike, and picking one
// shows exactly that parameter.
TEST_F (ModPage, aPadsTargetsAreNamedApartAndAPickShowsThatParameter)
{
    SamplePlayer pad;
    // The pad replaces the fixture's processor here, so makePage can't be used and the page gets
    // its own backdrop.
    auto page = std::make_unique<AutoModLayout> (&pad, 0);
    test::modviews::Backdrop backdrop (*page, 430, 210);
    ASSERT_TRUE (test::deliverPending());
    auto& box = page->getParameterBox();
    ASSERT_GT (box.getNumItems(), 20);

    std::set<String> seen;
    int panId = 0;
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        const auto text = box.getItemText (i);
        EXPECT_GT (text.length(), 1) << "item " << i << " reads " << text;
        // A set's insert reports false in second when the text is already present, which is how
        // two equal names are caught.
        EXPECT_TRUE (seen.insert (text).second) << text << " twice";
        const int id = box.getItemId (i);
        EXPECT_EQ (text, AutoModLayout::targetName (pad, id - 1));
        // Pan is found by the identity of its value object, so the test depends on neither its
        // name nor its place in the list. A panId still at 0 afterwards means it wasn't listed.
        if (pad.getParam (id - 1)->getValueObject() == pad.getOutputNode().getPan().getValueObject())
            panId = id;
    }
    ASSERT_GT (panId, 0);

    box.setSelectedId (panId, sendNotificationSync);
    ASSERT_TRUE (test::deliverPending());
    // Calling the timer by hand gives the page its periodic update at once. The pick must survive
    // that and not be replaced by another parameter.
    page->timerCallback();
    EXPECT_EQ (page->parameterIndex, panId - 1);
    ASSERT_NE (page->getKnob().getMidiParam(), nullptr);
    EXPECT_EQ (page->getKnob().getMidiParam()->getValueObject(), pad.getOutputNode().getPan().getValueObject());
}

} // namespace auto_mod_layout_test
