// The preset selector: label, pack sub-menus, hosted programs, choosing, layout and how it
// follows its processor or slot.

#include "presets_library/PresetsComboBox.h"
#include "presets_library/PresetSearcher.h"
#include "presets_library/LibraryManager.h"
#include "engine/EffectsHost.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "PresetTestProcessor.h"
#include "support/AudioThreadProbe.h"
#include "ui/UiTestKit.h"
#include "ui/MenuTestKit.h"
#include "ui/modulation/ModEditorKit.h"
#include "core/Constants.h"
#include "core/PlainProcessor.h"
#include <gtest/gtest.h>

namespace presets_combo_box_test
{

namespace
{
    using test::PresetProcessor;

    // Root for the pack folders: a direct child folder is one pack, and a preset file lying
    // directly here belongs to no pack.
    juce::File productFolder() { return userPresetsFolder.getChildFile ("PassThrough"); }

    // Creates the missing folders on the way, so "Drums/A.fx" makes a pack Drums holding one
    // preset, while "C.fx" ends up outside the packs.
    void makeFile (const juce::String& relativePath)
    {
        auto f = productFolder().getChildFile (relativePath);
        f.getParentDirectory().createDirectory();
        // A readable preset, so that a background scan keeps it.
        if (f.hasFileExtension ("fx"))
            f.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" + f.getFileNameWithoutExtension() + "\"/>\n");
        else
            f.create();
    }

    /** Writes a real preset of p named name into the pack "User". */
    void savePresetAs (PresetProcessor& p, const juce::String& name)
    {
        // The save takes its name from the metadata, so the name must be set first. It also stays
        // set: after saving "B" and then "C", the processor's current name is "C".
        p.getPresetMeta().setProperty ("name", name, nullptr);
        ASSERT_TRUE (p.savePreset()) << name;
    }

    // Waits for the searcher's thread to stop and then delivers pending messages. A test that sets
    // its own list of names calls this first, so that late results of a scan don't replace that
    // list.
    void waitForScans (InternalPlugin& p)
    {
        ASSERT_TRUE (test::pumpUntil ([&] { return ! p.getPresetSearcher().isThreadRunning(); }));
        test::deliverPending();
    }

    /** Items (not sub-menus) of a menu, anywhere in it. */
    struct Item
    {
        juce::String text;
        // JUCE keeps id 0 for a dismissed menu, so rows that can be chosen start at 1.
        int id;
        bool ticked;
        juce::Colour colour;
    };

    std::vector<Item> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        // The second argument makes the iterator enter sub-menus, so the rows of all packs come
        // out in one flat list without the pack headings.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().subMenu == nullptr && ! it.getItem().isSeparator)
                items.push_back ({ it.getItem().text, it.getItem().itemID, it.getItem().isTicked, it.getItem().colour });
        return items;
    }

    // Counts rows, not presets: a ticked name that lies in two packs would count twice.
    int numTicked (const juce::PopupMenu& menu)
    {
        int n = 0;
        for (auto& item : itemsOf (menu))
            n += item.ticked ? 1 : 0;
        return n;
    }

    /** A hosted-style processor with three programs, the second unnamed. */
    struct ProgramProcessor : PlainProcessor
    {
        const juce::String getName() const override { return "Hosted"; }
        int getNumPrograms() override { return 3; }
        int getCurrentProgram() override { return current; }
        void setCurrentProgram (int index) override { current = index; }
        // Index 1 gives an empty name, for which the box has to show a text of its own.
        const juce::String getProgramName (int index) override { return juce::StringArray ("One", "", "Three")[index]; }
        int current = 0;
    };
}

class PresetsComboBoxTest : public test::DataRootsTest {};

TEST_F (PresetsComboBoxTest, anEmptySlotDisablesTheBoxAndItDrawsPresets)
{
    EffectsHost chain;
    // The slot exists but holds no processor, so the box has nothing to list and must be disabled
    // rather than fail.
    auto slot = chain.getOrAddSlot (0);
    PresetsComboBox box (slot.get());
    EXPECT_EQ (box.getProcessor(), nullptr);
    EXPECT_FALSE (box.isEnabled());

    // The placeholder is drawn: some text-coloured pixels in the middle, none without a label area.
    const auto images = test::modui::artefactsInBothThemes ("preset-selector-empty", 160, 24, [&]
    {
        return std::make_unique<PresetsComboBox> (slot.get());
    });
    ASSERT_TRUE (images[0].isValid());
    EXPECT_FALSE (test::ui::isBlank (images[0]));
}

