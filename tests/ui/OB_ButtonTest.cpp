#include "UiTestKit.h"
#include "XPointerKit.h"
#include "ui/widgets/XEventWake.h"
#include <thread>
#include "support/ParamTestHost.h"
#include "ui/widgets/OB_Button.h"
#include "ui/widgets/OB_Slider.h"
#include "ui/widgets/OB_ComboBox.h"
#include "ui/widgets/StyleSheet.h"
#include "core/TavrinProcessor.h"
#include "engine/SamplePlayer.h"
#include "support/TestEnvironment.h"
#include "support/HostTransport.h"

namespace ob_button_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class ParameterButton : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            previousSink = MidiLearner::noticeSink();
            MidiLearner::noticeSink() = [this] (const String& text) { notices.add (text); };
            param = host.registerParam (new MidiParam ("Switch", NormalisableRange<float> (0.0f, 1.0f)));
            param->buttonMode = 1;
            param->getValueObject()->colour = 0xff40a0ff;
        }

        void TearDown() override
        {
            PopupMenu::dismissAllActiveMenus();
            ModifierKeys::currentModifiers = ModifierKeys();
            MidiLearner::noticeSink() = previousSink;
        }

        float value() const { return param->getValueObject()->getValue(); }

        void click (OB_Button& b, ModifierKeys mods = ModifierKeys::leftButtonModifier)
        {
            ModifierKeys::currentModifiers = mods;
            sendMouseDown (b, { 5, 5 }, mods);
            ModifierKeys::currentModifiers = ModifierKeys();
            sendMouseUp (b, { 5, 5 }, mods);
        }

        test::ParamTestHost host;
        MidiParam* param = nullptr;
        StringArray notices;
        std::function<void (const String&)> previousSink;
    };

    int countItems (const PopupMenu& menu, Array<int>* ids = nullptr)
    {
        int n = 0;
        for (PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID != 0)
            {
                ++n;
                if (ids != nullptr)
                    ids->add (it.getItem().itemID);
            }
        return n;
    }
}

TEST_F (ParameterButton, ToggleTreatsAnyNonZeroValueAsOn)
{
    OB_Button b (param);
    b.setSize (30, 20);
    param->getValueObject()->setValue (0.5f, true);

    int clicks = 0;
    b.onClick = [&] { ++clicks; };
    click (b);
    EXPECT_FLOAT_EQ (value(), 0.0f);
    click (b);
    EXPECT_FLOAT_EQ (value(), 1.0f);
    EXPECT_EQ (clicks, 2);
}

TEST_F (ParameterButton, MomentaryIsOnWhileHeldInOneHostGesture)
{
    param->buttonMode = 2;
    OB_Button b (param);
    b.setSize (30, 20);
    host.takeEvents();

    ModifierKeys::currentModifiers = ModifierKeys::leftButtonModifier;
    sendMouseDown (b, { 5, 5 });
    EXPECT_FLOAT_EQ (value(), 1.0f);
    ModifierKeys::currentModifiers = ModifierKeys();
    sendMouseUp (b, { 5, 5 });
    EXPECT_FLOAT_EQ (value(), 0.0f);

    ASSERT_TRUE (pumpUntil ([&] { return host.count (test::ParamTestHost::Event::gestureEnd) >= 1; }, 2000));
    pumpFor (150);
    EXPECT_EQ (host.count (test::ParamTestHost::Event::gestureBegin), 1);
    EXPECT_EQ (host.count (test::ParamTestHost::Event::gestureEnd), 1);
}

TEST_F (ParameterButton, MomentaryAlreadyOnGoesOffAndStaysOffWithItsGestureEnded)
{
    param->buttonMode = 2;
    param->getValueObject()->setValue (1.0f, true);
    OB_Button b (param);
    b.setSize (30, 20);
    host.takeEvents();

    click (b);
    EXPECT_FLOAT_EQ (value(), 0.0f);
    ASSERT_TRUE (pumpUntil ([&] { return host.count (test::ParamTestHost::Event::gestureEnd) >= 1; }, 2000));
    EXPECT_FALSE (param->isInGesture());
    EXPECT_FLOAT_EQ (value(), 0.0f);
}

