/*
 * Drives OB_Slider by calling its mouse handlers directly with built events, then checks the
 * parameter's value, the gestures the test host recorded and the pixels of rendered snapshots. A
 * shared fixture supplies the host, one parameter running from 0 to 1, and recorders for notices
 * and pointer moves. The recorders hang on static hooks, and the theme is the default look and
 * feel, so whatever a test swaps there must be put back before the next one runs. Values reach the
 * parameter at once, but gestures and enablement arrive later, so tests pump messages before
 * counting or checking them. The later tests sample points on the knob's ring, count layer renders
 * and write pictures of the faces.
 */
#include "UiTestKit.h"
#include "support/ParamTestHost.h"
#include "ui/widgets/OB_Slider.h"
#include "ui/widgets/StyleSheet.h"

namespace ob_slider_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    using Event = test::ParamTestHost::Event;

    /** A mouse event at pos for a press that began at down. */
    MouseEvent knobEvent (Component& c, Point<int> pos, Point<int> down, ModifierKeys mods = ModifierKeys::leftButtonModifier,
                          bool dragged = false, int clicks = 1)
    {
        // One time serves as both press time and event time, so no handler sees a long press. A
        // drag is recognised by the dragged flag and the distance from down.
        const auto now = Time::getCurrentTime();
        return MouseEvent (Desktop::getInstance().getMainMouseSource(), pos.toFloat(), mods, MouseInputSource::defaultPressure,
                           MouseInputSource::defaultOrientation, MouseInputSource::defaultRotation, MouseInputSource::defaultTiltX,
                           MouseInputSource::defaultTiltY, &c, &c, now, down.toFloat(), now, clicks, dragged);
    }

    /** The point at radius r and knob angle a (0 at twelve o'clock, clockwise) about centre. */
    Point<int> onArc (Point<float> centre, float r, float a)
    {
        // Screen y grows downwards, hence the minus before the cosine. About (30, 30) with radius
        // 20, angle 0 gives (30, 10), straight above, and a quarter turn gives (50, 30), to the
        // right.
        return (centre + Point<float> (r * std::sin (a), -r * std::cos (a))).roundToInt();
    }

    // Maps a value from 0 to 1 onto the knob's sweep of three quarters of a turn, in onArc's
    // angles. 0 gives 1.25 pi, at the lower left; 0.5 gives 2 pi, straight up; 1 gives 2.75 pi, at
    // the lower right.
    float angleOf (float t) { return t * 1.5f * MathConstants<float>::pi + 1.25f * MathConstants<float>::pi; }

    // Fixture for all tests here. It replaces OB_Slider's pointer mover and MidiLearner's notice
    // sink with recorders, so no real pointer is moved and the texts can be compared.
    class Knob : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The style sheet has to be in place before a test builds its first knob, since
            // colours are looked up through it and two tests cast the default look and feel to it.
            ensureStyleSheet();
            previousSink = MidiLearner::noticeSink();
            // The hook is static and the lambda captures this fixture, so it must not outlive the
            // test; TearDown puts the saved sink back.
            MidiLearner::noticeSink() = [this] (const String& text) { notices.add (text); };
            previousMover = OB_Slider::pointerMover();
            OB_Slider::pointerMover() = [this] (Point<float> p) { pointerMoves.add (p); };
            param = host.registerParam (new MidiParam ("Gain", NormalisableRange<float> (0.0f, 1.0f)));
            // An opaque colour of its own makes the expected face colours computable; valueColour
            // derives its hue and saturation from it.
            param->getValueObject()->colour = 0xff40a0ff;
        }

        void TearDown() override
        {
            // Menus opened by a test, such as the one a plain click offers, are closed first so
            // that none is left on screen for the next test.
            PopupMenu::dismissAllActiveMenus();
            OB_Slider::pointerMover() = previousMover;
            MidiLearner::noticeSink() = previousSink;
        }

        /** Press at from, drag to to with the extra keys held, release there. */
        void drag (OB_Slider& k, Point<int> from, Point<int> to, ModifierKeys extra = {})
        {
            // The left button is added to whatever is passed in, so a call with the right button
            // carries both buttons through press, drag and release.
            const auto mods = extra.withFlags (ModifierKeys::leftButtonModifier);
            // Keys are pressed after the press: a ctrl-press would open the typing box.
            k.mouseDown (knobEvent (k, from, from, extra.isCtrlDown() ? ModifierKeys (ModifierKeys::leftButtonModifier) : mods));
            // Equal points make a plain click: press and release with no drag event between them,
            // and the release reports that the mouse was not dragged.
            if (to != from)
                k.mouseDrag (knobEvent (k, to, from, mods, true));
            k.mouseUp (knobEvent (k, to, from, mods, to != from));
        }

        /** Lets the parameter's notifications arrive and any host gesture close. */
        void settle()
        {
            // Pending notifications go first, because delivering them may open a gesture that the
            // next line then waits to see closed. A failed assertion returns from settle only, not
            // from the calling test.
            ASSERT_TRUE (test::deliverPending());
            ASSERT_TRUE (pumpUntil ([this] { return host.count (Event::gestureBegin) == host.count (Event::gestureEnd); }, 10000));
        }

        // Declared before the members below, so it is destroyed after them; param points at the
        // parameter registered with it.
        test::ParamTestHost host;
        MidiParam* param = nullptr;
        StringArray notices;
        Array<Point<float>> pointerMoves;
        std::function<void (const String&)> previousSink;
        std::function<void (Point<float>)> previousMover;
    };
}

