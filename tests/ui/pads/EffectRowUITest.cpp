#include "ui/UiTestKit.h"
#include "ui/MenuTestKit.h"
#include "engine/HostedPluginKit.h"
#include "core/InternalPluginFactory.h"
#include "core/PlainProcessor.h"
#include "presets_library/PresetsComboBox.h"
#include "ui/pads/EffectRowUI.h"
#include "ui/pads/EffectSlotActions.h"
#include "ui/widgets/Screen.h"
#include "ui/widgets/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"

namespace effect_row_ui_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    /** A built-in effect whose editor has a chosen size. */
    class SizedEditorEffect : public test::PassThroughProcessor
    {
    public:
        SizedEditorEffect (int w, int h) : editorWidth (w), editorHeight (h) {}

        // The component is bare, so its size is all that the row can derive its own bounds and
        // limits from.
        Component* createUI() override
        {
            auto* c = new Component();
            c->setSize (editorWidth, editorHeight);
            return c;
        }

        int editorWidth, editorHeight;
    };

    /** A hosted plug-in stand-in with n plain parameters. */
    class HostedStandIn : public PlainPluginInstance
    {
    public:
        // Parameter i has the id "p" plus i, which keeps the ids unique, and starts at 0.5. The
        // processor takes ownership of the parameters added to it.
        explicit HostedStandIn (int n)
            : PlainPluginInstance (BusesProperties().withInput ("in", AudioChannelSet::stereo())
                                                    .withOutput ("out", AudioChannelSet::stereo()))
        {
            for (int i = 0; i < n; ++i)
                AudioProcessor::addParameter (new AudioParameterFloat ({ "p" + String (i), 1 }, "Parameter " + String (i), 0.0f, 1.0f, 0.5f));
        }

        void fillInPluginDescription (PluginDescription& d) const override
        {
            d.name = d.descriptiveName = d.fileOrIdentifier = getName();
            d.pluginFormatName = "stand-in";
            d.category = "Effect";
            d.uniqueId = 0x73746e64;
        }

        const String getName() const override { return "StandIn"; }
    };

    /** Writes row as a PNG in the dark and the light theme. */
    void writeThemedArtefacts (Component& row, const String& name)
    {
        // The default look and feel has to be the StyleSheet that the fixture's ensureStyleSheet
        // provides. If it is not, the ASSERT ends this helper and the calling test goes on.
        auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
        ASSERT_NE (sheet, nullptr);
        for (auto [theme, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
        {
            sheet->setSeedColour (seed);
            // The row already exists when the seed changes, so it is told to pick up the new
            // colours before the snapshot.
            row.sendLookAndFeelChange();
            const auto image = snapshot (row);
            writeArtefact (image, name + "_" + theme);
            EXPECT_FALSE (isBlank (image)) << name;
        }
        sheet->setSeedColour (StyleSheet::getDefaultSeed());
    }

    class EffectRow : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            // An empty handler swallows the chain's notices for the length of the test.
            chain.showNotice = [] (const String&) {};
            slot = chain.getOrAddSlot (0);
        }

        void TearDown() override
        {
            // The sort method is static and would carry over into the next test. The chooser test
            // expects to find Manufacturer ticked at its start.
            EffectSlotActions::effectMenuSortMethod = KnownPluginList::sortByManufacturer;
            PopupMenu::dismissAllActiveMenus();
        }

        /** The chooser id of a built-in effect, as the menu gives it. */
        int chooserIdOf (const String& name)
        {
            // An id is firstMenuId plus the index in the type list, so it is looked up afresh by
            // name. An unknown name records a failure and returns 0, the result of a dismissed
            // menu, which loads nothing.
            const auto types = shared->getEffectPluginTypes();
            for (int i = 0; i < types.size(); ++i)
                if (types.getReference (i).name == name)
                    return PluginReferencer::firstMenuId + i;
            ADD_FAILURE() << name;
            return 0;
        }

        /** Picks a built-in effect from the chooser and waits until the row embeds its editor. */
        bool choose (EffectRowUI& row, const String& name)
        {
            // The load completes over messages. The name is compared as well, because when an
            // effect is replaced the old processor may still be in the slot at first.
            EffectSlotActions::handleChooserResult (chooserIdOf (name), slot.get());
            return pumpUntil ([&] {
                return slot->getProcessor() != nullptr && slot->getProcessor()->getName() == name
                    && row.getEmbeddedEditor() != nullptr;
            }, 10000);
        }

        // Counts sliders by their own visible flag, since sliders left from a longer plug-in may
        // stay in the list hidden. The row need not be on the desktop for this.
        static int visibleSliders (EffectRowUI& row)
        {
            int n = 0;
            for (auto* s : row.getParameterSliders())
                n += s->isVisible() ? 1 : 0;
            return n;
        }

        // Members are destroyed from the bottom up, so the slot reference is dropped before the
        // chain, and the chain before the shared data.
        SharedResourcePointer<MySharedData> shared;
        EffectsHost chain;
        PluginReferencer::Ptr slot;
    };
}

