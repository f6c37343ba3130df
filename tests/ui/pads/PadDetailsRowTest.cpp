/*
 * Checks the row that shows an effects chain's components side by side, together with the chain's
 * methods that make those components and keep their layout. A chain builds a fresh list of
 * components, the row lays it out, and widths and the chosen control go into the chain's
 * `uiState`, from which the next list is restored. Which chain is shown depends on the focus
 * shared by the pads, picked up by a poll, or on a direct call, and the lock holds off both.
 * Clicks and drops take effect through posted messages, so the tests deliver these before they
 * look at the result. The later tests send pointer events to a row on the desktop and compare
 * pictures of it across changes of theme.
 */
#include "ui/pads/PadDetailsRow.h"
#include "engine/ChainTestKit.h"
#include "engine/PluginWindow.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "engine/SamplePlayerTestKit.h"
#include "engine/SimpleHolder.h"
#include "ui/UiTestKit.h"
#include "ui/pads/AudioNodeUI.h"
#include "ui/pads/EffectRowFactory.h"
#include "ui/pads/SamplePlayerUI.h"
#include "ui/widgets/ControlsContainer.h"
#include "ui/widgets/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"

namespace pad_details_row_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    /** Windows opened meanwhile are closed again when the test ends. */
    struct WindowGuard
    {
        ~WindowGuard()
        {
            PluginWindow::closeAll();
            for (auto* w : SettingsWindow::getOpenWindows())
                w->closeWindow();
            // Runs what is still queued at this point, so that it is handled within this test and
            // not during the next one.
            test::deliverPending();
        }
    };

    // Two pads with one focus scope between them, the first holding the focus when a test begins.
    // Tests move the focus between the two to see whether a row follows.
    class DetailsRow : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            // Both pads belong to one instance, as the pads of a main processor do.
            b.pad.shareFocusWith (a.pad);
            // Comes after the sharing, so the focus is taken in the scope that both pads use. Rows
            // made with that scope then start out with the first pad's chain as the focused one.
            a.pad.grabFocus();
        }

        EffectsHost* chainOf (padtest::PadRig& rig) { return rig.pad.getEffectsHost(); }

        // Collects the row's present components as plain pointers, for comparing one moment with
        // another. The list owns nothing, so its entries must not be followed once the row has
        // been rebuilt.
        Array<Component*> controls (CollapsingRowUI& row)
        {
            Array<Component*> list;
            for (int i = 0; i < row.getNumControls(); ++i)
                list.add (row.getControl (i));
            return list;
        }

        // Members are destroyed in reverse order, so the pad that joined the other's focus scope
        // goes first.
        padtest::PadRig a, b;
    };
}

TEST_F (DetailsRow, thePadChainListsMixingTransportControlsThenOneRowPerSlot)
{
    auto* chain = a.pad.getPadChain();
    // Asking for slot 2 grows the chain to three slots, 0 to 2, so the list has three fixed
    // components and three rows, six in all.
    chain->getOrAddSlot (2);
    auto list = chain->createControlComponents();
    ASSERT_EQ (list.size(), 6u);
    // A pad chain wraps its first two components in holders, so the cast goes to the holder first
    // and then to its content. The plain chain below lists its mixing component without one.
    auto* mixing = dynamic_cast<SimpleHolder*> (list[0].get());
    auto* transport = dynamic_cast<SimpleHolder*> (list[1].get());
    ASSERT_TRUE (mixing != nullptr && transport != nullptr);
    EXPECT_NE (dynamic_cast<AudioNodeUI*> (mixing->getContent()), nullptr);
    EXPECT_NE (dynamic_cast<SamplePlayerUI*> (transport->getContent()), nullptr);
    auto* controlsPanel = dynamic_cast<ControlsContainer*> (list[2].get());
    ASSERT_NE (controlsPanel, nullptr);
    EXPECT_EQ (controlsPanel->getTarget(), chain);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (effect_rows::slotOf (list[(size_t) (3 + i)].get()), chain->getSlot (i).get()) << i;

    // A chain without a pad has no transport component and starts with one slot: mixing, controls,
    // slot 0. Its slots therefore begin at position 2, while those of a pad chain begin at 3.
    EffectsHost plain;
    auto plainList = plain.createControlComponents();
    ASSERT_EQ (plainList.size(), 3u);
    EXPECT_NE (dynamic_cast<EffectsHost::EffectsMixUI*> (plainList[0].get()), nullptr);
    EXPECT_NE (dynamic_cast<ControlsContainer*> (plainList[1].get()), nullptr);
    EXPECT_EQ (effect_rows::slotOf (plainList[2].get()), plain.getSlot (0).get());
}

