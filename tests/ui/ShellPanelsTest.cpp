/*
 * Drives the floating colour changer, the status overlay and the audio settings widgets, mostly by
 * calling timerCallback() by hand so that no test waits for a real timer. The ShellPanels tests
 * share the StyleSheet installed as the default look and feel. A seed colour moved through a
 * ColorShifter lands in that shared sheet, so the fixture saves the seed before each test and
 * restores it afterwards. The overlay tests steer NotificationScreen through plain fields of a
 * FlaggedProcessor and read back its text, visibility and pixels. The last test stands outside the
 * fixture, because it reads the pixels of the real display.
 */
#include "UiTestKit.h"
#include "XPointerKit.h"
#include "support/TestProcessors.h"
#include "ui/widgets/ColorShifter.h"
#include "ui/widgets/NotificationScreen.h"
#include "ui/widgets/OB_AudioDevSelector.h"
#include "ui/widgets/StyleSheet.h"

namespace shell_panels_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    /** A processor whose load and save states the test sets. */
    class FlaggedProcessor : public test::PassThroughProcessor
    {
    public:
        bool isLoadingOrBusy() override { return loading; }
        bool isSaving() override { return saving; }
        bool loading = false, saving = false;
    };

    class ShellPanels : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
            // A fatal failure here ends SetUp and skips the test body, but TearDown still runs.
            // That is why TearDown checks sheet for null before it restores a seed that was never
            // saved.
            ASSERT_NE (sheet, nullptr);
            savedSeed = sheet->findColour (StyleSheet::seedColourId);
        }
        void TearDown() override
        {
            if (sheet != nullptr)
                sheet->setSeedColour (savedSeed);
        }

        StyleSheet* sheet = nullptr;
        Colour savedSeed;
    };
}

TEST_F (ShellPanels, ColourChangerStartsFromTheSeedAndChangesNothingUntilMoved)
{
    const auto before = sheet->findColour (StyleSheet::seedColourId);
    // The panel deletes itself at a tick, so the test holds it through a SafePointer, which turns
    // null when that happens.
    Component::SafePointer<ColorShifter> shifter = new ColorShifter (Colour (0.3f, 0.8f, 0.4f, 1.0f));
    EXPECT_NEAR (shifter->hueSlider.getValue(), 0.3, 0.01);
    // The seed asks for a saturation of 0.8 but the slider must read 0.66, and the tight tolerance
    // pins that value. Hue and brightness only lose the 8-bit rounding of Colour, which 0.01
    // covers.
    EXPECT_NEAR (shifter->saturationSlider.getValue(), 0.66, 1e-6);
    EXPECT_NEAR (shifter->brightnessSlider.getValue(), 0.4, 0.01);

    shifter->setSize (150, 150);
    // In a panel 150 wide, a margin of 10 on each side leaves 130 for the slider.
    EXPECT_EQ (shifter->hueSlider.getBounds(), Rectangle<int> (10, 27, 130, 15));
    EXPECT_EQ (shifter->saturationSlider.getY(), 74);
    EXPECT_EQ (shifter->brightnessSlider.getY(), 122);

    // Escape closes it at the next tick, and the theme is as it was.
    shifter->timerCallback();
    // A tick without Escape must leave the panel open, so the later closing can only come from the
    // key.
    ASSERT_NE (shifter.getComponent(), nullptr);
    EXPECT_TRUE (shifter->keyPressed (KeyPress (KeyPress::escapeKey)));
    shifter->timerCallback();
    EXPECT_EQ (shifter.getComponent(), nullptr);
    EXPECT_EQ (sheet->findColour (StyleSheet::seedColourId), before);
}