// Each row runs one press, drag and release on a fresh knob. Round knobs move relative to the
// start value, bars and faders jump to the pressed position.
TEST_F (Knob, DragsByShapeStyleAndFineKeys)
{
    const auto shift = ModifierKeys (ModifierKeys::shiftModifier), ctrl = ModifierKeys (ModifierKeys::ctrlModifier),
               alt = ModifierKeys (ModifierKeys::altModifier);
    // On a round knob the pixels to the right and the pixels upward add up, and 300 of them cover
    // the whole range. 30 right and 30 up are 60 pixels, so 0.5 becomes 0.7; a fine key takes a
    // tenth of that step and gives 0.52.
    const struct
    {
        const char* what;
        // The shape decides how a press is read. At 100 x 40 a press at x = 25 sets 25 / 100 =
        // 0.25; at 30 x 60 a press at y = 45 sets (60 - 45) / 60 = 0.25, counted from the bottom.
        int w, h, style;
        // Overrides the shape: on the same 100 x 40 knob a press without movement then leaves 0.5
        // alone instead of jumping to 0.25.
        bool alwaysRotary;
        float start;
        Point<int> from, to;
        ModifierKeys mods;
        // The fine rows fix the order of limiting and scaling. From 0.95 a drag of 300 pixels is
        // first limited to the remaining 0.05, then divided by ten, giving 0.955. Scaling first
        // would give 0.1 and run into the end at 1.0.
        float expected;
    } cases[] = {
        { "knob: 30 right and 30 up", 60, 70, 7, false, 0.5f, { 30, 35 }, { 60, 5 }, {}, 0.7f },
        { "knob, fine with shift", 60, 70, 7, false, 0.5f, { 30, 35 }, { 60, 5 }, shift, 0.52f },
        { "knob, fine with ctrl", 60, 70, 7, false, 0.5f, { 30, 35 }, { 60, 5 }, ctrl, 0.52f },
        { "knob, fine with alt", 60, 70, 7, false, 0.5f, { 30, 35 }, { 60, 5 }, alt, 0.52f },
        { "knob stops at the end", 60, 70, 7, false, 0.95f, { 0, 35 }, { 300, 35 }, {}, 1.0f },
        { "the fine step follows the limit", 60, 70, 7, false, 0.95f, { 0, 35 }, { 300, 35 }, shift, 0.955f },
        { "wide bar: absolute", 100, 40, 7, false, 0.5f, { 25, 20 }, { 25, 20 }, {}, 0.25f },
        { "wide bar forced rotary: relative", 100, 40, 7, true, 0.5f, { 25, 20 }, { 25, 20 }, {}, 0.5f },
        { "twice as high: dragged as a bar", 30, 60, 7, false, 0.5f, { 15, 45 }, { 15, 45 }, {}, 0.25f },
        { "taller: a bar", 30, 61, 7, false, 0.5f, { 15, 46 }, { 15, 46 }, {}, 15.0f / 61.0f },
        { "fader: absolute", 30, 100, 1, false, 0.5f, { 15, 75 }, { 15, 75 }, {}, 0.25f },
    };

    for (const auto& c : cases)
    {
        // The parameter outlives the knobs of the loop, so each row sets its own start value or it
        // would inherit the result of the row before.
        param->applyValue (c.start, true);
        OB_Slider k (param);
        k.sliderStyle = c.style;
        k.alwaysRotary = c.alwaysRotary;
        k.setSize (c.w, c.h);
        drag (k, c.from, c.to, c.mods);
        EXPECT_NEAR (param->getValue(), c.expected, 1.0e-4f) << c.what;
    }
}

