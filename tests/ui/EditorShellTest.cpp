#include "UiTestKit.h"
#include "support/TestProcessors.h"
#include "core/TavrinProcessor.h"
#include "ui/widgets/AP_Editor.h"
#include "ui/widgets/Screen.h"
#include "ui/widgets/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"

namespace editor_shell_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    /** A stand-in for a processor's editor: a gradient and a caption at a fixed size. */
    class StandInContent : public Component
    {
    public:
        StandInContent (int w, int h, bool miniview)
        {
            // The size set here is the natural size from which the expected header and frame sizes
            // are derived.
            setSize (w, h);
            if (miniview)
                getProperties().set ("miniview", true);
            // The child gives the live mode test a nested component to press, so that the click
            // does not land on the content itself.
            addAndMakeVisible (child);
            child.setBounds (20, 20, 60, 40);
        }
        void paint (Graphics& g) override
        {
            // Both colours are looked up at paint time, so a changed seed colour shows in the next
            // snapshot without rebuilding the content.
            const auto a = findColour (StyleSheet::surfaceColourId), b = findColour (StyleSheet::widgetColourId);
            g.setGradientFill (ColourGradient (a, 0.0f, 0.0f, b, (float) getWidth(), (float) getHeight(), false));
            g.fillAll();
            g.setColour (findColour (StyleSheet::textColourId));
            // getWidth() and getHeight() ignore the transform of a parent, so the caption still
            // reads 300 x 200 in a frame scaled by two.
            g.drawText ("content " + String (getWidth()) + " x " + String (getHeight()), getLocalBounds(), Justification::centred);
        }
        Component child;
    };

    // Numbers the processors so that no two share a settings tree, which is looked up by name.
    // Otherwise a width stored by one test would change the opening size in another.
    std::atomic<int> nameCounter { 0 };

    /** A processor with a stand-in content, a settings name of its own and a chosen top-level flag. */
    class ShellProcessor : public test::PassThroughProcessor
    {
    public:
        // The defaults give a 300 x 200 content in a processor that is not top level. The flag is
        // only ever raised here; without it the base class's value stays.
        ShellProcessor (int w = 300, int h = 200, bool mini = false, bool top = false)
            : contentW (w), contentH (h), miniview (mini), name ("ShellTest" + String (++nameCounter))
        {
            if (top)
                topLevel = true;
        }
        const String getName() const override { return name; }
        // Every call makes a new component. The tests pass it straight to an AP_Layout and do not
        // delete it themselves.
        Component* createUI() override { return new StandInContent (contentW, contentH, miniview); }

        int contentW, contentH;
        bool miniview;
        String name;
    };

    class EditorShell : public test::DataRootsTest
    {
    protected:
        // The style sheet has to be installed before the cast, because the cast inspects whatever
        // look and feel is the default at that moment. The seed colour and the number of open
        // screens are noted as the baseline for restoring and counting.
        void SetUp() override
        {
            ensureStyleSheet();
            sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
            ASSERT_NE (sheet, nullptr);
            savedSeed = sheet->findColour (StyleSheet::seedColourId);
            screensBefore = Screen::getNumOpen();
        }

        // Undoes what a test may have left in shared state. A remaining e-mail address could turn
        // a later test's user into an administrator, and a remaining flag would show up as a
        // ticked menu item.
        void TearDown() override
        {
            PopupMenu::dismissAllActiveMenus();
            sheet->setSeedColour (savedSeed);
            shared->noGraphPainting = false;
            shared->noAudioProcessing = false;
            shared->userData.removeProperty ("email", nullptr);
        }

        /** The titles of the windows in the open backdrops. */
        static StringArray openWindowTitles()
        {
            StringArray titles;
            // Backdrops are found by walking the desktop's top-level components and keeping those
            // that are Screens. One that holds no window is skipped, so the list can be shorter
            // than Screen::getNumOpen().
            for (int i = 0; i < Desktop::getInstance().getNumComponents(); ++i)
                if (auto* s = dynamic_cast<Screen*> (Desktop::getInstance().getComponent (i)))
                    if (s->getWindow() != nullptr)
                        titles.add (s->getWindow()->getTitle());
            return titles;
        }

        // Closes by owner, which for the menu tests is the processor and not the header. The loop
        // then runs for up to 2000 ms until the count is back at the baseline; running out of time
        // is not reported here but shows in the next count that a test checks.
        void closeWindowsOf (const void* owner)
        {
            SettingsWindow::removeAllOwnedBy (owner);
            Screen::deleteAllOwnedBy (owner);
            pumpUntil ([this] { return Screen::getNumOpen() == screensBefore; }, 2000);
        }

        static Array<int> topLevelIds (const PopupMenu& menu)
        {
            Array<int> ids;
            // The iterator is not recursive here, so entries inside submenus are left out.
            // Separators and other entries without an id carry 0 and are dropped too.
            for (PopupMenu::MenuItemIterator it (menu); it.next();)
                if (it.getItem().itemID != 0)
                    ids.add (it.getItem().itemID);
            return ids;
        }

        // Searches submenus as well. The returned pointer refers to an item inside the menu, so it
        // must not be used after that menu is destroyed or reassigned.
        static const PopupMenu::Item* findItem (const PopupMenu& menu, int id)
        {
            for (PopupMenu::MenuItemIterator it (menu, true); it.next();)
                if (it.getItem().itemID == id)
                    return &it.getItem();
            return nullptr;
        }

        // Refers to the one instance that all such pointers in the process share, so values set
        // through it are seen by the header and editor under test.
        SharedResourcePointer<MySharedData> shared;
        StyleSheet* sheet = nullptr;
        Colour savedSeed;
        int screensBefore = 0;
    };
}