TEST_F (DetailsRow, aLayoutStoredByOneListIsRestoredOnTheNext)
{
    auto* chain = a.pad.getPadChain();
    auto first = chain->createControlComponents();
    auto* panel = dynamic_cast<ControlsContainer*> (first[2].get());
    ASSERT_NE (panel, nullptr);
    panel->showControl ("Cues");
    // Position 3 is the first slot's row. The stored keys are built from the position in the list,
    // hence `width3` here and `controlName2` for the panel at position 2.
    first[3]->setSize (77, first[3]->getHeight());
    Array<Component*> raw;
    for (auto& c : first)
        raw.add (c.get());
    chain->storeControlLayout (raw);
    EXPECT_EQ ((int) chain->uiState["width3"], 77);
    EXPECT_EQ (chain->uiState["controlName2"].toString(), "Cues");

    // Nothing is handed over from the first list, which still exists; the second can get the width
    // and the chosen control from the chain's state alone.
    auto second = chain->createControlComponents();
    EXPECT_EQ (second[3]->getWidth(), 77);
    auto* restored = dynamic_cast<ControlsContainer*> (second[2].get());
    ASSERT_TRUE (restored != nullptr && restored->getControlComponent() != nullptr);
    // Compares names because the two panels have separate components, so the pointers would differ
    // even after a correct restore.
    EXPECT_EQ (restored->getControlComponent()->getName(), panel->getControlComponent()->getName());
}

TEST_F (DetailsRow, theLockHoldsTheChainAndAFocusChangeMeanwhileIsNotAppliedAfter)
{
    PadDetailsRow details (chainOf (a), a.pad.getSharedFocusScope());
    EXPECT_EQ (details.getName(), "details row ");
    // The ID has this fixed value for a newly made row. After the move to the other chain, further
    // down, it is built from that chain's host name.
    EXPECT_EQ (details.getComponentID(), "Control8");
    ASSERT_EQ (details.getRow().getEffectsHost(), chainOf (a));

    // `triggerClick` posts the click, so the lock changes when the messages are delivered, not on
    // this line.
    details.getLockButton().triggerClick();
    ASSERT_TRUE (test::deliverPending());
    ASSERT_TRUE (details.isLocked());
    b.pad.grabFocus();
    // Calls the poll directly, so the test does not depend on when the timer fires. This poll runs
    // while locked: it takes note of the new focus without moving the row.
    details.timerCallback();
    details.setEffectsHost (chainOf (b));
    EXPECT_EQ (details.getRow().getEffectsHost(), chainOf (a)) << "neither the poll nor the editor moves it";

    details.getLockButton().triggerClick();
    ASSERT_TRUE (test::deliverPending());
    ASSERT_FALSE (details.isLocked());
    // The second pad still has the focus, but the poll acts on a change since it last looked, and
    // it already saw this one while locked. The row therefore stays where it is after unlocking.
    details.timerCallback();
    EXPECT_EQ (details.getRow().getEffectsHost(), chainOf (a)) << "the change made while locked was consumed";

    // To make the row move, the focus has to change again. It goes back to the first pad and is
    // polled there, so that the second pad's focus counts as new on the following poll.
    a.pad.grabFocus();
    details.timerCallback();
    b.pad.grabFocus();
    details.timerCallback();
    EXPECT_EQ (details.getRow().getEffectsHost(), chainOf (b));
    EXPECT_EQ (details.getComponentID(), "PadDetailsRow" + PadDetailsRow::identifierFor (chainOf (b)->getHostName()));
    // Letters, digits and the underscore stay; the spaces, the colon and the hyphen are dropped.
    EXPECT_EQ (PadDetailsRow::identifierFor ("Pad 1: FX-chain_2"), "Pad1FXchain_2");
}