// However many drag events arrive, the host must see one begin and one end, and the pointer must
// be put back once, at release, to where the press happened.
TEST_F (Knob, OneDragIsOneHostGestureAndThePointerReturns)
{
    param->applyValue (0.5f, true);
    OB_Slider k (param);
    k.setSize (60, 70);
    settle();
    // Setting the start value may itself have caused gestures. They are closed by settle and
    // dropped here, so that the counts below belong to the drag alone.
    host.takeEvents();

    const Point<int> from { 30, 35 };
    k.mouseDown (knobEvent (k, from, from));
    // Each event gives its position relative to the press, not to the event before. The last one
    // is 30 pixels up, so the value rises by 30 / 300 to 0.6; adding up every offset would give 90
    // pixels and 0.8.
    for (int i = 1; i <= 5; ++i)
        k.mouseDrag (knobEvent (k, from + Point<int> (0, -6 * i), from, ModifierKeys::leftButtonModifier, true));
    k.mouseUp (knobEvent (k, from + Point<int> (0, -30), from, {}, true));
    ASSERT_TRUE (pumpUntil ([&] { return host.count (Event::gestureEnd) >= 1; }, 2000));
    EXPECT_EQ (host.count (Event::gestureBegin), 1);
    EXPECT_EQ (host.count (Event::gestureEnd), 1);
    EXPECT_NEAR (param->getValue(), 0.6f, 1.0e-4f);

    ASSERT_EQ (pointerMoves.size(), 1);
    // The mover takes screen coordinates, while the events are relative to the knob, so the press
    // point is converted before comparing.
    EXPECT_EQ (pointerMoves[0], k.localPointToGlobal (from.toFloat()));
}

// A double click applies the default after its skew, as one complete host gesture. With a default
// of 0.25 and a skew of 2 the value is 0.25 squared, 0.0625.
TEST_F (Knob, DoubleClickSetsTheSkewedDefault)
{
    auto& vo = *param->getValueObject();
    vo.setDefaultSkew (2.0f);
    vo.setDefault (0.25f, true);
    param->applyValue (0.9f, true);
    OB_Slider k (param);
    k.setSize (60, 70);
    settle();
    host.takeEvents();

    k.mouseDoubleClick (knobEvent (k, { 30, 30 }, { 30, 30 }, ModifierKeys::leftButtonModifier, false, 2));
    EXPECT_NEAR (param->getValue(), 0.0625f, 1.0e-5f);
    ASSERT_TRUE (pumpUntil ([&] { return host.count (Event::gestureEnd) >= 1; }, 2000));
    EXPECT_EQ (host.count (Event::gestureBegin), 1);
}

// A switch flips on each click and writes its value without opening a host gesture, unlike a
// knob's drag or double click.
TEST_F (Knob, SwitchTogglesWithoutAGesture)
{
    param->setButtonMode (false);
    param->applyValue (0.3f, true);
    OB_Slider k (param);
    k.setSize (40, 40);
    ASSERT_TRUE (k.isSwitch());
    settle();
    host.takeEvents();

    // 0.3 on a whole-number switch is off, for the host as for the sound: a press turns it on.
    EXPECT_FLOAT_EQ (param->getValue(), 0.0f);
    drag (k, { 20, 20 }, { 20, 20 });
    EXPECT_FLOAT_EQ (param->getValue(), 1.0f);
    drag (k, { 20, 20 }, { 20, 20 });
    EXPECT_FLOAT_EQ (param->getValue(), 0.0f);
    // Waits before counting, since a gesture reported late would otherwise be missed and the zero
    // would prove nothing.
    settle();
    EXPECT_EQ (host.count (Event::gestureBegin), 0);
}

TEST_F (Knob, RightClickOpensTheMenuAndKeepsTheValue)
{
    param->applyValue (0.4f, true);
    OB_Slider k (param);
    k.setSize (60, 70);
    drag (k, { 30, 30 }, { 30, 30 }, ModifierKeys (ModifierKeys::rightButtonModifier));
    EXPECT_FLOAT_EQ (param->getValue(), 0.4f);
    // The call returns true only if a menu was open, so it checks that the right click opened one
    // and closes it too.
    EXPECT_TRUE (PopupMenu::dismissAllActiveMenus());
}