TEST_F (ParameterButton, RightClickOpensTheMidiMenuOnceAndKeepsTheValue)
{
    param->addMapping (MidiLearner::entryFromMessage (MidiMessage::controllerEvent (1, 7, 64), {}));
    OB_Button b (param);
    b.setBounds (100, 100, 40, 20);
    b.addToDesktop (0);
    b.setVisible (true);
    param->getValueObject()->setValue (1.0f, true);

    const int before = Desktop::getInstance().getNumComponents();
    const auto right = ModifierKeys (ModifierKeys::rightButtonModifier);
    ModifierKeys::currentModifiers = right;
    sendMouseDown (b, { 5, 5 }, right);
    ModifierKeys::currentModifiers = ModifierKeys();
    sendMouseUp (b, { 5, 5 }, right);
    EXPECT_EQ (Desktop::getInstance().getNumComponents(), before + 1);
    EXPECT_FLOAT_EQ (value(), 1.0f);
    EXPECT_TRUE (PopupMenu::dismissAllActiveMenus());

    Array<int> ids;
    EXPECT_EQ (countItems (param->getMidiMenu(), &ids), 3);
    EXPECT_EQ (ids[0], MidiLearner::learnMenuId);
    EXPECT_EQ (ids[1], MidiLearner::clearMenuId);
    EXPECT_EQ (ids[2], MidiLearner::firstMappingMenuId);
}

TEST_F (ParameterButton, LeftClickWhileArmedOnlyReArms)
{
    OB_Button b (param);
    b.setSize (30, 20);
    param->startLearning();
    notices.clear();

    click (b);
    EXPECT_FLOAT_EQ (value(), 0.0f);
    EXPECT_TRUE (param->isLearning());
    EXPECT_TRUE (notices.contains (" Waiting for Midi "));
}

TEST_F (ParameterButton, PressMakesTheParameterTheLastTouchedOne)
{
    SharedResourcePointer<MySharedData> shared;
    shared->lastTouchedParam = nullptr;
    OB_Button b (param);
    b.setSize (30, 20);
    click (b);
    EXPECT_EQ (shared->lastTouchedParam.get(), param);
}

TEST_F (ParameterButton, ConnectedEdgesSetTheSquareProperty)
{
    OB_Button b (param);
    EXPECT_EQ (b.getConnectedEdges(), 12);
    b.setConnectedEdges (0);
    EXPECT_FALSE ((bool) b.getProperties()["square"]);
    b.setConnectedEdges (12);
    EXPECT_TRUE ((bool) b.getProperties()["square"]);
}

TEST_F (ParameterButton, TooSmallButtonsDrawNothingAndNamesFitTheirHeight)
{
    OB_Button tiny (param);
    tiny.setSize (9, 40);
    EXPECT_TRUE (isBlank (snapshot (tiny)));

    EXPECT_FLOAT_EQ (OB_Button::getNameFontHeight (20), 14.0f);
    EXPECT_FLOAT_EQ (OB_Button::getNameFontHeight (16), 10.0f);

    // Without an icon the name is drawn: the face alone leaves the centre nearly empty.
    OB_Button named (param);
    named.setSize (80, 20);
    const auto withName = snapshot (named);
    EXPECT_GT (countPixels (withName, { 10, 4, 60, 12 }, [] (Colour c) { return c.getAlpha() > 200; }), 10);
}