TEST_F (DetailsRow, aLockedRowDropsTheComponentsOfAPadThatIsDeleted)
{
    auto doomed = std::make_unique<padtest::PadRig>();
    PadDetailsRow details (doomed->pad.getEffectsHost(), a.pad.getSharedFocusScope());
    details.setSize (600, 150);
    // Locks at once and without a click, so no messages need delivering first.
    details.getLockButton().setToggleState (true, dontSendNotification);
    // Mixing, transport, controls and the single slot's row.
    ASSERT_EQ (details.getRow().getNumControls(), 4);
    // No messages are delivered between this line and the checks, so the row must let go of its
    // components while the chain is being destroyed, not some time later.
    doomed.reset();
    EXPECT_EQ (details.getRow().getNumControls(), 0);
    EXPECT_EQ (details.getRow().getEffectsHost(), nullptr);
    EXPECT_EQ (a.pad.getFocusedChain(), chainOf (a)) << "another pad's focus stays";
    // The row must still paint itself with no chain to show.
    EXPECT_FALSE (isBlank (snapshot (details)));
}

TEST_F (DetailsRow, theSameChainKeepsItsComponentsAndAnotherStoresAndAppliesWidths)
{
    PadDetailsRow details (chainOf (a), a.pad.getSharedFocusScope());
    details.setSize (700, 180);
    auto& row = details.getRow();
    const auto before = controls (row);
    // An address can be reused by the rebuilt component; a safe pointer tells a deleted one.
    Component::SafePointer<Component> firstBefore (before[0]);
    details.setEffectsHost (chainOf (a));
    EXPECT_EQ (controls (row), before) << "no rebuild for the shown chain";

    // A collapsed effect row: its width is stored at once, the row follows it.
    auto* effectRow = row.getControl (3);
    // Resizing the component directly stands for a row that collapses. The row has to react within
    // this call, as the stored width and the add button's place are checked straight after it.
    effectRow->setSize (90, effectRow->getHeight());
    EXPECT_EQ ((int) chainOf (a)->uiState["width3"], 90);
    EXPECT_EQ (row.addButton.getX(), effectRow->getRight() + 14);

    // Set before the second chain is shown, since widths are read from the state when its
    // components are put into the row.
    chainOf (b)->uiState.setProperty ("width3", 140, nullptr);
    details.setEffectsHost (chainOf (b));
    ASSERT_EQ (row.getNumControls(), 4);
    EXPECT_EQ (firstBefore.getComponent(), nullptr) << "the other chain's components are new ones";
    EXPECT_EQ (row.getControl (3)->getWidth(), 140);
    // Leaving a chain stores the width at all four positions, not just at the one resized above.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (chainOf (a)->uiState.hasProperty ("width" + String (i))) << i;

    // Coming back builds new components again, so the 90 can only come from the first chain's
    // state.
    details.setEffectsHost (chainOf (a));
    EXPECT_EQ (row.getControl (3)->getWidth(), 90);
}