// An id is the name's index in the processor's list plus one, whichever pack the row is in. Colour
// goes by the position of the pack among the sub-menus instead, so the two are checked separately.
TEST_F (PresetsComboBoxTest, packSubMenusFollowThePackFolders)
{
    PresetProcessor p;
    // The names are set while no pack folder exists, to show that the menu is built from folders
    // and the list together, not from the list alone.
    p.setPresetNames ({ "A", "B", "C" });
    {
        PresetsComboBox box (&p);
        EXPECT_TRUE (test::ui::menuTexts (box.getMenu()).isEmpty()) << "no pack folder: an empty menu, though the list has names";
    }
    waitForScans (p);
    // Set a second time, since the scan just awaited may have replaced the list.
    p.setPresetNames ({ "A", "B", "C" });

    // The files cover the cases: B is in two packs, Z and Y are on disk but not in the list, Empty
    // has no preset file, and C has no pack.
    for (auto* f : { "Drums/A.fx", "Drums/B.fx", "Keys/B.fx", "Keys/Z.fx", "Ghost/Y.fx", "Empty/notes.txt", "C.fx" })
        makeFile (f);
    PresetsComboBox box (&p); // the folders are listed when the box is made, before any scan lands
    const auto& menu = box.getMenu();
    EXPECT_EQ (test::ui::menuTexts (menu), juce::StringArray ({ "Drums", "Ghost", "Keys", "No Pack" }))
        << "a folder without presets gets no sub-menu";

    const auto* ghost = test::ui::findSubMenu (menu, "Ghost");
    ASSERT_NE (ghost, nullptr);
    EXPECT_EQ (ghost->getNumItems(), 0) << "only unlisted files: an empty sub-menu";

    const auto* drums = test::ui::findSubMenu (menu, "Drums");
    const auto* keys = test::ui::findSubMenu (menu, "Keys");
    ASSERT_TRUE (drums != nullptr && keys != nullptr);
    // B is at index 1 of A, B, C, hence id 2.
    EXPECT_EQ (test::ui::findItemId (*drums, "B"), 2);
    EXPECT_EQ (test::ui::findItemId (*keys, "B"), 2) << "a name in two packs: one id";
    // A name that isn't found has index -1, which the plus-one rule would turn into id 0.
    EXPECT_FALSE (test::ui::hasItemId (*keys, 0)) << "an unlisted file is left out";
    EXPECT_EQ (test::ui::findItemId (*test::ui::findSubMenu (menu, "No Pack"), "C"), 3);

    // One colour per pack, raised in hue by its position.
    for (auto& item : itemsOf (*drums))
        EXPECT_EQ (item.colour, PresetsComboBox::itemColour (0));
    // Keys is third after Drums and Ghost, hence 2. Ghost counts although its sub-menu is empty;
    // Empty doesn't, as it has no sub-menu.
    for (auto& item : itemsOf (*keys))
        EXPECT_EQ (item.colour, PresetsComboBox::itemColour (2));
    // Fifty positions raise the hue by 0.1, which is 0.002 for one position if the steps are even.
    EXPECT_NEAR (PresetsComboBox::itemColour (50).getHue() - PresetsComboBox::itemColour (0).getHue(), 0.1f, 1e-3f);
}