TEST_F (ParameterButton, AButtonKeepsItsIconLookOnlyUntilValueColourIconOrThemeChange)
{
    auto& vo = *param->getValueObject();
    Path off, onIcon;
    off.addEllipse (0, 0, 10, 10);
    onIcon.addTriangle (0, 10, 5, 0, 10, 10);
    OB_Button button (param);
    button.setSize (30, 24);
    // A button made for the present state from the start draws what the kept one must; the
    // change message brings the kept button's face colours up to date.
    const auto sameAsFresh = [&] {
        param->sendSynchronousChangeMessage();
        OB_Button fresh (param);
        fresh.setSize (30, 24);
        return countDifferences (snapshot (button), snapshot (fresh)) == 0;
    };
    const auto paintedTwiceAlike = [&] { return countDifferences (snapshot (button), snapshot (button)) == 0; };

    EXPECT_TRUE (sameAsFresh()) << "a name, no icon";
    vo.setIconPath (0, off);
    EXPECT_TRUE (sameAsFresh()) << "an icon";
    vo.setIconPath (1, onIcon);
    param->applyValue (1.0f, false);
    EXPECT_TRUE (sameAsFresh()) << "on, with its own icon";
    EXPECT_TRUE (paintedTwiceAlike());
    vo.setColour (0xffe02040, false);
    EXPECT_TRUE (sameAsFresh()) << "a new colour";
    param->highlightWhenOff = true;
    param->applyValue (0.0f, false);
    EXPECT_TRUE (sameAsFresh()) << "off and highlighted";
    vo.setIconPath (1, {});
    param->applyValue (1.0f, false);
    EXPECT_TRUE (sameAsFresh()) << "on without an icon of its own";

    if (auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()))
    {
        const auto seed = sheet->findColour (StyleSheet::seedColourId);
        sheet->setSeedColour (Colour (0xffe0e0d0));
        EXPECT_TRUE (sameAsFresh()) << "a light theme";
        sheet->setSeedColour (seed);
    }
    EXPECT_TRUE (sameAsFresh()) << "the dark theme again";
}

// Button faces, rims and icon parts are blended from pictures kept where they are shown: a
// row of icon, name, square and plain text buttons, on and off, enabled and not, painted at
// several offsets onto translucent and opaque noise shows the pixels of drawing them directly.
TEST_F (ParameterButton, KeptFacesAndIconsShowThePixelsOfDrawingThemDirectly)
{
    auto* icons = host.registerParam (new MidiParam ("Icon", NormalisableRange<float> (0.0f, 1.0f)));
    icons->buttonMode = 1;
    icons->getValueObject()->colour = 0xffe07020;
    Path off, onIcon;
    off.addEllipse (0, 0, 10, 10);
    onIcon.addTriangle (0, 10, 5, 0, 10, 10);
    icons->getValueObject()->setIconPath (0, off);
    icons->getValueObject()->setIconPath (1, onIcon);

    Component row;
    OB_Button named (param), icon (icons), square (param);
    square.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    TextButton text ("Text");
    text.setLookAndFeel (&LookAndFeel::getDefaultLookAndFeel());
    int x = 2;
    for (auto* c : std::initializer_list<Component*> { &named, &icon, &square, &text })
    {
        c->setBounds (x, 3, 37, 24);
        row.addAndMakeVisible (c);
        x += 41;
    }
    row.setSize (x, 30);

    const Point<int> offsets[] = { { 0, 0 }, { 23, 9 }, { 702, 455 } };
    for (int look = 0; look < 3; ++look)
    {
        param->applyValue (look == 1 ? 1.0f : 0.0f, false);
        icons->applyValue (look == 1 ? 1.0f : 0.0f, false);
        text.setToggleState (look == 1, dontSendNotification);
        for (auto* c : std::initializer_list<Component*> { &named, &icon, &square, &text })
            c->setEnabled (look != 2);
        for (auto format : { Image::ARGB, Image::RGB })
            for (auto at : offsets)
            {
                const auto shown = paintDirectAndKept (row, format, at, at.x + look);
                EXPECT_EQ (countDifferences (shown[0], shown[1]), 0)
                    << "look " << look << (format == Image::ARGB ? " ARGB " : " RGB ") << at.toString();
            }
    }
    text.setLookAndFeel (nullptr);
}