// When the window gets the system's focus back after the menu, JUCE gives the focus back to
// the menu's button, and a display may leave no component focused at all: the panel stays
// through both and through presses on its sliders, and goes after a press outside it.
TEST_F (ShellPanels, ColourChangerStaysThroughFocusChangesAndPressesOnItAndGoesAfterAPressOutside)
{
    Component window;
    window.setBounds (100, 100, 300, 200);
    window.addToDesktop (0);
    window.setVisible (true);
    TextEditor outside;
    window.addAndMakeVisible (outside);
    // Lies at y 160 to 190, below the panel's 0 to 150, so a click on one can never land on the
    // other.
    outside.setBounds (0, 160, 100, 30);
    auto* shifter = new ColorShifter (Colour (0.6f, 0.4f, 0.4f, 1.0f));
    Component::SafePointer<ColorShifter> safe (shifter);
    window.addAndMakeVisible (shifter);
    shifter->setBounds (75, 0, 150, 150);

    // Starts with nothing focused, so focus left over from elsewhere can't decide the outcome.
    if (auto* focused = Component::getCurrentlyFocusedComponent())
        focused->giveAwayKeyboardFocus();
    // Each pass ticks after a press on the slider, after focus goes to another control and after
    // focus goes nowhere. A tick is what closes the panel, so checking without one would prove
    // nothing.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (clickOnScreen (shifter->brightnessSlider, { 40 + 20 * i, 7 }));
        shifter->timerCallback();
        ASSERT_NE (safe.getComponent(), nullptr) << "press " << i << " on its slider";
        outside.grabKeyboardFocus();
        shifter->timerCallback();
        ASSERT_NE (safe.getComponent(), nullptr) << "focus given to another control after press " << i;
        if (auto* focused = Component::getCurrentlyFocusedComponent())
            focused->giveAwayKeyboardFocus();
        shifter->timerCallback();
        ASSERT_NE (safe.getComponent(), nullptr) << "no focused component after press " << i;
    }
    // The seed's brightness was 0.4. The last press, at x 80 on a slider 130 wide, lies right of
    // its middle, so a value above 0.5 shows that the clicks arrived.
    EXPECT_GT (shifter->brightnessSlider.getValue(), 0.5) << "the presses reached the slider";

    ASSERT_TRUE (clickOnScreen (outside, { 10, 10 }));
    ASSERT_NE (safe.getComponent(), nullptr) << "closed at the timer's tick, not inside the press";
    shifter->timerCallback();
    EXPECT_EQ (safe.getComponent(), nullptr);
    // Does nothing when the panel has closed, as deleting null is harmless. It frees the panel if
    // the expectation above failed, since a parent Component doesn't delete its children.
    delete safe.getComponent();
}

TEST_F (ShellPanels, ColourChangerAppliesTheSeedToTheWholeTheme)
{
    Component window;
    window.setSize (300, 200);
    auto* shifter = new ColorShifter (Colour (0.6f, 0.4f, 0.4f, 1.0f));
    Component::SafePointer<ColorShifter> safe (shifter);
    window.addAndMakeVisible (shifter);
    shifter->setBounds (75, 0, 150, 150);

    // The synchronous notification runs the listeners inside setValue(), so the sheet can be read
    // on the next line.
    shifter->brightnessSlider.setValue (0.4, sendNotificationSync);
    EXPECT_LT (sheet->findColour (StyleSheet::backgroundColourId).getBrightness(), 0.5f);
    // Going from 0.4 to 0.6 takes the seed across the middle, and the background must cross 0.5
    // with it, from dark to bright.
    shifter->brightnessSlider.setValue (0.6, sendNotificationSync);
    EXPECT_NEAR (sheet->findColour (StyleSheet::seedColourId).getBrightness(), 0.6f, 0.01f);
    EXPECT_GT (sheet->findColour (StyleSheet::backgroundColourId).getBrightness(), 0.5f);

    // The lowest seed it can make.
    shifter->saturationSlider.setValue (0.0, sendNotificationSync);
    shifter->brightnessSlider.setValue (0.0, sendNotificationSync);
    // Zero is pulled up to each slider's minimum, 0.1 and 0.05, so the seed never turns fully grey
    // or black.
    EXPECT_DOUBLE_EQ (shifter->saturationSlider.getValue(), 0.1);
    EXPECT_DOUBLE_EQ (shifter->brightnessSlider.getValue(), 0.05);
    EXPECT_NEAR (sheet->findColour (StyleSheet::seedColourId).getBrightness(), 0.05f, 0.01f);

    // The hue strip under the hue slider.
    const auto image = snapshot (*shifter);
    EXPECT_TRUE (isBlank (image) == false);
    // The slider starts at x 10, so x 12 is close to the strip's left end, where the hue is still
    // red.
    EXPECT_GT (image.getPixelAt (12, shifter->hueSlider.getBottom() + 1).getRed(), 200);

    // The panel is still open here and window doesn't own it. Deleting it also takes it out of
    // window.
    delete safe.getComponent();
}