TEST_F (EffectRow, AnEmptyRowOffersTheChooserAndALoadedOneUnloadsOnTheSameButton)
{
    EffectRowUI row (slot.get());
    EXPECT_EQ (row.getName(), "Effect");
    EXPECT_EQ (row.getComponentID(), "Effect0");
    // A new row without an effect starts as a collapsed strip 20 pixels wide. The width it opens
    // to is kept apart in expandedWidth.
    EXPECT_EQ (row.getBounds().getWidth(), 20);
    EXPECT_EQ (row.expandedWidth, EffectRowUI::initialExpandedWidth);
    EXPECT_FALSE (row.getLoadButton().isVisible()) << "a collapsed strip shows no button";

    row.setBounds (0, 0, 250, 150);
    row.addToDesktop (0);
    row.setVisible (true);
    // Centred across the row: (250 - 30) / 2 = 110. Once an effect is loaded, the same button
    // shrinks to 15 x 15 and moves to the top right corner.
    EXPECT_EQ (row.getLoadButton().getBounds(), Rectangle<int> (110, 58, 30, 30));
    EXPECT_FALSE (row.getViewButton().isVisible());
    EXPECT_FALSE (row.getSaveButton().isVisible());
    EXPECT_EQ (row.getPresetSelector(), nullptr);

    ASSERT_TRUE (choose (row, "Gain"));
    EXPECT_EQ (row.getName(), "Gain");
    EXPECT_TRUE (row.getLoadButton().getToggleState());
    EXPECT_TRUE (EffectRowUI::getEditorRegistry().contains (&row));
    ASSERT_NE (row.getPresetSelector(), nullptr);
    EXPECT_TRUE (row.getPresetSelector()->isVisible());
    EXPECT_TRUE (row.getSaveButton().isVisible());
    EXPECT_TRUE (row.getBrowseButton().isVisible());
    // Read after the load, because the row has taken its width from the embedded editor by then.
    // The positions below count from the right edge or from the middle.
    const int w = row.getWidth();
    EXPECT_EQ (row.getLoadButton().getBounds(), Rectangle<int> (w - 17, 2, 15, 15));
    EXPECT_EQ (row.getViewButton().getBounds(), Rectangle<int> (w - 32, 2, 15, 15));
    EXPECT_EQ (row.getPresetSelector()->getBounds(), Rectangle<int> (w / 2 - 50, 3, 100, 17));
    EXPECT_EQ (row.getSaveButton().getBounds(), Rectangle<int> (w / 2 + 50, 3, 17, 17));
    EXPECT_EQ (row.getBrowseButton().getBounds(), Rectangle<int> (w / 2 + 67, 3, 17, 17));

    // Load on a loaded row removes the effect; no menu opens.
    row.buttonClicked (&row.getLoadButton());
    EXPECT_TRUE (pumpUntil ([&] { return slot->getProcessor() == nullptr; }));
    // dismissAllActiveMenus returns whether a menu was open, so false shows that the click
    // unloaded without opening one.
    EXPECT_FALSE (PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ (row.getEmbeddedEditor(), nullptr);
    EXPECT_FALSE (EffectRowUI::getEditorRegistry().contains (&row));
    EXPECT_FALSE (row.getLoadButton().getToggleState());
    EXPECT_EQ (row.getPresetSelector(), nullptr);
    EXPECT_EQ (row.getName(), "Effect");

    // Pressed again, it opens the chooser.
    row.buttonClicked (&row.getLoadButton());
    // The call serves as test and clean-up together: it returns true once the chooser has appeared
    // and closes it in the same step.
    EXPECT_TRUE (pumpUntil ([] { return PopupMenu::dismissAllActiveMenus(); }));
    EXPECT_EQ (slot->getProcessor(), nullptr);
}

TEST_F (EffectRow, TheChooserListsTheEffectsAndSortByIsSharedAndTickedNextTime)
{
    const auto menu = EffectSlotActions::buildChooserMenu();
    EXPECT_EQ (findItemId (menu, "Gain"), chooserIdOf ("Gain"));
    EXPECT_TRUE (hasItemId (menu, EffectSlotActions::managePluginsCommand));
    auto* sortBy = findSubMenu (menu, "Sort By");
    ASSERT_NE (sortBy, nullptr);
    EXPECT_EQ (menuTexts (*sortBy), StringArray ({ "ABC", "Category", "Manufacturer", "Folder" }));

    // Collects every ticked entry and not just the first, so two ticks at once would fail the
    // comparison.
    auto ticked = [] (const PopupMenu& m) {
        StringArray on;
        for (PopupMenu::MenuItemIterator it (*findSubMenu (m, "Sort By")); it.next();)
            if (it.getItem().isTicked)
                on.add (it.getItem().text);
        return on;
    };
    EXPECT_EQ (ticked (menu), StringArray ("Manufacturer"));

    // The last choice, 1002, leaves the sort method at Category, and the loop further down expects
    // to find it there.
    struct Case { int result; const char* tick; };
    for (auto c : { Case { 1005, "Folder" }, Case { 1001, "ABC" }, Case { 1002, "Category" } })
    {
        EffectSlotActions::handleChooserResult (c.result, slot.get());
        EXPECT_EQ (slot->getDescription().name, String()) << "a sort choice loads nothing";
        // The menu is built anew after each choice, since the tick is set while building. The id
        // of Gain has to stay the same, because it comes from the type list.
        const auto next = EffectSlotActions::buildChooserMenu();
        EXPECT_EQ (ticked (next), StringArray (c.tick)) << c.result;
        EXPECT_EQ (findItemId (next, "Gain"), chooserIdOf ("Gain")) << "ids follow the type list, not the grouping";
    }

    // Dismissing and the plug-in list command change nothing here.
    for (int result : { 0, EffectSlotActions::managePluginsCommand })
    {
        EffectSlotActions::handleChooserResult (result, slot.get());
        EXPECT_EQ (EffectSlotActions::effectMenuSortMethod, KnownPluginList::sortByCategory);
        EXPECT_EQ (slot->getDescription().name, String());
    }
}

TEST_F (EffectRow, AnEmbeddedEditorSizesTheRowAndItsLimits)
{
    struct Case { int ew, eh; Rectangle<int> row; int expanded; int minW, minH, maxW, maxH; };
    // The row is 20 larger than the editor each way, with the width capped at 450: 300 gives 320,
    // while 500 would give 520. The limits are 0.7 and 2 times the editor's size, so 300 x 200
    // gives 210 x 140 and 600 x 400. For a 1 x 1 editor, 0.7 is cut to 0.
    const Case cases[] = {
        { 300, 200, { 0, 0, 320, 220 }, 320, 210, 140, 600, 400 },
        { 500, 200, { 0, 0, 450, 220 }, 450, 350, 140, 1000, 400 },
        { 1, 1, { 0, 0, 21, 21 }, 21, 0, 0, 2, 2 },
    };
    for (const auto& c : cases)
    {
        EffectsHost own;
        auto s = own.getOrAddSlot (0);
        // The processor is in place before the row is built, so the constructor embeds the editor
        // itself and no messages need to run.
        s->getEffect()->setProcessor (new SizedEditorEffect (c.ew, c.eh));
        EffectRowUI row (s.get());
        ASSERT_NE (row.getEmbeddedEditor(), nullptr) << c.ew;
        EXPECT_EQ (row.getBounds(), c.row) << c.ew;
        EXPECT_EQ (row.expandedWidth, c.expanded) << c.ew;
        EXPECT_EQ (row.sizeLimits.getMinimumWidth(), c.minW) << c.ew;
        EXPECT_EQ (row.sizeLimits.getMinimumHeight(), c.minH) << c.ew;
        EXPECT_EQ (row.sizeLimits.getMaximumWidth(), c.maxW) << c.ew;
        EXPECT_EQ (row.sizeLimits.getMaximumHeight(), c.maxH) << c.ew;
        EXPECT_EQ (row.getEmbeddedEditor()->getPosition(), Point<int> (20, 22));

        // The details row sets the height; the editor follows inside the margins.
        row.setSize (c.row.getWidth(), 150);
        // The editor keeps 20 pixels free on both sides, 22 above and 8 below: 150 - 22 - 8 = 120.
        // The 21 pixel row is left out because its width less 40 would be negative.
        if (c.row.getWidth() > 40)
            EXPECT_EQ (row.getEmbeddedEditor()->getBounds(), Rectangle<int> (20, 22, c.row.getWidth() - 40, 120)) << c.ew;
        EXPECT_EQ (EffectRowUI::getEditorRegistry().getLast(), &row);
    }
    // Each row goes out of scope at the end of its pass, so nothing may be left in the registry
    // here.
    EXPECT_TRUE (EffectRowUI::getEditorRegistry().isEmpty()) << "a destroyed row leaves the registry";
}

TEST_F (EffectRow, HostedParametersFillTwoRowsOfSlidersWhenTheRowIsHighEnough)
{
    struct Case { int params; int w, h; int shown; int columns; };
    // With g as half the height, the columns follow min (params / 2 + 1, (w - 30) / (g - 25)). 12
    // parameters at 400 wide give min (7, 370 / 33 = 11) = 7, so the rows hold 7 and 5. At g = 25
    // the pitch g - 25 would be zero, which is why 26 is the lowest grid.
    const Case cases[] = {
        { 7, 400, 116, 7, 4 },  // g = 58: 4 + 3 sliders of 28 x 18
        { 7, 400, 52, 7, 4 },   // g = 26, the lowest grid: c = min (4, 370 / 1); sliders of no size
        { 7, 400, 82, 7, 4 },   // g = 41: 11 x 1
        { 7, 400, 50, 0, 0 },   // g = 25: no grid
        { 12, 400, 116, 12, 7 },
        { 30, 200, 116, 10, 5 }, // (200 - 30) / 33 = 5 columns, two full rows
        { 0, 400, 116, 0, 0 },
    };
    for (const auto& c : cases)
    {
        EffectsHost own;
        auto s = own.getOrAddSlot (0);
        s->getEffect()->installProcessor (std::make_unique<HostedStandIn> (c.params), false);
        EffectRowUI row (s.get());
        row.setSize (c.w, c.h);
        EXPECT_EQ (row.getEmbeddedEditor(), nullptr);
        EXPECT_EQ (visibleSliders (row), c.shown) << c.params << " in " << c.w << " x " << c.h;
        const int g = c.h / 2;
        // Up to g = 40 the height g - 40 leaves nothing to draw, so bounds are compared above
        // that.
        for (int i = 0; i < c.shown && g > 40; ++i)
        {
            auto* slider = row.getParameterSliders()[i];
            // k is the column and r the row, filled from left to right. Every group of four
            // columns adds a gap of 5: with 12 parameters and g = 58, slider 4 has k = 4 and
            // starts at 25 + 5 + 4 x 33 = 162.
            const int k = i % c.columns, r = i / c.columns;
            EXPECT_EQ (slider->getBounds(), Rectangle<int> (25 + 5 * (k / 4) + k * (g - 25), 35 + r * (g - 15), g - 30, g - 40))
                << c.params << " slider " << i;
            EXPECT_EQ (slider->getMidiParam(), s->getEffect()->getParams()[i]);
        }
        if (c.params == 7 && c.h == 116)
        {
            EXPECT_EQ (row.getParameterSliders()[3]->getBounds(), Rectangle<int> (124, 35, 28, 18));
            EXPECT_EQ (row.getParameterSliders()[4]->getBounds(), Rectangle<int> (25, 78, 28, 18));
        }
        EXPECT_FALSE (row.getMeter().getBounds().isEmpty());
        // The meter keeps to the bottom right corner, measured from the row's own size, whether or
        // not a grid is shown.
        EXPECT_EQ (row.getMeter().getBounds(), Rectangle<int> (c.w - 15, c.h - 50, 10, 40));
    }
}

TEST_F (EffectRow, APluginWithManyParametersWidensItsRowUntilEveryKnobShows)
{
    for (const int n : { 26, 33, 40 })
    {
        EffectsHost own;
        auto s = own.getOrAddSlot (0);
        EffectRowUI row (s.get());
        row.setSize (250, 116);
        // The row exists before the plug-in does, so it learns of the parameters through messages
        // and widens itself. At 250 pixels it could not show them all.
        s->getEffect()->installProcessor (std::make_unique<HostedStandIn> (n), false);
        ASSERT_TRUE (pumpUntil ([&] { return visibleSliders (row) == n; })) << n << " parameters, " << visibleSliders (row) << " shown";

        // g = 58: the two-row grid's own knobs and pitch, in as many columns as it takes.
        const int columns = (n + 1) / 2;
        // For 26 parameters this is 40 + 13 x 33 + 5 x 3 = 484. The last column then ends at 464,
        // short of the meter, which starts at 469.
        EXPECT_EQ (row.getWidth(), 40 + columns * 33 + 5 * ((columns - 1) / 4)) << n;
        EXPECT_EQ (row.getHeight(), 116);
        EXPECT_EQ (row.expandedWidth, row.getWidth());
        RectangleList<int> taken;
        for (int i = 0; i < n; ++i)
        {
            const auto b = row.getParameterSliders()[i]->getBounds();
            EXPECT_EQ (b.getWidth(), 28) << n << " slider " << i;
            EXPECT_EQ (b.getHeight(), 18) << n << " slider " << i;
            EXPECT_TRUE (row.getLocalBounds().contains (b)) << n << " slider " << i;
            EXPECT_FALSE (b.intersects (row.getMeter().getBounds())) << n << " slider " << i;
            // Each slider is checked against all those placed before it, so an overlap between the
            // two rows or across a group gap is found as well.
            EXPECT_FALSE (taken.intersects (b)) << n << " slider " << i;
            taken.add (b);
        }
        writeThemedArtefacts (row, "effect_row_hosted_grid_" + String (n));

        // Narrowed by the user, the grid shows what fits again.
        row.setSize (250, 116);
        // (250 - 30) / 33 = 6 columns in two rows. A width set from outside holds, and the row
        // does not widen itself again.
        EXPECT_EQ (visibleSliders (row), 12) << n;
    }
}

TEST_F (EffectRow, AShorterPluginHidesTheSlidersLeftFromALongerOne)
{
    slot->getEffect()->installProcessor (std::make_unique<HostedStandIn> (12), false);
    EffectRowUI row (slot.get());
    row.setSize (400, 116);
    ASSERT_EQ (visibleSliders (row), 12);

    // The second plug-in has 9 parameters fewer. refresh() is called directly, so the row catches
    // up without messages, and the sliders it no longer needs must be hidden.
    slot->getEffect()->installProcessor (std::make_unique<HostedStandIn> (3), false);
    row.refresh();
    EXPECT_EQ (visibleSliders (row), 3);
}

TEST_F (EffectRow, TheTestPluginShowsItsNamedParametersInTheGrid)
{
    // An empty name would mean that there is no test plug-in to load, so the test stops here and
    // not in the long wait below.
    ASSERT_TRUE (test::testGainDescription().name.isNotEmpty());
    // The type is added to the shared list of known plug-ins before the slot is asked to load it.
    shared->knownPlugins.addType (test::testGainDescription());
    EffectRowUI row (slot.get());
    slot->setDescription (test::testGainDescription(), true);
    ASSERT_TRUE (test::waitForLoad (*slot, 60000));
    row.setSize (400, 116);
    EXPECT_EQ (row.getEmbeddedEditor(), nullptr);
    // At 400 x 116 the width has room for 370 / 33 = 11 columns, or 22 sliders, so 12 is the
    // plug-in's own parameter count and not a limit of the layout.
    EXPECT_EQ (visibleSliders (row), 12);
    EXPECT_EQ (row.getParameterSliders()[0]->getName(), "Gain");
    EXPECT_EQ (row.getParameterSliders()[1]->getName(), "Trim");
    EXPECT_TRUE (row.getViewButton().isVisible());
    EXPECT_TRUE (row.getLoadButton().getToggleState());

    writeThemedArtefacts (row, "effect_row_hosted_grid");
}

TEST_F (EffectRow, ReplacingAnEmbeddedEffectEmbedsTheNewOneAndKeepsTheSlot)
{
    EffectRowUI row (slot.get());
    ASSERT_TRUE (choose (row, "Gain"));
    auto* first = row.getEmbeddedEditor();

    ASSERT_TRUE (choose (row, "Chorus"));
    // Messages left over from unloading the first effect run now. None of them may remove the
    // effect that took its place.
    test::deliverPending();
    ASSERT_NE (slot->getProcessor(), nullptr) << "the new effect stays loaded";
    EXPECT_EQ (slot->getProcessor()->getName(), "Chorus");
    ASSERT_NE (row.getEmbeddedEditor(), nullptr);
    EXPECT_NE (row.getEmbeddedEditor(), first);
    // One entry shows that the row left the registry with its old editor, or was not added a
    // second time.
    EXPECT_EQ (EffectRowUI::getEditorRegistry().size(), 1);
    EXPECT_EQ (row.getName(), "Chorus");

    row.setSize (row.getWidth(), 160);
    writeThemedArtefacts (row, "effect_row_embedded");
}

TEST_F (EffectRow, DeletingTheProcessorDropsItsEditorSelectorAndWindowsFirst)
{
    EffectRowUI row (slot.get());
    EffectRowUI second (slot.get());
    ASSERT_TRUE (choose (row, "Gain"));
    // choose() waits for the first row alone. The second row shows the same slot and embeds its
    // own editor when its messages arrive.
    ASSERT_TRUE (pumpUntil ([&] { return second.getEmbeddedEditor() != nullptr; }));
    EXPECT_EQ (EffectRowUI::getEditorRegistry().size(), 2);

    EffectSlotActions::openSavePanel (slot->getEffect()->getBuiltIn());
    // The count is taken as a baseline, so windows that are already open for other reasons do not
    // disturb the check that exactly one closes.
    const int windows = SettingsWindow::getNumOpen();
    EXPECT_GE (windows, 1);

    // No message runs in between: the views must be gone when the call returns.
    slot->getEffect()->releasePlugin();
    EXPECT_EQ (row.getEmbeddedEditor(), nullptr);
    EXPECT_EQ (second.getEmbeddedEditor(), nullptr);
    EXPECT_EQ (row.getPresetSelector(), nullptr);
    EXPECT_TRUE (EffectRowUI::getEditorRegistry().isEmpty());
    EXPECT_EQ (SettingsWindow::getNumOpen(), windows - 1);

    // Messages still queued from the release must not embed an editor again. The load button's
    // state is checked after they have run.
    test::deliverPending();
    EXPECT_EQ (row.getEmbeddedEditor(), nullptr);
    EXPECT_FALSE (row.getLoadButton().getToggleState());
}

namespace
{
    /** Titles and scales of the windows shown over a backdrop. */
    StringArray shownWindows()
    {
        // Goes through the desktop's top-level components and keeps the screens that hold a
        // window. Title and scale are joined in one string, such as "Save Preset @1.25", so a
        // single comparison covers both, the number of windows and their order.
        StringArray shown;
        for (int i = 0; i < Desktop::getInstance().getNumComponents(); ++i)
            if (auto* screen = dynamic_cast<Screen*> (Desktop::getInstance().getComponent (i)))
                if (auto* window = screen->getWindow())
                    shown.add (window->getTitle() + " @" + String (window->getScale()));
        return shown;
    }
}

TEST_F (EffectRow, SaveAndBrowseOpenTheirWindowsForABuiltInEffectAndSaveNothingForAHostedOne)
{
    EffectRowUI row (slot.get());
    ASSERT_TRUE (choose (row, "Gain"));
    row.buttonClicked (&row.getSaveButton());
    row.buttonClicked (&row.getBrowseButton());
    EXPECT_EQ (shownWindows(), StringArray ({ "Save Preset @1.25", "Gain Presets @1.25" }));
    // Both windows belong to the effect's processor, so naming it closes the two at once, without
    // waiting for messages.
    SettingsWindow::removeAllOwnedBy (slot->getProcessor());
    EXPECT_TRUE (shownWindows().isEmpty());

    // The same row and the same two buttons are used again, so the difference in outcome comes
    // from the hosted processor alone.
    slot->getEffect()->installProcessor (std::make_unique<HostedStandIn> (3), false);
    row.refresh();
    row.buttonClicked (&row.getSaveButton());
    row.buttonClicked (&row.getBrowseButton());
    EXPECT_TRUE (shownWindows().isEmpty()) << "a hosted plug-in has no preset windows of ours";
}

TEST_F (EffectRow, TheRowBelongsToItsChainAndExplainsItself)
{
    EffectRowUI row (slot.get());
    EXPECT_EQ (row.getTarget(), &chain);
    EXPECT_EQ (row.getTooltip(), "Effect Control\nAdd an effect here");
    EXPECT_EQ (row.getLoadButton().getTooltip(), "Load\nLoad a sample, or manage the library");
    EXPECT_EQ (row.getViewButton().getTooltip(), "View Plugin\nView the UI");
    EXPECT_EQ (row.getSaveButton().getTooltip(), "save preset");
    EXPECT_EQ (row.getBrowseButton().getTooltip(), "browse presets");
    ASSERT_NE (row.getEnableButton(), nullptr);
    EXPECT_EQ (row.getEnableButton()->getMidiParam(), slot->getEffect()->getEnabledParam());
    EXPECT_EQ (row.getEnableButton()->getBounds(), Rectangle<int> (2, 2, 16, 16));

    // The component id ends in the slot's index, which tells the rows of one chain apart.
    auto second = chain.getOrAddSlot (1);
    EffectRowUI other (second.get());
    EXPECT_EQ (other.getComponentID(), "Effect1");

    // A row without a slot has to survive layout and refresh. No result is checked after these
    // calls, as getting through them is the test.
    EffectRowUI none (nullptr);
    EXPECT_EQ (none.getTarget(), nullptr);
    none.setSize (200, 120);
    none.refresh();
}

namespace
{
    /** Takes the keyboard focus: runs one at a time. */
    class EffectRowFocus : public EffectRow {};
}

TEST_F (EffectRowFocus, DeleteUnloadsOnlyWhenTheRowItselfHasTheFocus)
{
    EffectRowUI row (slot.get());
    row.setBounds (100, 100, 300, 160);
    // Keyboard focus needs a visible component on the desktop, so the row is shown and brought to
    // the front before any focus is asked for.
    row.addToDesktop (0);
    row.setVisible (true);
    row.toFront (true);
    ASSERT_TRUE (choose (row, "Gain"));

    // A control inside the row has the focus: the key is left to it.
    row.getSaveButton().grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return row.getSaveButton().hasKeyboardFocus (false); }));
    // The key is tried in two ways: straight at the row's handler, which must decline it, and
    // through the button, from where an unused key travels up to its parents.
    EXPECT_FALSE (row.keyPressed (KeyPress (KeyPress::deleteKey), &row));
    sendKey (row.getSaveButton(), KeyPress (KeyPress::deleteKey));
    test::deliverPending();
    EXPECT_NE (slot->getProcessor(), nullptr);

    row.grabKeyboardFocus();
    // The argument false leaves children out of the question, so this waits until the row itself
    // holds the focus.
    ASSERT_TRUE (pumpUntil ([&] { return row.hasKeyboardFocus (false); }));
    // Delete counts without modifiers only. Returning false leaves the other keys to whoever
    // handles them next.
    for (const auto& key : { KeyPress ('a'), KeyPress (KeyPress::deleteKey, ModifierKeys::shiftModifier, 0),
                             KeyPress (KeyPress::deleteKey, ModifierKeys::ctrlModifier, 0), KeyPress (KeyPress::returnKey) })
        EXPECT_FALSE (row.keyPressed (key, &row)) << key.getTextDescription();
    // Unloading finishes over messages, so they are delivered first. Otherwise an unload set off
    // by one of these keys could go unnoticed.
    test::deliverPending();
    ASSERT_NE (slot->getProcessor(), nullptr);

    // Backspace works like delete. True marks the key as used, and the unload follows with the
    // messages.
    EXPECT_TRUE (row.keyPressed (KeyPress (KeyPress::backspaceKey), &row));
    EXPECT_TRUE (pumpUntil ([&] { return slot->getProcessor() == nullptr; }));
    EXPECT_TRUE (row.isOnDesktop()) << "the row itself stays";
}

} // namespace effect_row_ui_test
