/*
 * Drives collapsible panels and the control containers built from an effects chain, mostly by
 * calling their mouse and key handlers directly. ChainWithControls supplies a known list of
 * controls, and click builds the mouse events. Animations and window closing finish on the message
 * loop, so those tests pump it with a time limit. Ownership matters throughout: a container may
 * delete itself on a key press, and a chain may go away before its panel.
 */
#include "UiTestKit.h"
#include "ui/widgets/CollapsingRowUI.h"
#include "ui/widgets/ControlsContainer.h"
#include "ui/widgets/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"

namespace control_panels_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    /** A chain that offers named controls. */
    class ChainWithControls : public EffectsHost
    {
    public:
        explicit ChainWithControls (int count)
        {
            for (int i = 0; i < count; ++i)
                names.add ("Control " + String (i));
        }

        StringArray getModuleNames() override { return names; }

        // Hands a new component to the caller, who has to own it, or null for an index outside the
        // list. Its name equals the list entry, which lets tests tell which control was made.
        Component* createModule (int index) override
        {
            if (! isPositiveAndBelow (index, names.size()))
                return nullptr;
            auto* c = new Component (names[index]);
            c->setSize (200, 100);
            return c;
        }

        StringArray names;
    };

    // Makes the event of a mouse release at up after a press at down. Unequal points mark it as
    // dragged; both times are the same, so it never looks like a long press.
    MouseEvent click (Component& c, Point<int> down, Point<int> up)
    {
        const auto now = Time::getCurrentTime();
        return MouseEvent (Desktop::getInstance().getMainMouseSource(), up.toFloat(), {}, MouseInputSource::defaultPressure,
                           MouseInputSource::defaultOrientation, MouseInputSource::defaultRotation, MouseInputSource::defaultTiltX,
                           MouseInputSource::defaultTiltY, &c, &c, now, down.toFloat(), now, 1, down != up);
    }

    const KeyPress deleteKey (KeyPress::deleteKey);

    /** Bounds of the pixels that differ between two images of one size. */
    Rectangle<int> differingArea (const Image& a, const Image& b)
    {
        // Differences up to 20 are ignored, which keeps faint edge pixels out of the area. The
        // result stays empty when nothing differs, and b must be at least as large as a.
        Rectangle<int> area;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 20)
                    area = area.isEmpty() ? Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
        return area;
    }

    class Panels : public ::testing::Test
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }
    };
}

TEST_F (Panels, ASmallPanelHidesItsCornerAndKeepsItsWidth)
{
    DynamicControl panel ("Echo");
    panel.setSize (300, 100);
    EXPECT_EQ (panel.expandedWidth, 300);
    EXPECT_TRUE (panel.resizeCorner.isVisible());
    panel.setSize (40, 100);
    EXPECT_FALSE (panel.resizeCorner.isVisible());
    // The collapsed width of 40 must not overwrite the remembered 300, or the panel could not
    // return to its former size.
    EXPECT_EQ (panel.expandedWidth, 300);
    // The hidden corner is still laid out: 40 - 12 = 28 and 100 - 12 = 88.
    EXPECT_EQ (panel.resizeCorner.getBounds(), Rectangle<int> (28, 88, 12, 12));
}

TEST_F (Panels, InACollapsingRowAStripClickCollapsesAndExpands)
{
    CollapsingRowUI row;
    row.setSize (800, 100);
    DynamicControl panel ("Echo");
    // The panel has to sit in the row before the clicks; the loose panel at the end shows that a
    // click does nothing otherwise.
    row.addAndMakeVisible (panel);
    panel.setSize (300, 100);

    panel.mouseUp (click (panel, { 150, 50 }, { 150, 50 }));
    EXPECT_FALSE (panel.animator.isAnimating()) << "a click right of the strip does nothing";

    const auto start = Time::getMillisecondCounter();
    panel.mouseUp (click (panel, { 10, 50 }, { 10, 50 }));
    // Waits for the width and for the end of the animation, since the next click should meet a
    // panel at rest.
    ASSERT_TRUE (pumpUntil ([&] { return panel.getWidth() == 20 && ! panel.animator.isAnimating(); }, 2000));
    // The counter is unsigned, so the difference holds even if it wraps between the two readings.
    EXPECT_LT (Time::getMillisecondCounter() - start, 500u);
    EXPECT_EQ (panel.expandedWidth, 300);

    panel.mouseUp (click (panel, { 10, 20 }, { 10, 20 }));
    ASSERT_TRUE (pumpUntil ([&] { return panel.getWidth() == 300 && ! panel.animator.isAnimating(); }, 2000));

    panel.mouseUp (click (panel, { 10, 20 }, { 25, 20 }));
    // Gives a collapse started by mistake time to change the width before it is checked.
    pumpFor (200);
    EXPECT_EQ (panel.getWidth(), 300) << "a 15 pixel drag is no click";

    DynamicControl loose ("Loose");
    loose.setSize (300, 100);
    loose.mouseUp (click (loose, { 10, 50 }, { 10, 50 }));
    EXPECT_FALSE (loose.animator.isAnimating()) << "outside a collapsing row";
}