// ---- header bar ------------------------------------------------------------------------

TEST_F (EditorShell, HeaderRowsMoveTheContentAndTheHeaderFollows)
{
    ShellProcessor p;
    AP_Layout header (p.createUI(), &p);
    auto* content = header.getContent();
    // The content has a margin of 4 at the left, right and bottom and 25 above for the top row: 4
    // + 300 + 4 = 308 wide and 25 + 200 + 4 = 229 high.
    EXPECT_EQ (content->getBounds(), Rectangle<int> (4, 25, 300, 200));
    EXPECT_EQ (header.getWidth(), 308);
    EXPECT_EQ (header.getHeight(), 229);
    EXPECT_FALSE (header.quickLaunch->isVisible());
    EXPECT_FALSE (header.modToolbar->isVisible());

    // The toggle is set without a notification, so no click handler runs and resized() has to be
    // called to lay the rows out again.
    header.favoritesButton.setToggleState (true, dontSendNotification);
    header.resized();
    EXPECT_EQ (header.quickLaunch->getBounds(), Rectangle<int> (4, 25, 300, 35));
    // The row ends at 25 + 35 = 60 and leaves a gap of 2, which puts the content at 62. The header
    // grows with it to 62 + 200 + 4 = 266.
    EXPECT_EQ (content->getY(), 62);
    EXPECT_EQ (header.getHeight(), 266);

    header.automationToolsButton.setToggleState (true, dontSendNotification);
    header.resized();
    EXPECT_EQ (header.modToolbar->getBounds(), Rectangle<int> (4, 29, 300, 45));
    // With both switches on, the content starts at 29 + 45 + 4 = 78. The toolbar's row therefore
    // replaces the 35 high row instead of being stacked below it, and the height becomes 78 + 200
    // + 4 = 282.
    EXPECT_EQ (content->getY(), 78);
    EXPECT_EQ (header.getHeight(), 282);
    EXPECT_EQ (header.getWidth(), 308);

    // Extra header components line up after the automation-tools switch.
    Component a, b;
    a.setSize (30, 10);
    b.setSize (40, 10);
    header.addToHeader (&a);
    header.addToHeader (&b);
    // Added components keep their own width but are stretched from 10 to the row's 21 in height.
    // The first one starts 8 past the switch, and the next follows without a gap.
    EXPECT_EQ (a.getBounds(), Rectangle<int> (header.automationToolsButton.getRight() + 8, 2, 30, 21));
    EXPECT_EQ (b.getX(), a.getRight());
    // Adding a component places it but does not show it; that remains up to the caller.
    EXPECT_FALSE (a.isVisible());
    header.removeChildComponent (&a);
    header.removeChildComponent (&b);
}

