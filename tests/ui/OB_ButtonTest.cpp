#include "UiTestKit.h"
#include <thread>
#include "support/ParamTestHost.h"
#include "ui/widgets/OB_Button.h"
#include "ui/widgets/StyleSheet.h"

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

} // namespace ob_button_test