TEST_F (Panels, ACollapsedStripWritesItsNameFlatOrRotated)
{
    const auto textArea = [] (int h) {
        // Two panels of one size differ only in their name, so the differing pixels are the
        // caption. The blank one is a single space because an empty name would write the fallback
        // caption checked at the end.
        DynamicControl named ("Echo Delay"), blank (" ");
        for (auto* p : { &named, &blank })
            p->setSize (20, h);
        return differingArea (snapshot (named), snapshot (blank));
    };
    const auto flat = textArea (20);
    EXPECT_GT (flat.getWidth(), flat.getHeight());
    // At 20 x 120 the caption should be taller than wide, and longer than the 20 pixels a flat one
    // could use.
    const auto rotated = textArea (120);
    EXPECT_GT (rotated.getHeight(), rotated.getWidth());
    EXPECT_GT (rotated.getHeight(), 20);

    DynamicControl unnamed ("");
    EXPECT_EQ (unnamed.getStripCaption(), "dynamic item");
}

TEST_F (Panels, ControlButtonsFillColumnsOfTheHeight)
{
    ChainWithControls chain (10);
    ControlsContainer panel (&chain);
    panel.setSize (120, 150);
    ASSERT_EQ (panel.controlButtons.size(), 10);
    // Rows start at 20 and step by 21. The sixth button ends at 146, within the height of 150,
    // while a seventh would end at 167 and so goes to the next column.
    const int expectedY[] = { 20, 41, 62, 83, 104, 125 };
    for (int i = 0; i < 10; ++i)
    {
        const auto b = panel.controlButtons[i]->getBounds();
        // Ten buttons make a column of six at x 20 and one of four at x 90.
        EXPECT_EQ (b.getX(), i < 6 ? 20 : 90) << i;
        EXPECT_EQ (b.getY(), expectedY[i % 6]) << i;
        EXPECT_EQ (b.getHeight(), 21) << i;
    }
    // The panel widens itself from 120 to make room for the second column.
    EXPECT_EQ (panel.getWidth(), 180);

    panel.setSize (180, 30);
    // Only 10 pixels remain below the top margin, less than one button, yet one row is kept, so
    // even the last button sits at y 20.
    EXPECT_EQ (panel.controlButtons[9]->getY(), 20) << "one row when the panel is low";
}

TEST_F (Panels, AContainerWithoutControlsKeepsItsSizeAndNamesAGoneChain)
{
    auto chain = std::make_unique<EffectsHost>();
    chain->setDisplayName ("Pad 1 FX");
    ControlsContainer panel (chain.get());
    EXPECT_EQ (panel.getBounds().getWidth(), 120);
    EXPECT_EQ (panel.getBounds().getHeight(), 150);
    EXPECT_TRUE (panel.controlButtons.isEmpty());
    EXPECT_EQ (panel.getChainCaption(), "Pad 1 FX");
    // A name the chain does not offer leaves the panel without a control.
    panel.showControl ("Anything");
    EXPECT_EQ (panel.getControlComponent(), nullptr);

    // The chain dies before the panel, which then has to notice this instead of reading a
    // destroyed object.
    chain.reset();
    EXPECT_EQ (panel.getChainCaption(), "none");
    DynamicControl own ("Own");
    // A panel that never had a chain gives an empty caption, unlike "none" for one whose chain is
    // gone.
    EXPECT_EQ (own.getChainCaption(), "");
}