TEST_F (ParameterButton, GlowShowsLearningMappingsAndModulation)
{
    OB_Button b (param);
    EXPECT_FLOAT_EQ (b.getGlowRadius(), 0.0f);
    EXPECT_EQ (b.getComponentEffect(), nullptr);

    param->startLearning();
    b.changeListenerCallback (param);
    EXPECT_FLOAT_EQ (b.getGlowRadius(), 3.0f);
    EXPECT_EQ (b.getGlowColour(), Colour (0xff008000));
    EXPECT_NE (b.getComponentEffect(), nullptr);

    param->addMapping (MidiLearner::entryFromMessage (MidiMessage::controllerEvent (1, 7, 64), {}));
    param->startLearning();
    b.changeListenerCallback (param);
    EXPECT_EQ (b.getGlowColour(), Colour (0xffffa500));

    param->clearMappings();
    param->getValueObject()->setModScalar (0, 0.5f);
    b.changeListenerCallback (param);
    EXPECT_EQ (b.getGlowColour(), b.findColour (StyleSheet::outlineColourId).interpolatedWith (Colour (0xff0000ff), 0.5f));

    param->getValueObject()->setModScalar (0, 0.0f);
    b.changeListenerCallback (param);
    EXPECT_FLOAT_EQ (b.getGlowRadius(), 0.0f);
    EXPECT_EQ (b.getComponentEffect(), nullptr);
}

TEST_F (ParameterButton, ADeadParameterLeavesThePrivateButtonParameter)
{
    auto* p = new MidiParam ("Gone", NormalisableRange<float> (0.0f, 1.0f));
    OB_Button b (p);
    b.setSize (30, 20);
    delete p;
    click (b); // no crash, nothing to change
    EXPECT_TRUE (isBlank (snapshot (b)));
    auto* own = b.getMidiParam();
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (own->getParamName(), "button");
    EXPECT_EQ (b.getMidiParam(), own);
}

TEST_F (ParameterButton, AParameterThatDiesWithAChangeStillOnItsWayIsNotTouchedAgain)
{
    auto* p = new MidiParam ("Gone", NormalisableRange<float> (0.0f, 1.0f));
    {
        OB_Button b (p);
        b.setSize (30, 20);
        // A change from another thread reaches the button later, on the message thread.
        std::thread ([p] { p->setValueNotifyingHost (1.0f); }).join();
        delete p;
        pumpFor (50);
    }
    pumpFor (20);
}

namespace
{
    /** The main processor with buttons on screen for its commands, as its editor shows them. */
    struct TapRig
    {
        TapRig()
        {
            ensureStyleSheet();
            main.makeTopLevel();
            EXPECT_TRUE (test::pumpUntil ([this] { return ! main.isLoadingOrBusy(); }));
            window.setBounds (100, 100, 400, 60);
            int x = 0;
            for (int index : { (int) TavrinProcessor::addNewLoop, nextLoop, previousLoop, (int) TavrinProcessor::stopCurrentLoop })
            {
                auto* b = buttons.add (new OB_Button (main.getParam (index)));
                b->setBounds (x, 10, 80, 40);
                window.addAndMakeVisible (b);
                x += 90;
            }
            window.addToDesktop (0);
            window.setVisible (true);
        }
        ~TapRig() { window.removeFromDesktop(); }

        /** A press and its release delivered in one message-loop turn, as a touch-pad tap. */
        void tap (int button)
        {
            ASSERT_TRUE (clickOnScreen (*buttons[button], { 40, 20 }));
            ASSERT_TRUE (test::deliverPending());
        }

        static constexpr int nextLoop = 17, previousLoop = 18;
        test::ScopedDataRoots roots;
        TavrinProcessor main;
        /** Painted, so a test can see on the display when the window is there. */
        struct Backdrop : juce::Component
        {
            void paint (Graphics& g) override { g.fillAll (colour); }
            const Colour colour { 0xff203040 };
        } window;
        OwnedArray<OB_Button> buttons;
    };
}