TEST_F (EditorShell, TopRowFollowsTheWidth)
{
    ShellProcessor p (500, 100);
    AP_Layout header (p.createUI(), &p);
    // The header is 508 wide here. The menu button ends at the margin, 508 - 4 - 21 = 483, and the
    // monitor sits directly left of it at 483 - 50 = 433.
    EXPECT_EQ (header.menuButton.getBounds(), Rectangle<int> (483, 2, 21, 21));
    EXPECT_EQ (header.cpuMonitor->getBounds(), Rectangle<int> (433, 5, 50, 15));
    // The presets box is centred: 204 + 50 is half of 508. The previous and next buttons touch its
    // two ends at 204 and 304.
    EXPECT_EQ (header.presetsCombo->getBounds(), Rectangle<int> (204, 2, 100, 21));
    EXPECT_EQ (header.previousButton.getRight(), 204);
    EXPECT_EQ (header.nextButton.getX(), 304);
    EXPECT_EQ (header.favoritesButton.getX(), header.nextButton.getRight() + 4 + 63 + 8);
    EXPECT_EQ (header.enableButton->getBounds(), Rectangle<int> (4, 2, 21, 21));
    EXPECT_EQ (header.liveButton->getBounds(), Rectangle<int> (25, 2, 21, 21));
    EXPECT_FALSE (header.metronome.isVisible());
}

TEST_F (EditorShell, MainMenuOffersAudioSettingsOnlyStandAloneAndAdminOnlyToAdministrators)
{
    {
        ShellProcessor p;
        AP_Layout header (p.createUI(), &p);
        EXPECT_EQ (topLevelIds (header.buildMainMenu()), Array<int> ({ 1, 2, 3, 4, 5 }));
    }
    {
        // The wrapper type is read while an AudioProcessor is being constructed, so it must be set
        // before the processor and put back right after, or later processors would also count as
        // plug-ins.
        AudioProcessor::setTypeOfNextNewPlugin (AudioProcessor::wrapperType_VST3);
        ShellProcessor p;
        AudioProcessor::setTypeOfNextNewPlugin (AudioProcessor::wrapperType_Undefined);
        AP_Layout header (p.createUI(), &p);
        EXPECT_EQ (topLevelIds (header.buildMainMenu()), Array<int> ({ 1, 3, 4, 5 }));
        const int before = Screen::getNumOpen();
        // Item 2 is missing from a plug-in's menu, and choosing its id anyway must not open a
        // window either.
        AP_Layout::menuItemChosen (2, &header);
        EXPECT_EQ (Screen::getNumOpen(), before);
    }

    ShellProcessor p;
    AP_Layout header (p.createUI(), &p);
    EXPECT_EQ (findItem (header.buildMainMenu(), 12), nullptr);
    // The administrator list and the user's address differ in case on purpose: the match has to
    // ignore it.
    shared->getSettingsTree ("Tavrin").setProperty ("adminIdentities", "boss@tavrin.test", nullptr);
    shared->userData.setProperty ("email", "Boss@Tavrin.test", nullptr);
    // The menu is kept in a variable because findItem returns pointers into it.
    auto menu = header.buildMainMenu();
    for (int id = 6; id <= 13; ++id)
        EXPECT_NE (findItem (menu, id), nullptr) << id;
    EXPECT_FALSE (findItem (menu, 12)->isTicked);

    // Each choice flips its flag. Ticks are fixed when a menu is built, so the menu is built again
    // before they are checked, and choosing 12 a second time turns that flag off.
    AP_Layout::menuItemChosen (12, &header);
    AP_Layout::menuItemChosen (13, &header);
    EXPECT_TRUE (shared->noGraphPainting.load());
    EXPECT_TRUE (shared->noAudioProcessing.load());
    menu = header.buildMainMenu();
    EXPECT_TRUE (findItem (menu, 12)->isTicked);
    EXPECT_TRUE (findItem (menu, 13)->isTicked);
    AP_Layout::menuItemChosen (12, &header);
    EXPECT_FALSE (shared->noGraphPainting.load());
    // TearDown does not touch this property, so the test removes it itself.
    shared->getSettingsTree ("Tavrin").removeProperty ("adminIdentities", nullptr);
}