// While the parameter waits for a controller, a click must neither change the value nor end the
// learning; it only repeats the notice.
TEST_F (Knob, WhileArmedAPressOnlyArmsAgain)
{
    param->applyValue (0.4f, true);
    OB_Slider k (param);
    k.setSize (60, 70);
    param->startLearning();
    // Cleared after learning starts, so that the single text expected below can only come from the
    // click.
    notices.clear();
    drag (k, { 30, 30 }, { 30, 30 });
    EXPECT_FLOAT_EQ (param->getValue(), 0.4f);
    EXPECT_TRUE (param->isLearning());
    EXPECT_EQ (notices, StringArray (" Waiting for Midi "));
}

// A press on a disabled knob enables it and takes effect at once: x = 75 on a bar 100 wide sets
// 0.75. The release disables it again.
TEST_F (Knob, APressEnablesADisabledKnobAndTheReleaseRestoresIt)
{
    param->applyValue (0.5f, true);
    OB_Slider k (param);
    k.setSize (100, 40);
    param->setEnabled (false);
    // The knob follows its parameter's enabled state through later messages, so the test waits for
    // it instead of checking directly.
    ASSERT_TRUE (pumpUntil ([&] { return ! k.isEnabled(); }, 2000));
    EXPECT_NEAR (k.getAlpha(), 0.5f, 0.01f);

    k.mouseDown (knobEvent (k, { 75, 20 }, { 75, 20 }));
    EXPECT_TRUE (k.isEnabled());
    EXPECT_FLOAT_EQ (param->getValue(), 0.75f);
    k.mouseUp (knobEvent (k, { 75, 20 }, { 75, 20 }, {}));
    EXPECT_FALSE (k.isEnabled());
}

// The knob leaves wheel movement to the viewport around it, so scrolling a page with the pointer
// over a knob cannot change a sound.
TEST_F (Knob, TheWheelScrollsAViewportAndLeavesTheValue)
{
    param->applyValue (0.5f, true);
    Viewport viewport;
    Component content;
    // The content is four times as high as the viewport; without that surplus there would be
    // nothing to scroll and the position would stay 0.
    content.setSize (100, 400);
    OB_Slider k (param);
    k.setBounds (10, 10, 60, 70);
    content.addAndMakeVisible (k);
    // False leaves ownership with the test, as content lives on the stack and must not be deleted
    // by the viewport.
    viewport.setViewedComponent (&content, false);
    viewport.setSize (100, 100);

    MouseWheelDetails wheel {};
    wheel.deltaY = -0.5f;
    k.mouseWheelMove (knobEvent (k, { 30, 30 }, { 30, 30 }, {}), wheel);
    EXPECT_GT (viewport.getViewPositionY(), 0);
    EXPECT_FLOAT_EQ (param->getValue(), 0.5f);
}

TEST_F (Knob, ValueNamesOfferAMenuAndOneNameIsSafe)
{
    OB_Slider k (param);
    k.setSize (60, 70);
    // With true the names are read as numbers: menu results count from 1, so 2 picks "1/4" and the
    // real value becomes 0.25.
    param->setChoiceNames ({ "1/8", "1/4", "1/2" }, true);
    EXPECT_EQ (k.buildChoiceMenu().getNumItems(), 3);
    k.choiceMenuResult (2);
    EXPECT_FLOAT_EQ (param->getRealValue(), 0.25f);

    // With false only the place among the names counts: the second of three is step 1 of 2, which
    // gives 0.5.
    param->setChoiceNames ({ "1/8", "1/4", "1/2" }, false);
    k.choiceMenuResult (2);
    EXPECT_FLOAT_EQ (param->getValue(), 0.5f);

    // A single name leaves no steps to divide by, as its place is 0 of 0; the choice must still
    // give the plain value 0.
    param->setChoiceNames ({ "Only" }, false);
    k.choiceMenuResult (1);
    EXPECT_FLOAT_EQ (param->getValue(), 0.0f);

    // A plain click (no drag) offers the names.
    drag (k, { 30, 30 }, { 30, 30 });
    EXPECT_TRUE (PopupMenu::dismissAllActiveMenus());
}

//==============================================================================
// Faces.