TEST_F (DetailsRow, theRowLaysItsComponentsOutAndAddsEmptySlotsUntilTheChainIsFull)
{
    EffectsHost chain;
    StringArray notices;
    chain.showNotice = [&] (const String& text) { notices.add (text); };
    PadDetailsRow details (&chain);
    details.setSize (400, 120);
    // At 400 by 120 the viewport runs from x = 22 to 399 and from y = 2 to 119, which leaves one
    // pixel free at the right and at the bottom. The lock button ends at x = 20, two pixels before
    // it.
    EXPECT_EQ (details.getViewport().getBounds(), Rectangle<int> (22, 2, 377, 117));
    EXPECT_EQ (details.getLockButton().getBounds(), Rectangle<int> (2, 4, 18, 18));
    EXPECT_FALSE (details.resizeCorner.isVisible());
    // The fixture's pad holds the focus, and the row's 100 ms poll would follow it to that pad's
    // chain whenever the clicks below take that long.
    details.getLockButton().setToggleState (true, dontSendNotification);

    auto& row = details.getRow();
    ASSERT_EQ (row.getNumControls(), 3);
    EXPECT_EQ (row.getControl (0)->getPosition(), Point<int> (2, 2));
    // The gap after the mixing component is 4 pixels; between the effect rows checked below it is
    // 2.
    EXPECT_EQ (row.getControl (1)->getX(), row.getControl (0)->getRight() + 4);

    // The five clicks are queued and then delivered together, and none may be lost: one slot plus
    // five makes six, and with the two components before them the row has eight.
    for (int i = 0; i < 5; ++i)
        row.addButton.triggerClick();
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (chain.getNumSlots(), 6);
    ASSERT_EQ (row.getNumControls(), 8);
    for (int i = 3; i < 8; ++i)
    {
        // Two components come before the slots of a plain chain, so position 3 shows slot 1 and
        // position 7 shows slot 5.
        EXPECT_EQ (effect_rows::slotOf (row.getControl (i)), chain.getSlot (i - 2).get()) << i;
        EXPECT_EQ (row.getControl (i)->getX(), row.getControl (i - 1)->getRight() + 2) << i;
        EXPECT_EQ (row.getControl (i)->getY(), 0) << i;
    }
    // The button is 20 pixels square and centred on the row's height, 14 pixels after the last
    // component. The row's own width adds the same 14 after the button.
    EXPECT_EQ (row.addButton.getBounds(), Rectangle<int> (row.getControl (7)->getRight() + 14, row.getHeight() / 2 - 10, 20, 20));
    EXPECT_EQ (row.getWidth(), row.addButton.getRight() + 14);
    // When the row is wider than the view, its components give up 8 more pixels of height, beyond
    // the usual 2, for the scroll bar.
    const bool scrolling = row.getWidth() > details.getViewport().getViewWidth();
    EXPECT_EQ (row.getControl (4)->getHeight(), row.getHeight() - 2 - (scrolling ? 8 : 0));

    // The bound of twice the maximum ends the loop even if the button never becomes disabled, so
    // such a failure shows in the checks below and not as a hang.
    for (int i = 0; i < 2 * EffectsHost::maxSlots && row.addButton.isEnabled(); ++i)
    {
        row.addButton.triggerClick();
        // Each click is delivered before the button is looked at again, because handling the click
        // is what can disable it.
        ASSERT_TRUE (test::deliverPending());
    }
    EXPECT_FALSE (row.addButton.isEnabled());
    EXPECT_EQ (chain.getNumSlots(), EffectsHost::maxSlots);
    EXPECT_EQ (row.getNumControls(), EffectsHost::maxSlots + 2);
    EXPECT_TRUE (notices.isEmpty()) << "the full chain is shown by the button, not refused";
}

