#include "UiTestKit.h"
#include <thread>
#include <dlfcn.h>
#include "support/ParamTestHost.h"
#include "ui/widgets/OB_Button.h"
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
        juce::Component window;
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

namespace
{
    /** The display's own pointer, reached at run time: a press and its release sent in one
        flush reach the program in one message-loop turn, as a touch-pad tap does. */
    class XTap
    {
    public:
        XTap() : x11 (dlopen ("libX11.so.6", RTLD_LAZY)), xtst (dlopen ("libXtst.so.6", RTLD_LAZY))
        {
            if (x11 == nullptr || xtst == nullptr)
                return;
            openDisplay = reinterpret_cast<decltype (openDisplay)> (dlsym (x11, "XOpenDisplay"));
            closeDisplay = reinterpret_cast<decltype (closeDisplay)> (dlsym (x11, "XCloseDisplay"));
            flush = reinterpret_cast<decltype (flush)> (dlsym (x11, "XFlush"));
            motion = reinterpret_cast<decltype (motion)> (dlsym (xtst, "XTestFakeMotionEvent"));
            button = reinterpret_cast<decltype (button)> (dlsym (xtst, "XTestFakeButtonEvent"));
            if (openDisplay != nullptr && closeDisplay != nullptr && flush != nullptr && motion != nullptr && button != nullptr)
                display = openDisplay (nullptr);
        }
        ~XTap()
        {
            if (display != nullptr)
                closeDisplay (display);
            if (xtst != nullptr)
                dlclose (xtst);
            if (x11 != nullptr)
                dlclose (x11);
        }
        bool isReady() const noexcept { return display != nullptr; }

        /** Moves there and lets the program see the pointer arrive. */
        void moveTo (Point<int> screen)
        {
            motion (display, -1, screen.x, screen.y, 0);
            flush (display);
            test::pumpUntil ([screen] { return Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == screen; }, 2000);
        }

        void tap (unsigned int which)
        {
            button (display, which, 1, 0);
            button (display, which, 0, 0);
            flush (display);
        }

    private:
        void* x11;
        void* xtst;
        void* display = nullptr;
        void* (*openDisplay) (const char*) = nullptr;
        int (*closeDisplay) (void*) = nullptr;
        int (*flush) (void*) = nullptr;
        int (*motion) (void*, int, int, int, unsigned long) = nullptr;
        int (*button) (void*, unsigned int, int, unsigned long) = nullptr;
    };

    /** The popup menu windows on the desktop. */
    Array<Component*> shownMenus (int desktopComponentsBefore)
    {
        Array<Component*> menus;
        auto& desktop = Desktop::getInstance();
        for (int i = desktopComponentsBefore; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing())
                menus.add (c);
        return menus;
    }
}

TEST (ParameterButtonPointer, aQuickRightClickThroughTheDisplayOpensTheMenuAndRunsNoCommand)
{
    XTap pointer;
    if (! pointer.isReady())
        GTEST_SKIP() << "no X test extension on this display";
    TapRig rig;
    auto& b = *rig.buttons[0];
    ASSERT_TRUE (test::pumpUntil ([&b] { return b.isShowing(); }));
    const int before = Desktop::getInstance().getNumComponents();

    pointer.moveTo (b.getScreenBounds().getCentre());
    pointer.tap (3);
    ASSERT_TRUE (test::pumpUntil ([&] { return shownMenus (before).size() == 1; }, 5000)) << "a quick right click opens the menu";
    writeArtefact (snapshot (*shownMenus (before).getFirst()), "ob_button_quick_right_click_menu.png");
    EXPECT_EQ (rig.main.getNumPads(), 1) << "a right click runs no command";
    EXPECT_EQ (b.getMidiParam()->getValue(), 0.0f);
    EXPECT_TRUE (PopupMenu::dismissAllActiveMenus());
}

} // namespace ob_button_test