namespace
{
    // Adds the expected colours and ring geometry for a 60 x 70 knob; tests that sample the ring
    // with these must use that size.
    class KnobFace : public Knob
    {
    protected:
        /** The value colour of a knob at v (no hover). */
        Colour valueColour (float v) const
        {
            const auto base = Colour (param->getValueObject()->colour).withBrightness (0.75f);
            // Hue and saturation come from the parameter's colour, while brightness rises with the
            // value: 0.35 at 0, 0.675 at 0.5 and 1.0 at 1.
            return Colour (base.getHue(), base.getSaturation(), v * 0.65f + 0.35f, (uint8) 255);
        }

        Colour deep (Component& c) const { return c.findColour (StyleSheet::deepBackgroundColourId); }

        // A 60 x 70 knob: square (4, 4, 52, 52); its track ring lies between radius 21 and 26.
        const Point<float> centre { 30.0f, 30.0f };
        // Midway between the ring's edges at 21 and 26, so that rounding to whole pixels stays off
        // the softened edges.
        const float ringRadius = 23.5f;
    };
}

// Samples single points on the ring just before and after the places where an arc should end. Each
// state is undone before the next, as they all draw on the same track.
TEST_F (KnobFace, ArcsShowValueRangeModulationAndRecording)
{
    for (const auto v : { 0.25f, 0.5f, 0.75f })
    {
        param->applyValue (v, true);
        OB_Slider k (param);
        k.setSize (60, 70);
        const auto image = snapshot (k);
        // 0.15 radians at this radius is about 3.5 pixels, far enough from the arc's end to miss
        // its soft edge on either side.
        EXPECT_TRUE (pixelIs (image, onArc (centre, ringRadius, angleOf (v) - 0.15f).x, onArc (centre, ringRadius, angleOf (v) - 0.15f).y,
                              valueColour (v), 4))
            << v;
        const auto beyond = onArc (centre, ringRadius, angleOf (v) + 0.15f);
        EXPECT_TRUE (pixelIs (image, beyond.x, beyond.y, deep (k), 4)) << v;
    }

    param->applyValue (0.5f, true);
    OB_Slider k (param);
    k.setSize (60, 70);

    param->getValueObject()->setCurrentRange (0.2f, 0.6f);
    // The value goes down to 0.3 so that its own arc does not cover the sample at 0.5, which lies
    // inside the range of 0.2 to 0.6. The sample at 0.8 lies outside both.
    param->applyValue (0.3f, true);
    auto image = snapshot (k);
    const auto inRange = onArc (centre, ringRadius, angleOf (0.5f));
    EXPECT_TRUE (pixelIs (image, inRange.x, inRange.y, deep (k).overlaidWith (Colours::yellow.withAlpha ((uint8) 76)), 4));
    const auto outOfRange = onArc (centre, ringRadius, angleOf (0.8f));
    EXPECT_TRUE (pixelIs (image, outOfRange.x, outOfRange.y, deep (k), 4));

    param->getValueObject()->setCurrentRange (0.0f, 1.0f);
    param->applyValue (0.5f, true);
    // The modulation arc runs from the value 0.5 to 0.5 + 0.2 = 0.7, so 0.6 must show it and 0.8
    // must show bare track.
    param->getValueObject()->modOffset = 0.2f;
    image = snapshot (k);
    const auto modColour = deep (k).overlaidWith (param->getValueObject()->getColour().withAlpha ((uint8) 128));
    const auto inMod = onArc (centre, ringRadius, angleOf (0.6f));
    EXPECT_TRUE (pixelIs (image, inMod.x, inMod.y, modColour, 4));
    const auto pastMod = onArc (centre, ringRadius, angleOf (0.8f));
    EXPECT_TRUE (pixelIs (image, pastMod.x, pastMod.y, deep (k), 4));
    param->getValueObject()->modOffset = 0.0f;

    param->getValueObject()->timeStamped = true;
    image = snapshot (k);
    // 0.25 lies below the value, where the value arc would normally be. While recorded, the track
    // there shows translucent red over the deep background instead of the value colour.
    const auto recorded = onArc (centre, ringRadius, angleOf (0.25f));
    EXPECT_TRUE (pixelIs (image, recorded.x, recorded.y, deep (k).overlaidWith (Colours::red.withAlpha ((uint8) 128)), 4));
    param->getValueObject()->timeStamped = false;
}