TEST_F (DetailsRow, aDropFillsTheFirstEmptySlotOrANewOneAndTheRowFollowsTheSlots)
{
    PadDetailsRow details (chainOf (a), a.pad.getSharedFocusScope());
    auto* chain = chainOf (a);
    const auto types = a.pad.getSharedData().knownPlugins.getTypes();
    ASSERT_FALSE (types.isEmpty());
    // Takes a plug-in from the list of known ones, since a drop carries an identifier string that
    // the row has to find there.
    const auto id = types.getReference (types.size() - 1).createIdentifierString();

    // Drops a text as the drag's description, with no source component, and returns whether the
    // messages it led to were delivered.
    auto drop = [&] (const String& text) {
        details.itemDropped (DragAndDropTarget::SourceDetails (text, nullptr, {}));
        return test::deliverPending();
    };
    ASSERT_TRUE (drop ("no such plug-in"));
    // An unknown identifier neither adds a slot nor fills the empty one.
    EXPECT_EQ (chain->getNumSlots(), 1);
    EXPECT_TRUE (chain->getSlot (0)->getDescription().name.isEmpty());

    // Slot 0 is still empty, so it is filled and the chain does not grow. The same drop repeated
    // below finds it taken and adds slot 1.
    ASSERT_TRUE (drop (id));
    EXPECT_EQ (chain->getSlot (0)->getDescription().createIdentifierString(), id);
    ASSERT_TRUE (test::waitForLoad (*chain->getSlot (0)));

    ASSERT_TRUE (drop (id));
    ASSERT_EQ (chain->getNumSlots(), 2);
    EXPECT_EQ (chain->getSlot (1)->getDescription().createIdentifierString(), id);
    ASSERT_EQ (details.getRow().getNumControls(), 5) << "the slot added by the drop shows as a row";
    EXPECT_EQ (effect_rows::slotOf (details.getRow().getControl (4)), chain->getSlot (1).get());
}

TEST_F (DetailsRow, onlyDeleteAndBackspaceStopAtTheRow)
{
    PadDetailsRow details (chainOf (a), a.pad.getSharedFocusScope());
    // Returning true ends the key's journey here; false lets it travel on to the parent
    // components. Space and the command shortcut must get through.
    EXPECT_TRUE (details.keyPressed (KeyPress (KeyPress::deleteKey), &details));
    EXPECT_TRUE (details.keyPressed (KeyPress (KeyPress::backspaceKey), &details));
    EXPECT_FALSE (details.keyPressed (KeyPress (' '), &details));
    EXPECT_FALSE (details.keyPressed (KeyPress ('s', ModifierKeys::commandModifier, 0), &details));
    // Modifiers are part of the match, so delete with shift held is passed on.
    EXPECT_FALSE (details.keyPressed (KeyPress (KeyPress::deleteKey, ModifierKeys::shiftModifier, 0), &details));
}