TEST_F (PresetsComboBoxTest, theLabelShowsDirtyAndDebugStatesAndThenNothingIsTicked)
{
    PresetProcessor p;
    makeFile ("Drums/Hat.fx");
    makeFile ("Drums/Kick.fx");
    p.setPresetNames ({ "Hat", "Kick" });
    p.getPresetMeta().setProperty ("name", "Kick", nullptr);
    auto& shared = p.getSharedData();

    // A changed state puts stars around the name, and the debug display appends " - " and the
    // version, leaving the dash bare when there is no version. A row is ticked only in the first
    // case, where the label is exactly the preset's name.
    const struct { bool dirty, debug; const char* version; const char* label; int ticked; } cases[] = {
        { false, false, nullptr, "Kick", 1 },
        { true, false, nullptr, "*Kick*", 0 },
        { false, true, "9.07", "Kick - 9.07", 0 },
        { false, true, nullptr, "Kick - ", 0 },
    };
    for (auto& c : cases)
    {
        // The cases share one processor, so each round needs a new baseline. Without it the value
        // touched in the second round would still make the third and fourth dirty.
        p.getSessionTree (false); // the state is the baseline: clean
        if (c.dirty)
            p.setStateValue ("touched", juce::Random::getSystemRandom().nextInt());
        shared.debugDisplay = c.debug;
        if (c.version != nullptr)
            p.getPresetMeta().setProperty ("product_version", c.version, nullptr);
        else
            p.getPresetMeta().removeProperty ("product_version", nullptr);

        // Made after the state is set up, so the label can be checked at once, without waiting for
        // a notification to reach the box.
        PresetsComboBox box (&p);
        box.setBounds (0, 0, 160, 24);
        EXPECT_EQ (box.getLabel(), juce::String (c.label));
        EXPECT_EQ (numTicked (box.getMenu()), c.ticked) << c.label;
        const auto plain = box.findColour (StyleSheet::textColourId);
        // A dirty label is shifted by 0.1 in hue. Hue is circular, so the expected value wraps:
        // 0.95 becomes 0.05, not 1.05.
        EXPECT_NEAR (box.getLabelColour().getHue(), std::fmod (plain.getHue() + (c.dirty ? 0.1f : 0.0f), 1.0f), 5e-3f) << c.label;
        // Draws the dirty and the plain look. The two debug cases are neither dirty nor ticked and
        // are left out.
        if (c.dirty || c.ticked == 1)
            test::modui::artefactsInBothThemes (c.dirty ? "preset-selector-dirty" : "preset-selector", 160, 24,
                                                [&] { return std::make_unique<PresetsComboBox> (&p); });
    }
    shared.debugDisplay = false;
}

TEST_F (PresetsComboBoxTest, aHostedPluginListsItsProgramsAndSwitchesThem)
{
    ProgramProcessor hosted;
    // A processor without a preset library is passed by reference, and the box then lists its
    // programs directly, without sub-menus.
    PresetsComboBox box (hosted);
    EXPECT_EQ (box.getLabel(), "One");
    const auto items = itemsOf (box.getMenu());
    ASSERT_EQ (items.size(), 3u);
    // Ids are the program index plus one, and the unnamed program appears as "program". The tick
    // follows getCurrentProgram, which is 0 here.
    const struct { const char* text; int id; bool ticked; } expected[] = { { "One", 1, true }, { "program", 2, false }, { "Three", 3, false } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (items[i].text, juce::String (expected[i].text));
        EXPECT_EQ (items[i].id, expected[i].id);
        EXPECT_EQ (items[i].ticked, expected[i].ticked);
        // With no packs, each row has its own colour position.
        EXPECT_EQ (items[i].colour, PresetsComboBox::itemColour ((int) i));
    }

    PresetsComboBox::menuItemChosen (0, &box);
    EXPECT_EQ (hosted.current, 0) << "a dismissed menu changes nothing";
    // Id 3 stands for program index 2.
    PresetsComboBox::menuItemChosen (3, &box);
    EXPECT_EQ (hosted.current, 2);
}

TEST_F (PresetsComboBoxTest, choosingAnItemLoadsThePresetAtItsIndex)
{
    PresetProcessor p;
    // The presets are really saved, so that the choice below has a file to load.
    for (auto* name : { "A", "B", "C" })
        savePresetAs (p, name);
    p.setPresetNames ({ "A", "B", "C" });
    // Cleared so that only a request made by the choices below can be seen.
    p.lastPresetRequest = {};
    PresetsComboBox box (&p);

    PresetsComboBox::menuItemChosen (0, &box);
    PresetsComboBox::menuItemChosen (-1, &box);
    EXPECT_TRUE (p.lastPresetRequest.isEmpty()) << "dismissing loads nothing";
    // Id 3 is index 2 in A, B, C. The request is checked rather than the loaded state, so there is
    // no need to wait for the load.
    PresetsComboBox::menuItemChosen (3, &box);
    EXPECT_EQ (p.lastPresetRequest, "C");
    PresetsComboBox::menuItemChosen (3, nullptr); // the box is gone: nothing happens
}