TEST_F (KnobFace, TheTracksMarksLeaveTheBodyAndPointerAsTheyAre)
{
    param->applyValue (0.5f, true);
    OB_Slider k (param);
    k.setSize (60, 70);
    const auto plain = snapshot (k);
    // The body with its pointer (up at 0.5), inside the track ring.
    const auto bodyOf = [] (const Image& image) { return image.getClippedImage ({ 22, 12, 16, 36 }); };

    // Translucent marks on the track are drawn just before the body: it must not take their opacity.
    param->getValueObject()->setCurrentRange (0.2f, 0.8f);
    EXPECT_EQ (countDifferences (bodyOf (plain), bodyOf (snapshot (k)), 3), 0) << "narrowed range";
    param->getValueObject()->resetCurrentRange();
    param->getValueObject()->timeStamped = true;
    EXPECT_EQ (countDifferences (bodyOf (plain), bodyOf (snapshot (k)), 3), 0) << "recorded";
    param->getValueObject()->timeStamped = false;
    EXPECT_EQ (countDifferences (plain, snapshot (k)), 0) << "back as it was";
}

// The knob keeps four layer pictures, and the counters show which were drawn again. Repainting or
// turning must reuse them all, moving renews one, and a new size renews all four.
TEST_F (KnobFace, LayersRenderOnlyWhenTheirInputsChange)
{
    param->applyValue (0.5f, true);
    Component parent;
    // The knob needs a parent and a place in it, because one layer depends on where the knob sits.
    parent.setSize (200, 100);
    OB_Slider k (param);
    k.setBounds (10, 10, 60, 70);
    parent.addAndMakeVisible (k);

    const auto counts = [&] {
        std::array<int, 4> c {};
        for (size_t i = 0; i < 4; ++i)
            c[i] = k.layers[i].renderCount;
        return c;
    };
    snapshot (k);
    EXPECT_EQ (counts(), (std::array<int, 4> { 1, 1, 1, 1 }));
    snapshot (k);
    EXPECT_EQ (counts(), (std::array<int, 4> { 1, 1, 1, 1 }));

    // A drag only turns the body and the glow: their upright pictures stay.
    const auto before = snapshot (k);
    drag (k, { 30, 35 }, { 30, 20 });
    const auto after = snapshot (k);
    EXPECT_EQ (counts(), (std::array<int, 4> { 1, 1, 1, 1 }));
    // Unchanged counters alone would also fit a knob that ignored the drag. 15 pixels up add 0.05,
    // about 13.5 degrees of turn, which must show in the upper part of the face.
    EXPECT_GT (countDifferences (before.getClippedImage ({ 16, 10, 28, 20 }), after.getClippedImage ({ 16, 10, 28, 20 }), 24), 10)
        << "the pointer turned";

    k.setTopLeftPosition (40, 10);
    snapshot (k);
    // Only the layer at index 2 is drawn again after a move; the other three do not depend on the
    // position.
    EXPECT_EQ (counts(), (std::array<int, 4> { 1, 1, 2, 1 }));

    k.setSize (80, 90);
    snapshot (k);
    EXPECT_EQ (counts(), (std::array<int, 4> { 2, 2, 3, 2 }));
}