TEST_F (DetailsRow, releasingOutsideTheWindowTearsAComponentOff)
{
    if (Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    // Declared first and so destroyed last, after the row, its window and the chain. It also runs
    // when an `ASSERT` leaves the test early.
    WindowGuard guard;
    EffectsHost chain;
    chain.getSlot (0)->setDescription (test::builtInDescription (43, "Gain"), true);
    // The plug-in has to be there before the tear-off below can open its window.
    ASSERT_TRUE (test::waitForLoad (*chain.getSlot (0)));

    Component window;
    window.setBounds (100, 100, 600, 200);
    PadDetailsRow details (&chain);
    window.addAndMakeVisible (details);
    details.setBounds (0, 0, 600, 200);
    // Puts the window on the desktop so that its components have real screen positions, against
    // which a release is judged inside or outside.
    window.addToDesktop (0);
    auto& row = details.getRow();
    ASSERT_EQ (row.getNumControls(), 3);
    auto* mix = row.getControl (0);
    auto* effectRow = row.getControl (2);
    // Turns the screen point (1200, 900) into the component's own coordinates, as the drag event
    // expects them. The window covers x from 100 to 700 and y from 100 to 300, so the point lies
    // well outside.
    const auto outside = [&] (Component& c) { return c.getLocalPoint (nullptr, Point<int> (1200, 900)); };

    const auto settingsBefore = SettingsWindow::getNumOpen();
    // The event names the mixing component as its origin although the row's handler is called
    // directly; the row works out from that which of its components was dragged.
    row.mouseUp (makeDragEvent (*mix, { 5, 5 }, { 5, 40 }));
    EXPECT_EQ (SettingsWindow::getNumOpen(), settingsBefore) << "released inside the window";

    row.mouseUp (makeDragEvent (*effectRow, { 5, 5 }, outside (*effectRow)));
    EXPECT_EQ (PluginWindow::getNumOpen(), 1) << "an effect row opens its plug-in window";
    EXPECT_EQ (SettingsWindow::getNumOpen(), settingsBefore);

    row.mouseUp (makeDragEvent (*mix, { 5, 5 }, outside (*mix)));
    ASSERT_EQ (SettingsWindow::getNumOpen(), settingsBefore + 1);
    auto* opened = SettingsWindow::getOpenWindows().getLast();
    EXPECT_EQ (opened->getTitle(), "Control");
    EXPECT_FLOAT_EQ (opened->getScale(), 1.25f);
    EXPECT_NE (dynamic_cast<EffectsHost::EffectsMixUI*> (opened->getContent()), nullptr);
    // The window gets a newly made component, so the row keeps the one that was dragged.
    EXPECT_EQ (row.getNumControls(), 3) << "the row itself is unchanged";
    window.removeFromDesktop();
}

TEST_F (DetailsRow, aPadChainTearsOffByPosition)
{
    auto* chain = a.pad.getPadChain();
    // Two slots make five positions, 0 to 4. Position 5 lies just past the end and must give null.
    chain->getOrAddSlot (1);
    struct Case { int position; std::function<bool (Component*)> isExpected; };
    const std::vector<Case> cases {
        { 0, [] (Component* c) { return dynamic_cast<AudioNodeUI*> (c) != nullptr; } },
        { 1, [] (Component* c) { return dynamic_cast<SamplePlayerUI*> (c) != nullptr; } },
        { 2, [] (Component* c) { return dynamic_cast<ControlsContainer*> (c) != nullptr; } },
        { 3, [chain] (Component* c) { return effect_rows::slotOf (c) == chain->getSlot (0).get(); } },
        { 4, [chain] (Component* c) { return effect_rows::slotOf (c) == chain->getSlot (1).get(); } },
        { 5, [] (Component* c) { return c == nullptr; } },
    };
    for (const auto& c : cases)
    {
        auto made = chain->createDetachedControl (c.position);
        EXPECT_TRUE (c.isExpected (made.get())) << c.position;
    }
    EffectsHost plain;
    // Without a transport component the first slot is at position 2, and 3 is already past the
    // end.
    EXPECT_EQ (effect_rows::slotOf (plain.createDetachedControl (2).get()), plain.getSlot (0).get());
    EXPECT_EQ (plain.createDetachedControl (3), nullptr);
}

// Drives the display's pointer: one at a time (see scripts/run-ctest.sh).
class DetailsRowPointer : public DetailsRow
{
};

TEST_F (DetailsRowPointer, aDragStartsFromTheEmptyAreaOnlyPastTwentyPixels)
{
    EffectsHost chain;
    PadDetailsRow details (&chain);
    details.setBounds (100, 100, 700, 180);
    // The drag is sent through the window's peer, which exists only once the component is on the
    // desktop.
    details.addToDesktop (0);
    details.setVisible (true);
    auto& row = details.getRow();
    ASSERT_EQ (row.getNumControls(), 3);

    // Empty area right of the add button, inside the viewport.
    const Point<int> empty (details.getViewport().getX() + row.getRight() + 30, 90);
    // Hovers, presses, moves by dx and releases, and returns whether a drag was under way before
    // the release. The start point is in the coordinates of the component passed in.
    const auto drag = [&] (Component& c, Point<int> from, int dx) {
        // The global modifiers are kept in step with the button state sent with the events, and
        // are cleared again before the release.
        ModifierKeys::currentModifiers = ModifierKeys::leftButtonModifier;
        sendPeerMouse (c, from, {});
        sendPeerMouse (c, from, ModifierKeys::leftButtonModifier);
        sendPeerMouse (c, from + Point<int> (dx, 0), ModifierKeys::leftButtonModifier);
        // Has to be read before the release, which ends the drag.
        const bool active = details.isDragAndDropActive();
        ModifierKeys::currentModifiers = ModifierKeys();
        sendPeerMouse (c, from + Point<int> (dx, 0), {});
        EXPECT_TRUE (test::pumpUntil ([&] { return ! details.isDragAndDropActive(); }, 5000));
        // The refused drag's image glides back on a window of its own: let it finish, or it
        // is deleted after the display has gone.
        EXPECT_TRUE (test::pumpUntil ([] { return ! Desktop::getInstance().getAnimator().isAnimating(); }, 5000));
        return active;
    };
    // The two distances, 15 and 40, lie on either side of the 20-pixel threshold.
    EXPECT_FALSE (drag (details, empty, 15)) << "within 20 pixels";
    EXPECT_TRUE (drag (details, empty, 40));
    auto* controlsPanel = row.getControl (1);
    EXPECT_FALSE (drag (*controlsPanel, { 60, 60 }, 40)) << "a press on a component is its own";
    details.removeFromDesktop();
}

// A row on screen through a change of theme hands the new colours down to its components once
// (handing them down again changes nothing), and looks as a row made in that theme: the icons
// its buttons keep copies of and the colours made from the theme's follow too.
TEST_F (DetailsRow, aShownRowFollowsAChangeOfThemeAsARowMadeInIt)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    chainOf (a)->getOrAddSlot (1);
    PadDetailsRow shown (chainOf (a), a.pad.getSharedFocusScope());
    shown.setSize (750, 183);
    auto& row = shown.getRow();
    ASSERT_GE (row.getNumControls(), 2);
    // Painted once in the old theme first, so that whatever the row keeps from painting exists
    // before the change and has to be renewed by it.
    snapshot (shown);
    for (auto seed : { Colour (0xffd8e4f0), Colour (0xff5a2040), StyleSheet::getDefaultSeed() })
    {
        sheet->setSeedColour (seed);
        // The row has no parent and is not on the desktop, so it is told of the change by hand.
        shown.sendLookAndFeelChange();
        const auto followed = snapshot (shown);
        EXPECT_FALSE (isBlank (followed));
        // A second paint must match the first: the row has to be fully in the new theme by its
        // first paint after the change.
        EXPECT_EQ (countDifferences (followed, snapshot (shown)), 0) << seed.toString();
        for (int i = 0; i < row.getNumControls(); ++i)
            row.copyAllExplicitColoursTo (*row.getControl (i));
        EXPECT_EQ (countDifferences (followed, snapshot (shown)), 0) << seed.toString() << ", handed down again";

        // Made after the seed was set, with the same chain and size, so any pixel that differs
        // comes from something the older row did not renew.
        PadDetailsRow made (chainOf (a), a.pad.getSharedFocusScope());
        made.setSize (750, 183);
        EXPECT_EQ (countDifferences (followed, snapshot (made)), 0) << seed.toString() << ", against a row made in it";
    }
    // The style sheet is the process-wide default look and feel, so its seed is put back for
    // whatever runs next.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

TEST_F (DetailsRow, ArtefactsOfAPadsDetailsRowInBothThemes)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    chainOf (a)->getOrAddSlot (1);
    for (auto [name, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        sheet->setSeedColour (seed);
        // Made anew for each theme, after the seed is set, so the picture does not depend on a row
        // following a change.
        PadDetailsRow details (chainOf (a), a.pad.getSharedFocusScope());
        details.setSize (750, 183);
        const auto image = snapshot (details);
        writeArtefact (image, String ("pad_details_row_") + name);
        // The picture is checked just for not being blank; how it looks is left to whoever opens
        // the written image.
        EXPECT_FALSE (isBlank (image));
    }
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

} // namespace pad_details_row_test