TEST (ParameterButtonTap, aPressAndReleaseInOneMessageLoopTurnRunsTheCommandOnce)
{
    TapRig rig;
    ASSERT_EQ (rig.main.getParam (TapRig::nextLoop)->getName (100), "Next Loop");
    ASSERT_EQ (rig.main.getNumPads(), 1);
    for (int i = 0; i < 3; ++i)
    {
        rig.tap (0);
        EXPECT_EQ (rig.main.getNumPads(), 2 + i) << "\"Add\" tap " << i;
    }
    EXPECT_EQ (rig.main.getFocusedPadIndex(), 3);
    struct Step { int button; int focus; };
    for (auto s : { Step { 2, 2 }, Step { 2, 1 }, Step { 1, 2 }, Step { 1, 3 } })
    {
        rig.tap (s.button);
        EXPECT_EQ (rig.main.getFocusedPadIndex(), s.focus) << (s.button == 1 ? "Next" : "Previous");
    }
    for (auto* b : rig.buttons)
        EXPECT_EQ (b->getMidiParam()->getValue(), 0.0f) << "every momentary button is released";
}

TEST (ParameterButtonTap, aTappedStopStopsThePlayingPad)
{
    TapRig rig;
    test::HostTransport transport;
    rig.main.setPlayHead (&transport);
    rig.main.prepareToPlay (48000.0, 512);
    auto* pad = rig.main.getPad (0);
    juce::AudioBuffer<float> clip (2, 96000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (clip.getWritePointer (ch), 0.25f, 96000);
    pad->setPlayMode (SamplePlayer::oneShotMode);
    pad->getClip().setAudio (std::move (clip), 48000.0);
    ASSERT_TRUE (test::deliverPending());
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const auto run = [&] { for (int i = 0; i < 4; ++i) { block.clear(); rig.main.processBlock (block, midi); } };
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        pad->getParam (SamplePlayer::playParam)->applyValue (1.0f, false);
        pad->getParam (SamplePlayer::playParam)->applyValue (0.0f, false);
        run();
        ASSERT_TRUE (pad->isPlaying()) << attempt;
        rig.tap (3);
        run();
        EXPECT_FALSE (pad->isPlaying()) << "tap " << attempt;
    }
}

TEST (ParameterButtonTap, aQuickRightClickOpensTheMenuWhateverTheLiveButtonStateReads)
{
    TapRig rig;
    auto& b = *rig.buttons[0];
    const int before = Desktop::getInstance().getNumComponents();
    // By the time a quick tap's press is handled, the pointer's live state reads released.
    ModifierKeys::currentModifiers = ModifierKeys();
    ASSERT_TRUE (sendPeerMouse (b, { 40, 20 }, ModifierKeys::rightButtonModifier));
    ASSERT_TRUE (sendPeerMouse (b, { 40, 20 }, ModifierKeys()));
    EXPECT_EQ (Desktop::getInstance().getNumComponents(), before + 1) << "one menu";
    EXPECT_EQ (rig.main.getNumPads(), 1) << "a right click runs no command";
    EXPECT_TRUE (PopupMenu::dismissAllActiveMenus());
    ModifierKeys::currentModifiers = ModifierKeys();
}

/** The tap rig's window on the display, with the display's own pointer over its first button. */
class ParameterButtonDisplayTap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! pointer.isReady())
            GTEST_SKIP() << "no X test extension on this display";
        // A menu of an earlier test may still be on its way out.
        PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (test::pumpUntil ([] { return shownMenuWindows().isEmpty(); }, 5000));
        // A press sent before the display has mapped the window goes to whatever was there.
        ASSERT_TRUE (test::pumpUntil ([&] { return b.isShowing() && pointer.pixelOnScreen (rig.window.localPointToGlobal (Point<int> (395, 2))) == rig.window.colour; }, 5000));
        // Without the focus the menu may close itself before the test sees it.
        if (! takeKeyboardFocus (rig.window))
            GTEST_SKIP() << "no keyboard focus on this display";
        ASSERT_TRUE (pointer.moveTo (b.getScreenBounds().getCentre()));
    }

    XPointer pointer;
    TapRig rig;
    OB_Button& b = *rig.buttons[0];
};

TEST_F (ParameterButtonDisplayTap, aQuickRightClickOpensTheMenuAndRunsNoCommand)
{
    pointer.tap (3);
    ASSERT_TRUE (test::pumpUntil ([&] { return shownMenuWindows().size() == 1; }, 5000)) << "a quick right click opens the menu";
    writeArtefact (snapshot (*shownMenuWindows().getFirst()), "ob_button_quick_right_click_menu.png");
    EXPECT_EQ (rig.main.getNumPads(), 1) << "a right click runs no command";
    EXPECT_EQ (b.getMidiParam()->getValue(), 0.0f);
    EXPECT_TRUE (PopupMenu::dismissAllActiveMenus());
}