TEST_F (PresetsComboBoxTest, theBoxKeepsItsHeightToHalfItsWidthAndSizesMenuItems)
{
    PresetProcessor p;
    PresetsComboBox box (&p);
    // The height is cut to half the width in whole numbers: 200 x 150 becomes 100, and 41 x 21
    // becomes 20. The menu's row height is the resulting height held between 12 and 24, so 100
    // gives 24, 8 gives 12 and 20 stays 20.
    const struct { int w, h, expectedH, itemH; } cases[] = {
        { 200, 150, 100, 24 }, { 200, 30, 30, 24 }, { 200, 8, 8, 12 }, { 200, 20, 20, 20 }, { 41, 21, 20, 20 },
    };
    for (auto& c : cases)
    {
        box.setBounds (10, 10, c.w, c.h);
        EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (10, 10, c.w, c.expectedH)) << c.w << "x" << c.h;
        const auto options = box.getMenuOptions();
        EXPECT_EQ (options.getStandardItemHeight(), c.itemH) << c.h;
        EXPECT_EQ (options.getMinimumWidth(), c.w);
        EXPECT_EQ (options.getMaximumNumColumns(), 1);
        EXPECT_EQ (options.getTargetComponent(), &box);
    }
}

// A menu stays open while the list can change under it. C has id 2 when the menu opens and 3 once
// A is found; looking up id 2 in the new list would load B. The id must therefore be read against
// the names that were shown.
TEST_F (PresetsComboBoxTest, aChoiceAfterAScanReorderedTheListLoadsTheShownNameAndTheRowFollows)
{
    EffectsHost chain;
    auto slot = chain.getOrAddSlot (0);
    // Handed to the slot and not deleted here; the plain pointer is for the checks and isn't used
    // once another processor has taken its place.
    auto* effect = new PresetProcessor();
    slot->getEffect()->setProcessor (effect);
    for (auto* name : { "B", "C" })
        savePresetAs (*effect, name);
    // Saving left the name at "C". Going back to "B" makes the later change of the label to "C"
    // visible.
    effect->getPresetMeta().setProperty ("name", "B", nullptr);
    waitForScans (*effect);
    effect->setPresetNames ({ "B", "C" });

    PresetsComboBox box (slot.get());
    waitForScans (*effect);
    ASSERT_EQ (box.getProcessor(), effect);
    const int shownId = test::ui::findItemId (box.getMenu(), "C");
    ASSERT_EQ (shownId, 2);

    // Opened; meanwhile a scan finds a preset that sorts first.
    savePresetAs (*effect, "A");
    // Saving "A" renamed the effect too, so the name is put back again.
    effect->getPresetMeta().setProperty ("name", "B", nullptr);
    box.setBounds (0, 0, 160, 24);
    box.addToDesktop (0);
    box.setVisible (true);
    // The ids shown at this moment are the ones the later choice refers to.
    box.showMenu();
    waitForScans (*effect);
    ASSERT_TRUE (test::pumpUntil ([&] { return test::ui::findItemId (box.getMenu(), "C") == 3; }))
        << "the scan's list reaches the menu";
    // The real menu is closed and its result delivered first; the choice is then made by calling
    // the callback directly with the old id.
    juce::PopupMenu::dismissAllActiveMenus();
    test::deliverPending();

    PresetsComboBox::menuItemChosen (shownId, &box);
    EXPECT_EQ (effect->lastPresetRequest, "C") << "the shown item's name, not the item now at its index";
    EXPECT_TRUE (test::pumpUntil ([&] { return box.getLabel() == "C"; })) << box.getLabel();

    // Another effect in the slot: the box follows it.
    auto* other = new PresetProcessor();
    other->getPresetMeta().setProperty ("name", "Other", nullptr);
    // Makes the state the clean baseline, so the label is "Other" and not "*Other*".
    other->getSessionTree (false);
    slot->getEffect()->setProcessor (other);
    EXPECT_TRUE (test::pumpUntil ([&] { return box.getProcessor() == other && box.getLabel() == "Other"; })) << box.getLabel();
    // The label is expected without stars, so a new name in the metadata alone doesn't count as a
    // modified state.
    other->getPresetMeta().setProperty ("name", "Renamed", nullptr);
    other->sendChangeMessage();
    EXPECT_TRUE (test::pumpUntil ([&] { return box.getLabel() == "Renamed"; })) << "the new effect's own changes reach the row";
}

