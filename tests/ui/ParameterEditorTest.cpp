/*
 * Drives a ParameterEditor through its child controls and checks what reaches the parameter and
 * what is drawn. MIDI messages are put into the shared history, picked with a mouse press in the
 * monitor, and turned into mappings by the learn button; the mapping list then shows these and
 * flips their fine flag. Range changes go from slider thumbs through the parameter's own mapping.
 * Button clicks are queued, so pending messages have to be delivered before their effect is
 * checked.
 */
#include "UiTestKit.h"
#include "support/ParamTestHost.h"
#include "ui/widgets/ParameterEditor.h"
#include "ui/widgets/StyleSheet.h"

namespace parameter_editor_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    // Gives each test a fresh host with one parameter and silences learner notices meanwhile. The
    // sink is shared state reached by reference, so the previous one is saved first and put back
    // in TearDown.
    class ParamEditor : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            previousSink = MidiLearner::noticeSink();
            MidiLearner::noticeSink() = [] (const String&) {};
            param = host.registerParam (new MidiParam ("Cutoff", NormalisableRange<float> (0.0f, 1.0f)));
        }
        void TearDown() override { MidiLearner::noticeSink() = previousSink; }

        /** Puts messages into the shared MIDI history as the audio thread does. */
        void arrive (const MidiMessage& m) { shared->recordRecentMidi (m.getRawData(), m.getRawDataSize()); }

        test::ParamTestHost host;
        MidiParam* param = nullptr;
        // Holds the process-wide shared data alive for the whole test, so messages recorded before
        // an editor exists are still there when it reads them.
        SharedResourcePointer<MySharedData> shared;
        std::function<void (const String&)> previousSink;
    };
}

TEST_F (ParamEditor, theThumbsNarrowTheRangeThroughTheParametersMapping)
{
    // lower and upper are positions along the slider from 0 to 1, while wantStart and wantEnd are
    // values of the parameter.
    struct Case { float start, end, centre; double lower, upper; float wantStart, wantEnd; };
    const Case cases[] = {
        { 0.0f, 1.0f, 0.5f, 0.25, 0.75, 0.25f, 0.75f },
        { 0.0f, 1.0f, 0.5f, 1.0, 1.0, 0.99f, 1.0f },   // both at the right end: lower held at 0.99
        { 0.0f, 1.0f, 0.5f, 0.0, 0.0, 0.0f, 0.1f },    // both at the left end: upper held at 0.1
        { 20.0f, 20000.0f, 1000.0f, 0.5, 1.0, 1000.0f, 20000.0f },
    };
    for (const auto& c : cases)
    {
        test::ParamTestHost h;
        auto* q = h.registerParam (new MidiParam ("Freq", NormalisableRange<float> (c.start, c.end)));
        // Serves just to compute the skew that puts the centre value at half length. In the last
        // case 0.5 therefore maps to 1000, where a linear range would give 10010.
        NormalisableRange<float> skewed (c.start, c.end);
        skewed.setSkewForCentre (c.centre);
        q->getValueObject()->setDefaultSkew (skewed.skew);
        ParameterEditor editor (q);
        auto& s = editor.rangeSlider;
        // The thumbs are moved silently and the change is applied by a direct call, because the
        // editor ignores slider changes made without a mouse drag.
        s.setMinAndMaxValues (s.proportionOfLengthToValue (c.lower), s.proportionOfLengthToValue (c.upper), dontSendNotification);
        editor.applyRangeSlider();
        // The tolerance grows with the range: 0.0001 for an end of 1, and 2 for an end of 20000.
        EXPECT_NEAR (q->getCurrentRangeStart(), c.wantStart, c.end * 1.0e-4f) << c.lower << " .. " << c.upper;
        EXPECT_NEAR (q->getCurrentRangeEnd(), c.wantEnd, c.end * 1.0e-4f) << c.lower << " .. " << c.upper;
    }
}

TEST_F (ParamEditor, onlyADragOfAThumbChangesTheRange)
{
    ParameterEditor editor (param);
    EXPECT_EQ (editor.rangeSlider.getBounds(), Rectangle<int> (10, 10, 100, 20));
    // The synchronous notification reaches the editor before this call returns, so an unchanged
    // range means it was ignored and not merely late.
    editor.rangeSlider.setMinValue (0.5, sendNotificationSync);
    EXPECT_EQ (param->getCurrentRangeStart(), 0.0f) << "a change without the mouse does nothing";

    editor.rangeSlider.setMaxValue (0.6, sendNotificationSync);
    EXPECT_EQ (param->getCurrentRangeEnd(), 1.0f);
}