TEST_F (ShellPanels, NotificationScreenFollowsTheProcessor)
{
    FlaggedProcessor p;
    Component header;
    header.setSize (400, 300);
    NotificationScreen screen (&p);
    header.addChildComponent (screen);
    // Nothing gives the screen a size, so resized() itself must take over the header's 400 by 300.
    screen.resized();
    EXPECT_EQ (screen.getBounds(), Rectangle<int> (0, 0, 400, 300));
    // Both start as true, so the check passes only if the call writes false to each: clicks go
    // through to the header, even while the screen covers it.
    bool self = true, children = true;
    screen.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);

    screen.timerCallback();
    EXPECT_FALSE (screen.isVisible());

    // Loading: shown, covering the header, with no text.
    p.loading = true;
    screen.timerCallback();
    EXPECT_TRUE (screen.isVisible());
    EXPECT_EQ (screen.getStatusText(), "");
    EXPECT_TRUE (isBlank (snapshot (screen)));
    // Cleared before saving is set, so that each state is tested on its own.
    p.loading = false;

    // Saving is shown as such.
    p.saving = true;
    screen.timerCallback();
    EXPECT_TRUE (screen.isVisible());
    EXPECT_TRUE (screen.getStatusText().contains (" Saving "));
    EXPECT_FALSE (isBlank (snapshot (screen)));
    p.saving = false;

    screen.timerCallback();
    EXPECT_FALSE (screen.isVisible());
}

TEST_F (ShellPanels, NotificationDotsCycleOnePerTick)
{
    FlaggedProcessor p;
    Component header;
    header.setSize (400, 300);
    NotificationScreen screen (&p);
    header.addChildComponent (screen);
    p.statusMessage = "Hello";

    StringArray texts;
    for (int i = 0; i < 5; ++i)
    {
        // Reads the text before the tick, so the first entry is the untouched start with one dot.
        // Four ticks later the fifth entry is back at one dot, after two, three and four.
        texts.add (screen.getStatusText());
        screen.timerCallback();
    }
    EXPECT_EQ (texts, StringArray ({ ". Hello .", ".. Hello ..", "... Hello ...", ".... Hello ....", ". Hello ." }));
    // The screen was added hidden, so the ticks must have shown it because of the message.
    EXPECT_TRUE (screen.isVisible());

    // The message "Hello" is still set, yet the text must now name the upload.
    p.uploading = true;
    EXPECT_TRUE (screen.getStatusText().contains (" Uploading "));
}

TEST_F (ShellPanels, ProgressBarFillsItsShareOfTheBox)
{
    // The fill grows in step with the percentage: 100 gives 172 in a 400 by 300 screen, and 50
    // gives half of that, 86.
    EXPECT_FLOAT_EQ (NotificationScreen::getProgressFill (50.0f, 400, 300).getWidth(), 86.0f);
    EXPECT_FLOAT_EQ (NotificationScreen::getProgressFill (100.0f, 400, 300).getWidth(), 172.0f);

    FlaggedProcessor p;
    Component header;
    header.setSize (400, 300);
    NotificationScreen screen (&p);
    header.addChildComponent (screen);
    screen.resized();
    p.statusMessage = "Working";
    p.progress = 50.0f;
    const auto image = snapshot (screen);
    const auto inside = NotificationScreen::getProgressFill (50.0f, 400, 300).toNearestInt();
    const auto bar = image.getPixelAt (inside.getCentreX(), inside.getCentreY());
    // At 50 percent the unfilled part is 86 wide, so 20 pixels past the fill is still on the bar.
    const auto past = image.getPixelAt (inside.getRight() + 20, inside.getCentreY());
    EXPECT_GT (channelDistance (bar, past), 20);
}