TEST_F (EditorShell, MenuItemsOpenTheirWindows)
{
    ShellProcessor p;
    AP_Layout header (p.createUI(), &p);

    // Item 3 is left out because it opens no screen of its own; it is tested separately below.
    const std::pair<int, const char*> cases[] = { { 1, "My Account" }, { 2, "Audio & Midi" }, { 4, "Mods" }, { 5, "Download Updates" } };
    for (auto [id, title] : cases)
    {
        AP_Layout::menuItemChosen (id, &header);
        EXPECT_EQ (Screen::getNumOpen(), screensBefore + 1) << title;
        EXPECT_TRUE (openWindowTitles().contains (title)) << title;
        // Closing after each case brings the count back to the baseline, which the next case's "+
        // 1" relies on.
        closeWindowsOf (&p);
    }

    header.buttonClicked (&header.saveButton);
    EXPECT_TRUE (openWindowTitles().contains ("Save Preset"));
    // The save window is still open at this point, so the check looks for a title among the open
    // windows and not for a count.
    header.buttonClicked (&header.browseButton);
    EXPECT_TRUE (openWindowTitles().contains (p.getName() + " Presets"));
    closeWindowsOf (&p);

    // The colour changer sits in the header itself.
    AP_Layout::menuItemChosen (3, &header);
    auto* shifter = header.getColourChanger();
    ASSERT_NE (shifter, nullptr);
    EXPECT_EQ (shifter->getParentComponent(), &header);
    // Centred on the header's width: 308 / 2 - 75 = 79 from the left for a changer 150 wide.
    EXPECT_EQ (shifter->getBounds(), Rectangle<int> (308 / 2 - 75, 0, 150, 150));
    // The test deletes the changer itself; a component that is destroyed also leaves its parent.
    delete shifter;

    // JUCE reports 0 when a menu is dismissed without a choice, and 99 is an id that the menu does
    // not offer. Neither may open anything.
    AP_Layout::menuItemChosen (0, &header);
    AP_Layout::menuItemChosen (99, &header);
    EXPECT_EQ (Screen::getNumOpen(), screensBefore);
}

// The step is taken from the name in the meta tree and wraps at both ends: from C at index 2 the
// next is index 0, and from A at index 0 the previous is index 2.
TEST_F (EditorShell, PreviousAndNextWrapOverThePresetNames)
{
    ShellProcessor p;
    AP_Layout header (p.createUI(), &p);
    p.setPresetNames ({ "A", "B", "C" });
    p.getMetaTree().setProperty ("name", "C", nullptr);
    header.buttonClicked (&header.nextButton);
    EXPECT_EQ (p.lastPresetRequest, "A");
    p.getMetaTree().setProperty ("name", "A", nullptr);
    header.buttonClicked (&header.previousButton);
    EXPECT_EQ (p.lastPresetRequest, "C");

    // An unknown name counts as index -1. Next gives 0, which is A; previous gives -2, which wraps
    // over three names to 1, which is B. The request for A leaves the stored name alone, otherwise
    // previous would have led to C.
    p.getMetaTree().setProperty ("name", "elsewhere", nullptr);
    header.buttonClicked (&header.nextButton);
    EXPECT_EQ (p.lastPresetRequest, "A");
    header.buttonClicked (&header.previousButton);
    EXPECT_EQ (p.lastPresetRequest, "B");

    p.setPresetNames ({});
    // Clears the last request so that the B from before cannot be taken for a new one. With no
    // names there is nothing to step to, and no request may be made.
    p.lastPresetRequest = {};
    header.buttonClicked (&header.nextButton);
    EXPECT_EQ (p.lastPresetRequest, "");
}

TEST_F (EditorShell, RescanItemsRestartARunningScanWithoutBlocking)
{
    ShellProcessor p;
    AP_Layout header (p.createUI(), &p);
    auto& scanner = p.getContentScanner();
    // Keeps the first scan busy for long enough that the second menu choice is certain to meet a
    // running thread.
    scanner.holdMs = 5000;

    AP_Layout::menuItemChosen (8, &header);
    ASSERT_TRUE (pumpUntil ([&] { return scanner.isThreadRunning(); }, 2000));
    const auto start = Time::getMillisecondCounter();
    // Lowered before the second choice so that the restarted scan ends quickly and the wait below
    // stays short.
    scanner.holdMs = 0;
    AP_Layout::menuItemChosen (10, &header);
    // The call has to return while the old scan is still winding down. Waiting for its 5000 ms
    // hold would break this limit; the restart is only noted as pending and happens later, while
    // the loop is pumped.
    EXPECT_LT (Time::getMillisecondCounter() - start, 500u);
    EXPECT_TRUE (scanner.isRestartPending());
    ASSERT_TRUE (pumpUntil ([&] { return scanner.startedModes.size() == 2 && ! scanner.isThreadRunning(); }, 5000));
    // Items 8 and 10 start modes 1 and 3, in that order.
    EXPECT_EQ (scanner.startedModes, Array<int> ({ 1, 3 }));
    EXPECT_EQ (scanner.runs.load(), 1); // the stopped run did not count
}

