/*
 * Exercises ModToolbar, the strip with a tab per modulator, an optional amount bar on each, a
 * recorder at the left and the focused parameter's knob at the right. Tests call the strip's
 * mouseDown directly with an event made for a tab, then check the processor's slots. Two paths
 * need pumping: a new modulator replaces its slot after a type is chosen and a block has run, and
 * the knob and bars follow the shared last touched parameter. That pointer is shared between
 * tests, so the fixture clears it each time.
 */
#include "ModViewKit.h"
#include "ui/modulation/ModToolbar.h"
#include "modulation/SeqAutomator.h"

namespace mod_toolbar_test
{

using namespace juce;
using namespace test::ui;
using test::modviews::ModsProcessor;

namespace
{
    // The strip belongs to the test and its backdrop to the fixture. The strip therefore goes
    // first and leaves a parent that is still alive.
    class ModStrip : public ::testing::Test
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }
        void TearDown() override
        {
            // A menu left open would make the next test's check for an open menu pass wrongly.
            PopupMenu::dismissAllActiveMenus();
            // The shared object can outlive this fixture, and the pointer would then lead to a
            // parameter of a destroyed processor.
            shared->lastTouchedParam = nullptr;
        }

        std::unique_ptr<ModToolbar> makeStrip (int w = 750, int h = 45)
        {
            auto strip = std::make_unique<ModToolbar> (&p);
            strip->setSize (w, h);
            // The backdrop sizes itself to w by h and lays the strip over its whole area. A second
            // call replaces the backdrop, which leaves an earlier strip without a parent.
            holder = std::make_unique<test::modviews::Backdrop> (*strip, w, h);
            test::deliverPending();
            return strip;
        }

        ModsProcessor p;
        SharedResourcePointer<MySharedData> shared;
        std::unique_ptr<test::modviews::Backdrop> holder;
    };
}

TEST_F (ModStrip, anEmptyTabsCentreOffersTheTypesAndAChoiceReplacesTheSlot)
{
    auto strip = makeStrip();
    auto& tab = *strip->getTab (0);
    strip->mouseDown (makeMouseEvent (tab, tab.getLocalBounds().getCentre()));
    // dismissAllActiveMenus returns true when it closed something, which shows that the press had
    // opened a menu.
    EXPECT_TRUE (PopupMenu::dismissAllActiveMenus()) << "the add menu opened";

    const auto menu = ModToolbar::buildAddMenu();
    Array<int> ids;
    StringArray titles;
    for (PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        ids.add (it.getItem().itemID);
        titles.add (it.getItem().text);
    }
    // The ids are the modulator types themselves, in display order, with type 2 last. None may be
    // 0, which a popup menu reports when dismissed.
    EXPECT_EQ (ids, Array<int> ({ 1, 3, 4, 5, 2 }));
    EXPECT_EQ (titles, StringArray ({ "LFO Mod", "ADSR Mod", "Step Mod", "Meta Mod", "Envelope Mod" }));

    // A counted pointer, so the old slot object can still be examined after the processor has
    // swapped it out.
    auto slot = p.getModulator (0);
    ModToolbar::addMenuChosen (0, slot); // dismissed
    EXPECT_EQ (slot->type.load(), 0);
    EXPECT_FALSE (slot->cleared.load());

    ModToolbar::addMenuChosen (4, slot);
    ModToolbar::addMenuChosen (0, slot); // a late dismissal changes nothing either
    // The choice just records the type on the old object. The exchange for a SeqAutomator follows
    // once a block has run and messages are delivered.
    EXPECT_EQ (slot->type.load(), 4);
    p.run (1);
    ASSERT_TRUE (test::pumpUntil ([&] { return dynamic_cast<SeqAutomator*> (p.getModulator (0).get()) != nullptr; }));
    EXPECT_TRUE (test::pumpUntil ([&] { return strip->getTab (0)->getModulator() == p.getModulator (0).get(); }));
}

TEST_F (ModStrip, theRightCornerResetsADisabledModulatorAndRemovesAnEmptyOne)
{
    p.setTypes ({ 1, 0 });
    p.getModulator (0)->enabled = false;
    auto strip = makeStrip();
    ASSERT_EQ (strip->getNumTabs(), 2);
    // A point 6 px in from the right and top edges. The tab is looked up at each call, because
    // earlier presses may have changed the tabs.
    const auto corner = [&] (int i) { return Point<int> (strip->getTab (i)->getWidth() - 6, 6); };

    // The same corner has two stages: a disabled modulator is emptied but keeps its slot, and a
    // press on an empty slot removes it.
    strip->mouseDown (makeMouseEvent (*strip->getTab (0), corner (0)));
    EXPECT_EQ (p.getModulator (0)->type.load(), 0) << "the disabled LFO became an empty slot";
    test::deliverPending();
    strip->mouseDown (makeMouseEvent (*strip->getTab (1), corner (1)));
    EXPECT_EQ (p.getNumModulators(), 1) << "the empty slot was removed";
    test::deliverPending();

    p.setTypes ({ 3 });
    p.getModulator (0)->enabled = false;
    test::deliverPending();
    strip->mouseDown (makeMouseEvent (*strip->getTab (0), corner (0)));
    test::deliverPending();
    // The slot is empty by now, so this press would remove it if another slot were left.
    strip->mouseDown (makeMouseEvent (*strip->getTab (0), corner (0)));
    EXPECT_EQ (p.getNumModulators(), 1) << "the last slot stays";
    EXPECT_EQ (p.getModulator (0)->type.load(), 0);

    // The icon corner switches a typed modulator.
    p.setTypes ({ 1 });
    test::deliverPending();
    strip->mouseDown (makeMouseEvent (*strip->getTab (0), { 6, 6 }));
    EXPECT_FALSE (p.getModulator (0)->enabled.load());
}