// JUCE reads the display when its socket turns readable; a call that waits on the display on
// the message thread (here a sync, in the program a window's isShowing()) may read a tap into
// Xlib's queue first, where JUCE does not look until something more arrives.
TEST_F (ParameterButtonDisplayTap, aTapThatAnotherCallReadFromTheDisplayIsStillAnswered)
{
    test::pumpFor (50);
    pointer.tap (3);
    pointer.sync(); // the server has sent the press and release on
    syncProgramsDisplay();
    ASSERT_GT (XEventWake::eventsWaiting(), 0) << "the tap waits in Xlib's queue";
    EXPECT_TRUE (test::pumpUntil ([&] { return shownMenuWindows().size() == 1; }, 5000)) << "the menu opens all the same";
    EXPECT_EQ (rig.main.getNumPads(), 1) << "a right click runs no command";
    PopupMenu::dismissAllActiveMenus();
}

namespace
{
    /** The item of an open menu window that shows text (a custom item's text or a plain
        item's accessible title); null when none. */
    Component* findShownMenuItem (Component& window, const String& text)
    {
        for (auto* c : window.getChildren())
        {
            for (auto* inner : c->getChildren())
                if (auto* item = dynamic_cast<CustomMenuItem*> (inner); item != nullptr && item->text == text)
                    return c;
            if (auto* h = c->getAccessibilityHandler(); h != nullptr && h->getTitle() == text)
                return c;
        }
        return nullptr;
    }

    /** A knob and a button on screen for the menu taps. */
    struct MenuTapRig
    {
        MenuTapRig()
        {
            ensureStyleSheet();
            window.setBounds (100, 100, 300, 200);
            knob.setBounds (20, 20, 60, 60);
            button.setBounds (120, 30, 80, 40);
            window.addAndMakeVisible (knob);
            window.addAndMakeVisible (button);
            window.addToDesktop (0);
            window.setVisible (true);
        }
        ~MenuTapRig() { window.removeFromDesktop(); }

        /** The tests that keep a menu open take the focus (and run one at a time on the display). */
        bool takeFocus() { return takeKeyboardFocus (window); }

        struct Backdrop : Component
        {
            void paint (Graphics& g) override { g.fillAll (colour); }
            const Colour colour { 0xff203040 };
        };

        test::ParamTestHost host;
        MidiParam* knobParam = host.registerParam (new MidiParam ("Gain", NormalisableRange<float> (0.0f, 1.0f)));
        MidiParam* buttonParam = host.registerParam (new MidiParam ("Switch", NormalisableRange<float> (0.0f, 1.0f)));
        Backdrop window;
        OB_Slider knob { knobParam };
        OB_Button button { buttonParam };
    };
}

/** The first item showing text in the open menus; null when none. */
Component* findItemInOpenMenus (const String& text)
{
    for (auto* menu : shownMenuWindows())
        if (auto* item = findShownMenuItem (*menu, text))
            return item;
    return nullptr;
}