TEST_F (ParamEditor, learnMapsTheSelectedNoteOrController)
{
    struct Case { MidiMessage message; bool adds; float value; };
    // Program changes and pitch wheel moves cannot be mapped. A controller keeps its raw value, so
    // 90 is stored as 90, while a note is stored as 1.
    const Case cases[] = {
        { MidiMessage::programChange (1, 5), false, 0.0f },
        { MidiMessage::pitchWheel (1, 9000), false, 0.0f },
        { MidiMessage::controllerEvent (1, 7, 2), true, 0.0f },   // a value of 3 or less maps as 0
        { MidiMessage::controllerEvent (1, 7, 90), true, 90.0f },
        { MidiMessage::noteOn (2, 60, (uint8) 127), true, 1.0f },
    };
    for (const auto& c : cases)
    {
        // A new host and parameter for each case, so the mapping count starts at zero.
        test::ParamTestHost h;
        auto* q = h.registerParam (new MidiParam ("Gain", NormalisableRange<float> (0.0f, 1.0f)));
        ParameterEditor editor (q);
        arrive (c.message);
        // y 5 falls in the top row, which holds the newest message, so messages left by earlier
        // cases do not matter.
        sendMouseDown (editor.monitor, { 10, 5 });
        ASSERT_EQ (editor.monitor.getSelectedMessage().getDescription(), c.message.getDescription());
        editor.learnButton.triggerClick();
        // triggerClick() only posts the click; the mapping appears once the message queue has run.
        test::deliverPending();
        ASSERT_EQ (q->getMappings().size(), c.adds ? 1 : 0) << c.message.getDescription();
        if (c.adds)
        {
            EXPECT_FLOAT_EQ (q->getMappings()[0].value, c.value);
            EXPECT_TRUE (q->getMappings()[0].device.isEmpty());
        }
        EXPECT_FALSE (q->isLearning());
    }

    // The shared history still holds the messages from the loop, but this new editor has no row
    // selected.
    ParameterEditor fresh (param);
    fresh.learnButton.triggerClick();
    test::deliverPending();
    EXPECT_FALSE (param->isLearning()) << "nothing picked in the monitor: nothing to learn from";
    EXPECT_TRUE (param->getMappings().isEmpty());
    param->clearMappings();
}

TEST_F (ParamEditor, theMonitorShowsTheTenNewestMessagesNewestFirst)
{
    // Twelve messages go in and ten rows show: row 0 has controller 12, row 9 has controller 3,
    // and 1 and 2 have dropped out.
    for (int i = 1; i <= 12; ++i)
        arrive (MidiMessage::controllerEvent (1, i, 10));
    ParameterEditor editor (param);
    auto& monitor = editor.monitor;
    EXPECT_EQ (monitor.getBounds(), Rectangle<int> (4, 120, 202, 200));
    for (int r = 0; r < MidiMonitor::numRows; ++r)
        EXPECT_EQ (monitor.getRowMessage (r).getControllerNumber(), 12 - r) << "row " << r;

    // Ten rows share 200 pixels, so each is 20 high: 45 / 20 gives row 2, and 12 - 2 gives
    // controller 10.
    sendMouseDown (monitor, { 20, 45 });
    EXPECT_EQ (monitor.getSelectedMessage().getControllerNumber(), 10) << "y 45 is row 2";
    const auto shot = snapshot (editor);
    writeArtefact (shot, "parameter-editor");
    const auto indicator = monitor.findColour (StyleSheet::indicatorColourId);
    // In the editor's coordinates row 2 starts at 160, the monitor's top of 120 plus two rows of
    // 20.
    EXPECT_GT (countPixels (shot, { 8, 160, 150, 20 }, [&] (Colour px) { return channelDistance (px, indicator) < 30; }), 5)
        << "the selected controller's row is highlighted";
}

TEST_F (ParamEditor, aClickOnAMappingRowFlipsItsControllersFineFlag)
{
    const auto add = [&] (MidiMessage m, bool fine) {
        auto e = MidiLearner::entryFromMessage (m, {});
        e.fine = fine;
        param->addMapping (e);
    };
    // Two fine mappings of controller 7 on different channels and an ordinary one of controller 8:
    // a flip that changed just the clicked row would leave one of the pair fine.
    add (MidiMessage::controllerEvent (1, 8, 1), false);
    add (MidiMessage::controllerEvent (2, 7, 1), true);
    add (MidiMessage::controllerEvent (1, 7, 1), true);
    ParameterEditor editor (param);
    auto& list = editor.mapList;
    EXPECT_EQ (list.getBounds(), Rectangle<int> (210, 120, 202, 200));
    const auto green = [] (Colour px) { return px.getGreen() > 90 && px.getRed() < 40 && px.getBlue() < 40; };
    const auto white = [] (Colour px) { return px.getBrightness() > 0.9f; };
    const auto before = snapshot (list);
    EXPECT_GT (countPixels (before, { 4, 46, 190, 20 }, green), 5) << "row 2 is fine: green";

    sendMouseDown (list, { 30, 45 });
    ASSERT_EQ (param->getMappings().size(), 3);
    int ordinary = 0;
    for (const auto& m : param->getMappings())
        if (m.message.getControllerNumber() == 7)
            ordinary += m.fine ? 0 : 1;
    EXPECT_EQ (ordinary, 2) << "every mapping of controller 7 is ordinary now";
    const auto after = snapshot (list);
    // Controller 8 was never fine, so after the flip no green may be left in this whole block of
    // rows.
    EXPECT_EQ (countPixels (after, { 4, 2, 190, 64 }, green), 0);
    EXPECT_GT (countPixels (after, { 4, 46, 190, 20 }, white), 5);
}

} // namespace parameter_editor_test