TEST_F (Panels, ShowControlMatchesNamesExactlyAndDeleteStepsBack)
{
    ChainWithControls chain (3);
    Component parent;
    // Created with new and not owned by the test, because the second delete key makes the
    // container delete itself.
    auto* panel = new ControlsContainer (&chain);
    parent.addAndMakeVisible (panel);
    // Turns null when the container is destroyed, the only way to ask about it afterwards.
    Component::SafePointer<ControlsContainer> safe (panel);

    panel->showControl ("control 1");
    EXPECT_EQ (panel->getControlComponent(), nullptr) << "only the case differs";
    panel->showControl ("Control 1");
    ASSERT_NE (panel->getControlComponent(), nullptr);
    EXPECT_EQ (panel->getName(), "Control 1");
    // The control is 200 wide and the container adds 25.
    EXPECT_EQ (panel->getWidth(), 225);

    // Delete goes back one step at a time: the first press removes the shown control and restores
    // the name "Control", the second removes the container.
    EXPECT_TRUE (panel->keyPressed (deleteKey, panel));
    EXPECT_EQ (panel->getControlComponent(), nullptr);
    EXPECT_EQ (panel->getName(), "Control");
    // The container is gone after this call, so panel must not be used again.
    panel->keyPressed (deleteKey, panel);
    EXPECT_EQ (safe.getComponent(), nullptr);
    EXPECT_EQ (parent.getNumChildComponents(), 0);
}

TEST_F (Panels, DeleteKeepsAContainerOfACollapsingRow)
{
    ChainWithControls chain (3);
    CollapsingRowUI row;
    // Lives on the stack, so the key must not delete it. Declared after the row, it is destroyed
    // first and leaves the row before the row goes.
    ControlsContainer panel (&chain);
    row.addAndMakeVisible (panel);
    EXPECT_TRUE (panel.keyPressed (deleteKey, &panel));
    EXPECT_EQ (panel.getParentComponent(), &row);
    // Delete together with shift is not taken, so the key stays free for other handlers.
    EXPECT_FALSE (panel.keyPressed (KeyPress (KeyPress::deleteKey, ModifierKeys::shiftModifier, 0), &panel));
}

TEST_F (Panels, DeleteInAControlWindowClosesItCleanly)
{
    ChainWithControls chain (3);
    // Compared with the count before, as windows opened elsewhere may still be there.
    const auto before = SettingsWindow::getNumOpen();
    auto* panel = new ControlsContainer (&chain);
    auto* window = new SettingsWindow ("Control", panel, 1.0f);
    Component::SafePointer<SettingsWindow> safeWindow (window);
    window->addToDesktop (0);
    panel->keyPressed (deleteKey, panel);
    // The window may close after keyPressed has returned, so its disappearance is awaited on the
    // message loop.
    ASSERT_TRUE (pumpUntil ([&] { return safeWindow == nullptr; }, 2000));
    EXPECT_EQ (SettingsWindow::getNumOpen(), before);
}

TEST_F (Panels, ArtefactsOfPanelsInBothThemes)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    ChainWithControls chain (10);
    chain.setDisplayName ("Pad 1 FX");
    for (auto [name, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        // Set before the panels are created, so they are built and painted under the new theme.
        sheet->setSeedColour (seed);
        CollapsingRowUI row;
        row.setSize (700, 150);
        DynamicControl expanded ("Echo"), collapsed ("Reverb");
        ControlsContainer controls (&chain);
        expanded.setSize (300, 150);
        collapsed.setSize (20, 150);
        row.addAndMakeVisible (expanded);
        row.addAndMakeVisible (collapsed);
        row.addAndMakeVisible (controls);
        controls.setSize (120, 150);
        const auto image = snapshot (row);
        writeArtefact (image, String ("control_panels_") + name);
        EXPECT_FALSE (isBlank (image));
    }
    // The sheet is the application-wide default, so the light theme would otherwise carry over
    // into later tests.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}
TEST_F (Panels, TheChainRestoresWidthsAndShownControls)
{
    ChainWithControls chain (3);
    DynamicControl plain ("Plain");
    ControlsContainer controls (&chain);
    chain.uiState.setProperty ("width0", 250, nullptr);
    chain.uiState.setProperty ("controlName1", "Control 2", nullptr);
    // The number at the end of each property is the position in this list: width0 applies to
    // plain, and controlName1 to controls.
    chain.applyControlWidths ({ &plain, &controls });
    EXPECT_EQ (plain.getWidth(), 250);
    ASSERT_NE (controls.getControlComponent(), nullptr);
    EXPECT_EQ (controls.getControlComponent()->getName(), "Control 2");
}

} // namespace control_panels_test