TEST_F (EditorShell, HeaderHighlightFollowsLiveDisabledAndRecording)
{
    ShellProcessor p;
    AP_Layout header (p.createUI(), &p);
    auto* live = p.getLiveParam()->getValueObject();
    auto* enabled = p.getEnabledParam()->getValueObject();
    // The state is polled by the timer, so the callback is called by hand after each change
    // instead of waiting for a tick. The results are 0 for normal, 1 for disabled, 2 for live and
    // 3 for recording.
    header.timerCallback();
    EXPECT_EQ (header.getHighlightState(), 0);

    live->setValue (1.0f, false);
    header.timerCallback();
    EXPECT_EQ (header.getHighlightState(), 2);
    live->setValue (0.0f, false);
    enabled->setValue (0.0f, false);
    header.timerCallback();
    EXPECT_EQ (header.getHighlightState(), 1);
    enabled->setValue (1.0f, false);
    p.automationRecord = true;
    header.timerCallback();
    EXPECT_EQ (header.getHighlightState(), 3);
    p.automationRecord = false;
    header.timerCallback();
    EXPECT_EQ (header.getHighlightState(), 0);

    // A disabled processor dims the content and rings the enable switch in its colour.
    enabled->setValue (0.0f, false);
    const auto dimmed = snapshot (header);
    enabled->setValue (1.0f, false);
    const auto normal = snapshot (header);
    // The limit is 45000 pixels, three quarters of the content's 60000, so a change around the
    // switch alone could not reach it.
    EXPECT_GT (countDifferences (dimmed, normal, 6), 300 * 150);
}

TEST_F (EditorShell, EnableSwitchEnablesTheContent)
{
    ShellProcessor p;
    AP_Layout header (p.createUI(), &p);
    // The modifier state is static and may be left over from an earlier test; it is cleared so
    // that both clicks arrive without held keys or buttons.
    ModifierKeys::currentModifiers = ModifierKeys();
    sendMouseDown (*header.enableButton, { 5, 5 });
    sendMouseUp (*header.enableButton, { 5, 5 });
    EXPECT_FALSE (header.getContent()->isEnabled());
    sendMouseDown (*header.enableButton, { 5, 5 });
    sendMouseUp (*header.enableButton, { 5, 5 });
    EXPECT_TRUE (header.getContent()->isEnabled());
}

// ---- editor frame ----------------------------------------------------------------------

TEST_F (EditorShell, FrameWithoutAStoredWidthOpensAtTheHeadersNaturalSize)
{
    // The processor must outlive its editor, so it is declared first; the same order is kept
    // wherever an editor is created.
    ShellProcessor p;
    std::unique_ptr<AudioProcessorEditor> editor (p.createEditor());
    EXPECT_EQ (editor->getWidth(), 308);
    EXPECT_EQ (editor->getHeight(), 229);
    auto* c = editor->getConstrainer();
    ASSERT_NE (c, nullptr);
    // The natural size is also the minimum, and the maximum width is 2.5 times it: 308 x 2.5 =
    // 770. The fixed ratio keeps header and content in proportion while the frame is dragged.
    EXPECT_EQ (c->getMinimumWidth(), 308);
    EXPECT_EQ (c->getMinimumHeight(), 229);
    EXPECT_EQ (c->getMaximumWidth(), 770);
    EXPECT_NEAR (c->getFixedAspectRatio(), 308.0 / 229.0, 1e-6);
}

TEST_F (EditorShell, StoredWidthScalesHeaderAndContent)
{
    ShellProcessor p;
    // Has to be stored before the editor is created, because the opening size is taken from it.
    shared->getSettingsTree (p.getName()).setProperty ("width", 612, nullptr);
    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (p.createEditor()));
    ASSERT_NE (editor, nullptr);
    // The scale is exactly 2 although the frame is not twice 308 x 229: 612 is 2 x (300 + 6) and
    // 462 is 2 x 229 + 4.
    EXPECT_EQ (editor->getWidth(), 612);
    EXPECT_EQ (editor->getHeight(), 462);
    const auto t = editor->getLayout().getTransform();
    EXPECT_FLOAT_EQ (t.mat00, 2.0f);
    EXPECT_FLOAT_EQ (t.mat11, 2.0f);

    // Dragged narrower than the content: back to the natural size.
    editor->setSize (305, 220);
    EXPECT_EQ (editor->getWidth(), 308);
    EXPECT_EQ (editor->getHeight(), 229);
    EXPECT_TRUE (editor->getLayout().getTransform().isIdentity());
}