TEST_F (ModStrip, barsShowTheFocusedParametersAmountsOnlyForThisProcessor)
{
    p.setTypes ({ 1, 2, 0 });
    p.getParam (2)->getValueObject()->setModScalar (1, -0.5f);
    auto strip = makeStrip();
    // A bar may be missing or merely hidden; both count as not shown.
    for (int i = 0; i < strip->getNumTabs(); ++i)
        EXPECT_FALSE (strip->getAmountBar (i) != nullptr && strip->getAmountBar (i)->isVisible()) << "nothing touched: no bars";
    const auto before = snapshot (*holder);

    ModsProcessor other;
    shared->lastTouchedParam = other.getParam (0);
    // A fixed wait, since the expected result is that nothing changes and there is no event to
    // wait for.
    test::pumpFor (250);
    EXPECT_EQ (strip->getFocusedKnob().getMidiParam(), nullptr) << "another processor's knob does not rebind it";

    shared->lastTouchedParam = p.getParam (2);
    ASSERT_TRUE (test::pumpUntil ([&] { return strip->getFocusedKnob().getMidiParam() == p.getParam (2); }));
    test::deliverPending();
    ASSERT_NE (strip->getAmountBar (1), nullptr);
    EXPECT_TRUE (strip->getAmountBar (0)->isVisible());
    EXPECT_TRUE (strip->getAmountBar (1)->isVisible());
    EXPECT_FALSE (strip->getAmountBar (2)->isVisible()) << "an empty slot has no bar";
    // The stored -0.5 reads as -50 %. The other direction is checked next, where 25 % must be
    // stored as 0.25 for slot 0.
    EXPECT_DOUBLE_EQ (strip->getAmountBar (1)->getValue(), -50.0);
    strip->getAmountBar (0)->setValue (25.0, sendNotificationSync);
    EXPECT_FLOAT_EQ (p.getParam (2)->getValueObject()->getModScalar (0), 0.25f);

    const auto tab = strip->getTab (1)->getBounds();
    // The bar is inset by 8 px on both sides and, being 12 high, ends 3 px above the tab's bottom
    // edge.
    EXPECT_EQ (strip->getAmountBar (1)->getBounds(), Rectangle<int> (tab.getX() + 8, tab.getBottom() - 15, tab.getWidth() - 16, 12));
    const auto after = snapshot (*holder);
    writeArtefact (after, "mod-strip");
    EXPECT_GT (countDifferences (before, after, 10), 50);
}

TEST_F (ModStrip, atTheHeadersHeightTheCornersAreEightyByTwentyTwo)
{
    // Six more on top of the first slot make seven, more than fit.
    for (int i = 0; i < 6; ++i)
        p.appendModulator (0);
    auto strip = makeStrip (750, 45);
    // Half of 45, rounded down, is 22. The knob has the same size at the other end: 750 - 80 =
    // 670.
    EXPECT_EQ (strip->getRecorder().getBounds(), Rectangle<int> (0, 22, 80, 22));
    EXPECT_EQ (strip->getFocusedKnob().getBounds(), Rectangle<int> (670, 22, 80, 22));
    // 582 / 100 gives 5 in whole numbers, so tabs 0 to 4 show and tab 5 is the first one hidden.
    EXPECT_EQ (strip->getTabsThatFit(), (750 - 168) / 100);
    ASSERT_EQ (strip->getNumTabs(), 7);
    EXPECT_TRUE (strip->getNextButton().isVisible());
    EXPECT_FALSE (strip->getTab (5)->isVisible());
    // Seven tabs less the five that fit leaves two to scroll past. Each click is posted, so it is
    // delivered before the next.
    for (int i = 0; i < 2; ++i)
    {
        strip->getNextButton().triggerClick();
        test::deliverPending();
    }
    EXPECT_TRUE (strip->getTab (6)->isVisible()) << "the last modulator is reachable";
    EXPECT_FALSE (strip->getNextButton().isVisible());

    auto narrow = makeStrip (260, 45);
    // The limit is 268 and the strip has 260.
    EXPECT_EQ (narrow->getTabsThatFit(), 0) << "narrower than 2 x 80 + 108: no tab row";
}

} // namespace mod_toolbar_test