TEST_F (ShellPanels, AudioSelectorColoursGoTwoLevelsDeep)
{
    AudioDeviceManager manager;
    OB_AudioDevSelector selector (manager);
    Component group, member, deeper;
    group.addChildComponent (member);
    member.addChildComponent (deeper);
    selector.addChildComponent (group);

    selector.setColour (Label::textColourId, Colour (0xff112233));
    EXPECT_EQ (group.findColour (Label::textColourId), Colour (0xff112233));
    // The thumb colour was not set by the test, so this green has to come from the selector.
    EXPECT_EQ (member.findColour (Slider::thumbColourId), Colour (0xff008000));
    EXPECT_TRUE (member.isColourSpecified (Label::textColourId));
    // isColourSpecified() looks only at colours set on the component itself, whereas findColour()
    // would fall back to the look and feel and hide the difference.
    EXPECT_FALSE (deeper.isColourSpecified (Label::textColourId));
    EXPECT_FALSE (deeper.isColourSpecified (Slider::thumbColourId));
    selector.removeChildComponent (&group);
}

TEST_F (ShellPanels, AudioSettingsPageKeepsAMargin)
{
    AudioDeviceManager manager;
    AudioSettingsLayout page (manager);
    page.addAndMakeVisible (page.getSelector());
    page.setSize (400, 500);
    // The selector sets its own height from its rows.
    EXPECT_EQ (page.getSelector().getBounds().withHeight (0), Rectangle<int> (10, 10, 380, 0));
    EXPECT_EQ (page.getSelector().findColour (Label::backgroundColourId), Colour (0x00000000));
}

// What a closed, hidden or moved window covered is what the display shows again at once:
// the area comes back from the display itself, before the window below it repaints.
TEST (ShellPanelsPointer, aClosedHiddenOrMovedWindowLeavesNoPictureBehindOnTheDisplay)
{
    XPointer display;
    if (! display.isReady())
        GTEST_SKIP() << "no X test extension on this display";
    // One flat colour per window, so a single pixel tells which window the display shows.
    struct Fill : Component
    {
        explicit Fill (Colour c) : colour (c) {}
        void paint (Graphics& g) override { g.fillAll (colour); }
        Colour colour;
    };
    Fill below (Colours::green), above (Colours::red);
    below.setBounds (300, 300, 300, 200);
    below.addToDesktop (0);
    below.setVisible (true);
    // Inside both windows: above covers 350 to 450 each way and below reaches from 300 to 600 and
    // 500.
    const Point<int> probe (400, 400);
    const char* ways[] = { "closed", "hidden", "moved" };
    for (int way = 0; way < 3; ++way)
    {
        SCOPED_TRACE (ways[way]);
        above.setBounds (350, 350, 100, 100);
        above.addToDesktop (ComponentPeer::windowIsTemporary);
        above.setVisible (true);
        // Waits until above really is on the display. Otherwise the green of below, from before it
        // appeared, could pass for the area coming back.
        ASSERT_TRUE (test::pumpUntil ([&] { return display.pixelOnScreen (probe) == Colours::red; }, 5000));
        if (way == 0)
            above.removeFromDesktop();
        else if (way == 1)
            above.setVisible (false);
        else
            above.setTopLeftPosition (700, 600);
        EXPECT_TRUE (test::pumpUntil ([&] { return display.pixelOnScreen (probe) == Colours::green; }, 5000))
            << "the display shows " << display.pixelOnScreen (probe).toDisplayString (false);
        // Ends the hidden and moved cases, so each pass opens a new window. After the closed case
        // it has nothing left to do.
        above.removeFromDesktop();
    }
    below.removeFromDesktop();
}

} // namespace shell_panels_test