TEST_F (EditorShell, MiniviewContentFillsASmallFrameWithoutTheHeader)
{
    ShellProcessor p (300, 200, true);
    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (p.createEditor()));
    ASSERT_NE (editor, nullptr);
    // A miniview may shrink to a quarter of the natural size: 308 / 4 = 77 and 229 / 4 = 57,
    // rounded down.
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 77);
    EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), 57);
    // No stored width: the content's natural width, narrower than the header: content alone.
    EXPECT_EQ (editor->getWidth(), 300);
    EXPECT_TRUE (editor->getLayout().isFullContentMode());

    editor->setSize (150, 111);
    EXPECT_EQ (editor->getBounds().getWidth(), 150);
    // Without the header the content takes the whole frame and is really resized, not scaled.
    EXPECT_EQ (editor->getLayout().getContent()->getBounds(), Rectangle<int> (0, 0, 150, 111));

    // Once wide enough, the header returns and the height follows from the width, so the requested
    // 300 becomes 462. The content has its natural bounds again because the enlargement lies in
    // the layout's transform.
    editor->setSize (612, 300);
    EXPECT_FALSE (editor->getLayout().isFullContentMode());
    EXPECT_EQ (editor->getHeight(), 462);
    EXPECT_EQ (editor->getLayout().getContent()->getBounds(), Rectangle<int> (4, 25, 300, 200));
}

TEST_F (EditorShell, FrameTallerThanTheDisplayOpensAtNinetyFivePercent)
{
    // The tallest user area of all displays is used, since that decides whether the frame can fit
    // anywhere.
    int tallest = 0;
    for (auto& d : Desktop::getInstance().getDisplays().displays)
        tallest = jmax (tallest, d.userArea.getHeight());
    ASSERT_GT (tallest, 0);

    ShellProcessor p (750, 550);
    shared->getSettingsTree (p.getName()).setProperty ("width", 1890, nullptr); // 2.5 x, 1451 high
    std::unique_ptr<AudioProcessorEditor> editor (p.createEditor());
    // On a display that can hold all 1451 pixels no shrinking takes place, so there is nothing to
    // check.
    if (1451 <= tallest)
        GTEST_SKIP() << "display taller than the frame";
    // The tolerance is one percent of the display: on one 1000 high, anything from 940 to 960
    // passes.
    EXPECT_NEAR (editor->getHeight(), tallest * 0.95, tallest * 0.01);
    EXPECT_LE (editor->getHeight(), tallest);
}

TEST_F (EditorShell, VignetteGrowsWithTheWidth)
{
    // The strength is 0 up to a width of 500, rises evenly to 128 at 800 and stays there. For
    // example, 650 is halfway and gives 64.
    const std::pair<int, int> cases[] = { { 300, 0 }, { 499, 0 }, { 500, 0 }, { 650, 64 }, { 799, 127 }, { 800, 128 }, { 1500, 128 } };
    for (auto [w, alpha] : cases)
        EXPECT_EQ ((int) AP_Editor::vignetteAlpha (w), alpha) << w;

    // Wide enough for the full strength, as the frame opens at 900 + 8 = 908.
    ShellProcessor p (900, 300);
    std::unique_ptr<AudioProcessorEditor> editor (p.createEditor());
    const auto withVignette = snapshot (*editor);
    const auto centre = withVignette.getPixelAt (editor->getWidth() / 2, editor->getHeight() / 2);
    const auto corner = withVignette.getPixelAt (editor->getWidth() - 3, editor->getHeight() - 3);
    EXPECT_GT (centre.getBrightness(), corner.getBrightness()); // darker towards the corners
}