TEST_F (KnobFace, TheTurnedBodyLooksAsTheBodyDrawnAtItsAngle)
{
    // The body and glow are drawn upright once and turned at each paint; the artwork drawn
    // at the pointer angle is the reference. Resampling softens a few edge pixels only,
    // compared as seen over black and over white.
    struct Case
    {
        int w, h;
        float value;
    };
    const Case cases[] = { { 60, 70, 0.0f }, { 60, 70, 0.13f }, { 60, 70, 0.5f }, { 60, 70, 0.71f }, { 60, 70, 1.0f },
                           { 40, 48, 0.37f }, { 120, 130, 0.62f }, { 50, 50, 0.9f } };
    for (const auto& c : cases)
    {
        param->applyValue (c.value, true);
        OB_Slider turned (param), exact (param);
        turned.setSize (c.w, c.h);
        exact.setSize (c.w, c.h);
        const auto a = snapshot (turned);
        // The switch is static and affects every knob, so it is set only around the reference
        // snapshot. Left on, it would make the next case compare the exact drawing with itself.
        OB_Slider::drawsTurnedLayersExactly() = true;
        const auto b = snapshot (exact);
        OB_Slider::drawsTurnedLayersExactly() = false;

        int worst = 0, over8 = 0, lit = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
            {
                // As seen: over a black and a white background.
                int d = 0;
                // Comparing raw colours would overrate nearly transparent pixels. Laid over black
                // and over white, a difference in colour or opacity counts as much as it can be
                // seen, and the larger of the two is kept.
                for (auto under : { Colours::black, Colours::white })
                {
                    const auto p = under.overlaidWith (a.getPixelAt (x, y)), q = under.overlaidWith (b.getPixelAt (x, y));
                    d = jmax (d, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                              std::abs (p.getBlue() - q.getBlue()));
                }
                worst = jmax (worst, d);
                over8 += d > 8 ? 1 : 0;
                // Counts the reference's visible pixels, so that the limit of a twentieth below
                // relates to the drawn knob and not to empty corners.
                lit += b.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            }
        {
            // Both, six times enlarged, for a person to compare.
            Image both (Image::RGB, c.w * 12 + 8, c.h * 6, true);
            Graphics g (both);
            g.fillAll (exact.findColour (StyleSheet::backgroundColourId));
            g.setImageResamplingQuality (Graphics::lowResamplingQuality);
            g.drawImageTransformed (a, AffineTransform::scale (6.0f));
            g.drawImageTransformed (b, AffineTransform::scale (6.0f).translated ((float) c.w * 6.0f + 8.0f, 0.0f));
            // The value alone tells the pictures apart, so each case needs a value of its own.
            writeArtefact (both, "knob_turned_vs_exact_" + String (c.value));
        }
        std::printf ("  %dx%d at %.2f: worst %d, %d of %d pixels over 8\n", c.w, c.h, c.value, worst, over8, lit);
        // Measured: at most 29 levels, on at most 3 % of the pixels (edges of the pointer and rim).
        EXPECT_LE (worst, 40) << c.w << "x" << c.h << " at " << c.value;
        EXPECT_LE (over8, lit / 20) << c.w << "x" << c.h << " at " << c.value;
    }
}

TEST_F (KnobFace, TheBodyTakesTheSeedsHueWhenTheParameterHasNoColour)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    sheet->setSeedColour (Colour (0xff20c040));
    // Zero alpha marks the parameter as having no colour, which makes the body take its hue from
    // the theme.
    param->getValueObject()->colour = 0x00ffffff;
    param->applyValue (0.5f, true);
    OB_Slider k (param);
    k.setSize (60, 70);
    const auto image = snapshot (k);
    const auto body = averageColour (image, { 26, 26, 8, 8 });
    const auto themeHue = k.findColour (StyleSheet::backgroundColourId).getHue();
    // The default seed returns before the checks, but only after the picture and the theme's hue
    // have been taken, as both depend on the green seed.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
    EXPECT_NEAR (body.getHue(), themeHue, 0.03f);
    EXPECT_GT (body.getSaturation(), 0.1f);
}

// The round face draws the layer at index 1 and the others do not, so its counter tells which face
// was chosen. A height of exactly twice the width is still round, one pixel more is a bar, and 25
// x 25 shows only text.
TEST_F (KnobFace, ShapesChooseTheFace)
{
    param->applyValue (0.5f, true);
    {
        OB_Slider k (param);
        k.setSize (30, 60);
        snapshot (k);
        EXPECT_EQ (k.layers[1].renderCount, 1) << "twice as high is still drawn as a knob";
    }
    {
        OB_Slider k (param);
        k.setSize (30, 61);
        const auto image = snapshot (k);
        EXPECT_EQ (k.layers[1].renderCount, 0);
        // The tall bar fills from the bottom: its lower half is lit, its top is not.
        EXPECT_NE (image.getPixelAt (15, 55), image.getPixelAt (15, 5));
    }
    {
        OB_Slider k (param);
        k.setSize (25, 25);
        const auto image = snapshot (k);
        EXPECT_EQ (k.layers[1].renderCount, 0);
        const auto lit = [] (Colour c) { return c.getAlpha() > 100; };
        EXPECT_GT (countPixels (image, { 0, 0, 25, 12 }, lit), 0) << "the name";
        EXPECT_GT (countPixels (image, { 0, 13, 25, 12 }, lit), 0) << "the number";
    }
}