// JUCE's menus choose on a release only when an earlier event saw the button held, 250 ms
// after they opened, over the highlighted item. A tap through the window's peer gives the
// press and its release in one message-loop turn with the live button state at released, as
// a touch-pad tap does, at once after the menu opened. (Through the display's own pointer,
// JUCE's menus alone chose none of the taps made within 250 ms of opening.)
TEST (ParameterButtonPointer, aQuickRightClickOpensTheMenuAndOneTapOnAnItemChoosesItTwentyTimesInARow)
{
    PopupMenu::dismissAllActiveMenus();
    MenuTapRig rig;
    if (! rig.takeFocus())
        GTEST_SKIP() << "no keyboard focus on this display";
    struct Case { Component* opener; const char* item; };
    const Case cases[] = { { &rig.knob, "Invert" }, { &rig.button, "Add Midi Trigger" } };
    int inverts = 0;
    for (int round = 0; round < 20; ++round)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (String (c.item) + ", round " + String (round));
            ASSERT_TRUE (test::pumpUntil ([] { return shownMenuWindows().isEmpty(); }, 5000));
            ModifierKeys::currentModifiers = ModifierKeys();
            const auto centre = c.opener->getLocalBounds().getCentre();
            ASSERT_TRUE (sendPeerMouse (*c.opener, centre, ModifierKeys::rightButtonModifier));
            ASSERT_TRUE (sendPeerMouse (*c.opener, centre, ModifierKeys()));
            auto* item = findItemInOpenMenus (c.item);
            ASSERT_NE (item, nullptr) << "a quick right click opens the menu";
            // Drawn before a person can click it (the first paint of a menu starts the listening).
            const auto picture = snapshot (*item->getParentComponent());
            if (round == 0)
                writeArtefact (picture, String ("menu_tap_") + c.item);

            const bool wasInverted = rig.knobParam->isInverted();
            const bool knob = c.opener == &rig.knob;
            ASSERT_TRUE (clickOnScreen (*item, item->getLocalBounds().getCentre()));
            EXPECT_TRUE (test::pumpUntil ([&] { return knob ? rig.knobParam->isInverted() != wasInverted : rig.buttonParam->isLearning(); }, 5000))
                << "one tap chooses the item";
            EXPECT_TRUE (test::pumpUntil ([] { return shownMenuWindows().isEmpty(); }, 5000)) << "and closes the menu";
            inverts += knob ? 1 : 0;
            rig.buttonParam->clearMappings();
        }
    }
    test::pumpFor (50);
    EXPECT_EQ (rig.knobParam->isInverted(), inverts % 2 == 1) << "each choice ran once";
    EXPECT_FALSE (rig.knobParam->isLearning()) << "the button's menu never reached the knob";
    ModifierKeys::currentModifiers = ModifierKeys();
}

TEST (ParameterButtonPointer, aTapOnAMenuItemRunsItsCallbackOnceAndAPressElsewhereChoosesNothing)
{
    MenuTapRig rig;
    if (! rig.takeFocus())
        GTEST_SKIP() << "no keyboard focus on this display";
    int calls = 0, result = -1;
    PopupMenu menu;
    menu.addItem (1, "One");
    menu.addItem (2, "Two");
    menu.addSubMenu ("More", PopupMenu());
    ModifierKeys::currentModifiers = ModifierKeys();
    menu.showMenuAsync (PopupMenu::Options().withTargetComponent (&rig.button), [&] (int r) { ++calls; result = r; });

    // A tap on a sub-menu's line, or a press on an item released off it, chooses nothing.
    auto* more = findItemInOpenMenus ("More");
    ASSERT_NE (more, nullptr);
    snapshot (*more->getParentComponent()); // drawn, as before a person can click it
    ASSERT_TRUE (clickOnScreen (*more, more->getLocalBounds().getCentre()));
    auto* two = findItemInOpenMenus ("Two");
    ASSERT_NE (two, nullptr);
    ASSERT_TRUE (sendPeerMouse (*two, two->getLocalBounds().getCentre(), ModifierKeys::leftButtonModifier));
    ASSERT_TRUE (sendPeerMouse (*two, { two->getWidth() / 2, -two->getHeight() }, ModifierKeys()));
    // A choice leaves the modal state at once; the callback follows asynchronously. (No
    // pumping here: a process without the keyboard focus sees its menus close on their timer.)
    auto* modal = Component::getCurrentlyModalComponent();
    EXPECT_TRUE (modal != nullptr && modal->getName() == "menu") << "still open, nothing chosen";

    ASSERT_TRUE (clickOnScreen (*two, two->getLocalBounds().getCentre()));
    ASSERT_TRUE (test::pumpUntil ([&] { return calls > 0; }));
    test::pumpFor (50);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (result, 2);
    EXPECT_TRUE (shownMenuWindows().isEmpty());
    ModifierKeys::currentModifiers = ModifierKeys();
}

} // namespace ob_button_test