// The light sits halfway between the window's centre and the screen's: a window in the top left
// corner is lit below and right of its centre, one in the bottom right corner above and left.
TEST_F (EditorShell, TheVignetteFollowsTheWindowAcrossTheScreen)
{
    ShellProcessor p (900, 300);
    std::unique_ptr<AudioProcessorEditor> editor (p.createEditor());
    Component window;
    window.setSize (editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (editor.get());
    auto* display = Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;
    // The light shifts by a quarter of the free space to either side of the window's centre. With
    // 200 free it lies 50 right of centre in one corner and 50 left in the other, which is enough
    // to measure.
    if (area.getWidth() < window.getWidth() + 200 || area.getHeight() < window.getHeight() + 200)
        GTEST_SKIP() << "display too small to move the window about";

    // A parentless component's position counts as its screen position: no desktop window needed.
    auto snapshotAt = [&] (Point<int> topLeft)
    {
        window.setTopLeftPosition (topLeft);
        return snapshot (*editor);
    };
    const auto topLeft = snapshotAt (area.getTopLeft());
    const auto bottomRight = snapshotAt (area.getBottomRight() - Point<int> (window.getWidth(), window.getHeight()));
    writeArtefact (topLeft, "vignette-window-top-left");
    writeArtefact (bottomRight, "vignette-window-bottom-right");

    // The content is the same in both pictures, so only the light makes the difference.
    const auto centre = editor->getLocalBounds().getCentre();
    const Point<int> offset (120, 60);
    // Compares the same 9 x 9 patch in two pictures. Averaging evens out single pixels, and a
    // positive result means that the first picture is lighter there.
    auto lighter = [&] (const Image& a, const Image& b, Point<int> at)
    {
        const Rectangle<int> patch (at.x - 4, at.y - 4, 9, 9);
        return averageColour (a, patch).getBrightness() - averageColour (b, patch).getBrightness();
    };
    EXPECT_GT (lighter (topLeft, bottomRight, centre + offset), 0.005f);
    EXPECT_GT (lighter (bottomRight, topLeft, centre - offset), 0.005f);
}

TEST_F (EditorShell, MovingTheWindowIsNoticedAtTheNextTick)
{
    ShellProcessor p;
    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (p.createEditor()));
    editor->setTopLeftPosition (100, 100);
    editor->addToDesktop (0);
    editor->setVisible (true);
    // The first call records the starting position. After the move the callback is not called by
    // hand, so the frame's own timer has to notice the change within the second allowed.
    editor->timerCallback();
    const auto first = editor->getLastTopLevelPosition();
    editor->setTopLeftPosition (160, 130);
    EXPECT_TRUE (pumpUntil ([&] { return editor->getLastTopLevelPosition() != first; }, 1000));
    EXPECT_EQ (editor->getLastTopLevelPosition() - first, Point<int> (60, 30));
    editor->removeFromDesktop();
}

TEST_F (EditorShell, LiveModeEnablesOnlyWhileAButtonIsHeldAnywhere)
{
    ShellProcessor p;
    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (p.createEditor()));
    editor->setTopLeftPosition (120, 120);
    editor->addToDesktop (0);
    editor->setVisible (true);
    // The press goes to a component nested inside the content, which shows that the frame notices
    // buttons held over its descendants too.
    auto& target = dynamic_cast<StandInContent&> (*editor->getContent()).child;
    auto* enabled = p.getEnabledParam()->getValueObject();

    p.getLiveParam()->applyValue (1.0f, false);
    p.getEnabledParam()->applyValue (0.0f, false);
    // A move without buttons comes first, to make sure that events sent through the window's peer
    // arrive before anything is concluded from them.
    ASSERT_TRUE (sendPeerMouse (target, { 5, 5 }, {}));
    sendPeerMouse (target, { 5, 5 }, ModifierKeys::leftButtonModifier);
    EXPECT_FLOAT_EQ (enabled->getValue(), 1.0f);
    sendPeerMouse (target, { 5, 5 }, {});
    EXPECT_FLOAT_EQ (enabled->getValue(), 0.0f);

    p.getLiveParam()->applyValue (0.0f, false);
    // With live mode off, the same press and release must leave the processor disabled.
    sendPeerMouse (target, { 5, 5 }, ModifierKeys::leftButtonModifier);
    sendPeerMouse (target, { 5, 5 }, {});
    EXPECT_FLOAT_EQ (enabled->getValue(), 0.0f);
    editor->removeFromDesktop();
}