// The knob must notice that its parameter has been deleted: it paints a plain translucent fill,
// and its mouse handlers return without touching the parameter.
TEST_F (KnobFace, APassiveOrGoneParameterPaintsOnlyAFill)
{
    // Not registered with the host, so the test itself may delete it while the knob still exists.
    auto* p = new MidiParam ("Temporary", NormalisableRange<float> (0.0f, 1.0f));
    OB_Slider k (p);
    k.setSize (60, 70);
    delete p;
    const auto image = snapshot (k);
    EXPECT_TRUE (regionIs (image, { 0, 0, 60, 70 }, k.findColour (StyleSheet::deepBackgroundColourId).withAlpha ((uint8) 191), 2, 0.9f));
    k.mouseDown (knobEvent (k, { 30, 30 }, { 30, 30 }));
    k.mouseDoubleClick (knobEvent (k, { 30, 30 }, { 30, 30 }));
    // The handler calls have no expectations of their own; the test passes if they get through
    // without the parameter.
    k.mouseUp (knobEvent (k, { 30, 30 }, { 30, 30 }, {}));
}

//==============================================================================
// Artefacts: every face and state, in a dark and a light theme.

namespace
{
    /** One knob per face and state, on a board painted in the theme's background. */
    class KnobBoard : public Component
    {
    public:
        KnobBoard()
        {
            for (int i = 0; i < 14; ++i)
            {
                params.add (new MidiParam ("Knob " + String (i), NormalisableRange<float> (0.0f, 1.0f)));
                params.getLast()->getValueObject()->colour = 0xff40a0ff;
            }
            // Sets the value, then builds and places the knob, and returns it so that the caller
            // can change what belongs to the knob and not to the parameter.
            const auto add = [this] (int i, float v, Rectangle<int> r) {
                params[i]->applyValue (v, true);
                auto* k = knobs.add (new OB_Slider (params[i]));
                k->setBounds (r);
                addAndMakeVisible (k);
                return k;
            };
            add (0, 0.25f, { 10, 10, 60, 70 });
            add (1, 0.5f, { 80, 10, 60, 70 });
            add (2, 0.75f, { 150, 10, 60, 70 });
            params[3]->getValueObject()->setCurrentRange (0.2f, 0.8f);
            add (3, 0.5f, { 220, 10, 60, 70 });
            params[4]->getValueObject()->setModScalar (0, 1.0f);
            params[4]->getValueObject()->modOffset = 0.2f;
            add (4, 0.4f, { 290, 10, 60, 70 });
            params[5]->getValueObject()->timeStamped = true;
            add (5, 0.6f, { 360, 10, 60, 70 });
            params[6]->startLearning();
            add (6, 0.5f, { 430, 10, 60, 70 });
            params[7]->setEnabled (false);
            // The knob is disabled directly as well, since the parameter's own change reaches it
            // only through later messages and the picture should not depend on that.
            add (7, 0.5f, { 500, 10, 60, 70 })->setEnabled (false);
            add (8, 0.3f, { 10, 100, 160, 40 });
            add (9, 0.7f, { 180, 90, 30, 100 });
            add (10, 0.6f, { 220, 90, 30, 120 })->sliderStyle = 1;
            params[11]->setButtonMode (false);
            add (11, 1.0f, { 260, 90, 40, 40 });
            params[12]->setButtonMode (false);
            add (12, 0.0f, { 310, 90, 40, 40 });
            add (13, 0.5f, { 360, 90, 25, 25 });
            setSize (570, 220);
        }

        ~KnobBoard() override
        {
            // Knobs go before the parameters they refer to, so no knob is left with a deleted one.
            knobs.clear();
            params.clear();
        }

        void paint (Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColourId)); }

        OwnedArray<MidiParam> params;
        OwnedArray<OB_Slider> knobs;
    };
}

TEST_F (Knob, EveryFaceAndStateRendersInBothThemes)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    const struct
    {
        const char* name;
        Colour seed;
    } themes[] = { { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } };

    for (const auto& theme : themes)
    {
        sheet->setSeedColour (theme.seed);
        // Built after the seed is set and destroyed at the end of each pass, so nothing drawn in
        // one theme carries over to the other.
        KnobBoard board;
        const auto image = snapshot (board);
        writeArtefact (image, String ("knob_faces_") + theme.name);
        // Each knob draws something of its own over the board.
        for (auto* k : board.knobs)
        {
            // Bounds relative to the board are also positions in its snapshot, so they select each
            // knob's pixels without conversion.
            const auto area = k->getBounds();
            const auto background = board.findColour (StyleSheet::backgroundColourId);
            EXPECT_GT (countPixels (image, area, [&] (Colour c) { return channelDistance (c, background) > 24; }), 20)
                << k->getName() << " in the " << theme.name << " theme";
        }
    }
    // Reached even when a check in the loop fails, because EXPECT does not leave the test; an
    // ASSERT there could pass the light theme on to later tests.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

} // namespace ob_slider_test