TEST_F (PresetsComboBoxTest, changeMessagesStartNoScanButInstallsDo)
{
    PresetProcessor p;
    makeFile ("Drums/Kick.fx");
    PresetsComboBox box (&p);
    waitForScans (p);
    // Counted after the scan that follows the making of the box, so any increase later comes from
    // the notifications.
    const int scans = p.getPresetSearcher().getNumFolderScans();
    const int listings = box.getNumPackListings();

    // An equaliser's rate of notifications, both kinds, with the name changing once.
    p.getSessionTree (false);
    p.getPresetMeta().setProperty ("name", "Kick", nullptr);
    for (int i = 0; i < 40; ++i)
    {
        p.sendChangeMessage();
        p.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
        test::deliverPending();
    }
    ASSERT_TRUE (test::pumpUntil ([&] { return box.getLabel() == "Kick"; }));
    // A scan started by the messages would run on its own thread; waiting for it ensures that it
    // would show in the count.
    waitForScans (p);
    EXPECT_EQ (p.getPresetSearcher().getNumFolderScans(), scans);
    EXPECT_EQ (box.getNumPackListings(), listings) << "an unchanged list lists no folders";

    // The equaliser itself, its graph asking for response curves at frame rate.
    TolvaneEQAP eq;
    eq.autoLoadDefault = false;
    PresetsComboBox eqBox (&eq);
    waitForScans (eq);
    const int eqScans = eq.getPresetSearcher().getNumFolderScans();
    for (int i = 0; i < 40; ++i)
    {
        eq.refreshResponseCurves (128);
        test::deliverPending();
    }
    waitForScans (eq);
    EXPECT_EQ (eq.getPresetSearcher().getNumFolderScans(), eqScans);

    // Installed packs can bring new files, so this message, unlike the ones above, has to lead to
    // a scan.
    p.getSharedData().getLibraryManager().packsInstalled.sendChangeMessage();
    EXPECT_TRUE (test::pumpUntil ([&] { return p.getPresetSearcher().getNumFolderScans() > scans; }));
    // Lets the scan end before the processor it belongs to is destroyed.
    waitForScans (p);
}

// A processor may send this notification from the audio thread, where waiting for a lock or the
// allocator can cause dropouts. The call may therefore do no more than leave a mark, and the label
// catches up later on the message thread.
TEST_F (PresetsComboBoxTest, aProcessorNotificationNeitherAllocatesNorLocksAndTheTimerRefreshes)
{
    PresetProcessor p;
    PresetsComboBox box (&p);
    p.getSessionTree (false);
    p.getPresetMeta().setProperty ("name", "Late", nullptr);
    const auto details = juce::AudioProcessor::ChangeDetails().withProgramChanged (true);
    size_t allocations = 0, locks = 0;
    std::thread audio ([&]
    {
        test::AudioThreadProbe probe;
        for (int i = 0; i < 100; ++i)
            box.audioProcessorChanged (&p, details);
        // Stopped before the results are copied out, so that the counts cover just the hundred
        // calls.
        probe.stop();
        allocations = probe.allocations();
        locks = probe.locks();
    });
    // The join also makes the plain variables written by the thread readable here, so they need
    // not be atomic.
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    EXPECT_TRUE (test::pumpUntil ([&] { return box.getLabel() == "Late"; }));
    waitForScans (p);
}

} // namespace presets_combo_box_test