TEST_F (EditorShell, ClosingStoresSizeAndThemeAndATopFrameAppliesTheStoredColour)
{
    ShellProcessor p (300, 200, false, true);
    // A ValueTree is a handle to shared data, so this one also sees what the editor writes when it
    // closes.
    auto settings = shared->getSettingsTree (p.getName());
    settings.setProperty ("UISeedColor", "ff3a6f2b", nullptr);
    {
        std::unique_ptr<AudioProcessorEditor> editor (p.createEditor());
        EXPECT_EQ (sheet->findColour (StyleSheet::seedColourId).getARGB(), 0xff3a6f2bu);
        sheet->setSeedColour (Colour (0xff1f2e8c));
        // The settings are written when the editor is destroyed at the end of this block, so the
        // new colour and size have to be set before it.
        editor->setSize (612, 462);
    }
    // Compared with the sheet's present colour, as eight lower-case hex digits with alpha first,
    // the same form in which it was read above.
    EXPECT_EQ (settings["UISeedColor"].toString(), String::toHexString ((int) sheet->findColour (StyleSheet::seedColourId).getARGB()));
    EXPECT_EQ (settings["UISeedColor"].toString(), settings["UISeedColor"].toString().toLowerCase());
    EXPECT_EQ ((int) settings["width"], 612);
    EXPECT_EQ ((int) settings["height"], 462);
    EXPECT_TRUE (settings.hasProperty ("contrast"));
    EXPECT_NEAR ((double) settings["sat"], (double) sheet->sat, 1e-6);

    // An empty stored colour leaves the theme alone.
    settings.setProperty ("UISeedColor", "", nullptr);
    const auto before = sheet->findColour (StyleSheet::seedColourId);
    {
        std::unique_ptr<AudioProcessorEditor> editor (p.createEditor());
        EXPECT_EQ (sheet->findColour (StyleSheet::seedColourId), before);
    }

    // A frame of an effect inside a chain stores the colour but never applies it.
    ShellProcessor effect;
    shared->getSettingsTree (effect.getName()).setProperty ("UISeedColor", "ff808080", nullptr);
    {
        std::unique_ptr<AudioProcessorEditor> editor (effect.createEditor());
        // This processor is not top level, so opening its frame must leave the theme of the
        // surrounding window unchanged.
        EXPECT_NE (sheet->findColour (StyleSheet::seedColourId).getARGB(), 0xff808080u);
    }
}

TEST_F (EditorShell, MainEditorKeepsAColourPickedEarlier)
{
    TavrinProcessor p;
    p.makeTopLevel();
    auto settings = shared->getSettingsTree (p.getName());
    // Without a stored colour the next editor behaves as on a first start.
    settings.removeProperty ("UISeedColor", nullptr);
    {
        // First start: the house colour.
        std::unique_ptr<AudioProcessorEditor> editor (p.createEditor());
        auto house = Colour (0xFF00008B).withBrightness (0.25f);
        house = house.withSaturation (house.getSaturation() * 0.5f);
        EXPECT_EQ (sheet->findColour (StyleSheet::seedColourId).getARGB(), house.getARGB());
        auto* header = &dynamic_cast<AP_Editor&> (*editor).getLayout();
        EXPECT_TRUE (header->metronome.isVisible());
        sheet->setSeedColour (Colour (0xff6a2b5c)); // picked in "Change Colors"
    }
    {
        // Closing the first editor stored the picked colour. The second one has to find it and
        // must not fall back to the house colour.
        std::unique_ptr<AudioProcessorEditor> editor (p.createEditor());
        EXPECT_EQ (sheet->findColour (StyleSheet::seedColourId).getARGB(), 0xff6a2b5cu);
    }
    settings.removeProperty ("UISeedColor", nullptr);
}

TEST_F (EditorShell, WritesFrameArtefacts)
{
    const std::pair<const char*, Colour> themes[] = { { "dark", StyleSheet::getDefaultSeed() },
                                                      { "light", Colour (0.58f, 0.3f, 0.8f, 1.0f) } };
    for (auto& [themeName, seed] : themes)
    {
        sheet->setSeedColour (seed);
        for (int scale : { 1, 2 })
        {
            ShellProcessor p (750, 550);
            std::unique_ptr<AudioProcessorEditor> editor (p.createEditor());
            // The natural size again: 750 + 8 = 758 and 550 + 29 = 579.
            EXPECT_EQ (editor->getWidth(), 758);
            EXPECT_EQ (editor->getHeight(), 579);
            if (scale == 2)
            {
                // The width decides: 1512 is 2 x (750 + 6), and the height asked for is replaced
                // by 2 x 579 + 4 = 1162.
                editor->setSize (1512, 1000);
                EXPECT_EQ (editor->getHeight(), 1162);
            }
            const auto image = snapshot (*editor);
            EXPECT_FALSE (isBlank (image));
            const auto file = writeArtefact (image, String ("editor-frame-") + themeName + "-" + String (scale) + "x");
            EXPECT_TRUE (file.existsAsFile());
        }
    }
}

} // namespace editor_shell_test
