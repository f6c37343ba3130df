/*
 * Tests the style sheet's drawing of buttons, labels, sliders, table headers and boxes, chiefly by
 * comparing pictures. A component is drawn with the test's own sheet and held against a reference
 * component, a drawing made by hand, or single pixels whose place is worked out from the geometry.
 * Some painters also change the component they draw, such as its text box, opacity or icon colour.
 * Those tests must therefore draw first and check afterwards, and the number of drawings can
 * matter.
 */
#include "UiTestKit.h"
#include "ui/widgets/StyleSheet.h"

namespace look_and_feel_drawing_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class LookAndFeelDrawing : public ::testing::Test
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }

        /** c drawn by the test's own sheet. */
        Image shot (Component& c)
        {
            ScopedLookAndFeel lf (c, sheet);
            return snapshot (c);
        }

        StyleSheet sheet;
    };

    /** A pixel on the knob's arc at proportion q of the travel. */
    Point<int> arcPoint (const Slider& s, float q)
    {
        // The arc is an ellipse 3 pixels inside the bounds. Angles run clockwise from the top,
        // hence sine for x and minus cosine for y: a 120 x 120 knob has radius 57, and angle 0
        // gives the point (60, 3).
        const auto params = s.getRotaryParameters();
        const auto rx = ((float) s.getWidth() - 6.0f) / 2.0f, ry = ((float) s.getHeight() - 6.0f) / 2.0f;
        const auto a = params.startAngleRadians + (params.endAngleRadians - params.startAngleRadians) * q;
        return { roundToInt (rx + 3.0f + rx * std::sin (a)), roundToInt (ry + 3.0f - ry * std::cos (a)) };
    }
}

TEST_F (LookAndFeelDrawing, ButtonsBelowTenPixelsAreNotPainted)
{
    // One side below 10 is enough to leave the button unpainted, whatever the other side is; 10 x
    // 10 is the smallest that shows.
    const std::tuple<int, int, bool> cases[] = { { 9, 30, true }, { 30, 9, true }, { 9, 9, true }, { 10, 10, false }, { 60, 24, false } };
    for (auto [w, h, blank] : cases)
    {
        TextButton b;
        b.setSize (w, h);
        EXPECT_EQ (isBlank (shot (b)), blank) << w << " x " << h;
    }
}

TEST_F (LookAndFeelDrawing, TextButtonsBelowTwelvePixelsShowNoText)
{
    const std::tuple<int, int, bool> cases[] = { { 11, 40, false }, { 40, 11, false }, { 40, 20, true } };
    for (auto [w, h, textShows] : cases)
    {
        // Both buttons have the same size and face, so any difference between their pictures is
        // the text.
        TextButton withText ("Hi"), without;
        withText.setSize (w, h);
        without.setSize (w, h);
        EXPECT_EQ (countDifferences (shot (withText), shot (without)) > 0, textShows) << w << " x " << h;
    }
}

TEST_F (LookAndFeelDrawing, AlwaysOnAndSquareButtonProperties)
{
    TextButton on, alwaysOn, off, square;
    for (auto* b : { &on, &alwaysOn, &off, &square })
        b->setSize (60, 30);
    on.setToggleState (true, dontSendNotification);
    // A void value is enough here: the mere presence of the property switches the button on,
    // whatever it holds.
    alwaysOn.getProperties().set ("alwaysOn", var());
    square.getProperties().set ("square", true);

    const auto onImage = shot (on);
    EXPECT_EQ (countDifferences (shot (alwaysOn), onImage), 0);
    EXPECT_GT (countDifferences (shot (off), onImage), 0);

    // The rounded corner leaves the pixel at (1, 1) empty; the square one fills it.
    EXPECT_EQ (shot (off).getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_GT (shot (square).getPixelAt (1, 1).getAlpha(), 0);
}

TEST_F (LookAndFeelDrawing, AButtonFaceDrawsTheRimStrokingItsRoundedRectangleDraws)
{
    // The face as drawn with a rim stroked on every paint, beside the sheet's, for more sizes
    // than it keeps rims for, twice over.
    const auto strokedFace = [] (Component& b) {
        const int w = b.getWidth(), h = b.getHeight();
        // The face's hue depends on the position, and b sits at (0, 0), so the turn is zero. The
        // call stays because a colour passed through hue and back may round differently, and the
        // comparison allows no difference.
        const auto c = b.findColour (TextButton::buttonColourId).withRotatedHue (0.0f);
        const auto cx = (float) (w / 2), r = (float) jmax (h, w / 2);
        const Rectangle<float> area (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f);
        // Integer division counts here: a height of 12 gives a corner of 2, a height of 34 gives
        // 9.
        const auto corner = (float) (h / 3 - 2);
        return render (w, h, [&] (Graphics& g) {
            g.setGradientFill (ColourGradient (c.withAlpha ((uint8) 102), cx, 0.0f, c.withAlpha ((uint8) 13), cx, r, true));
            g.fillRoundedRectangle (area, corner);
            // Fill and rim share the inner colour and the radius. The fill fades out towards the
            // edge, while the rim turns to a dark, opaque shade.
            g.setGradientFill (ColourGradient (c.withAlpha ((uint8) 102), cx, 0.0f, c.withMultipliedBrightness (0.3f), cx, r, true));
            g.drawRoundedRectangle (area, corner, 1.0f);
        });
    };
    // Twelve sizes from 15 x 12 to 48 x 34. The second round asks again for sizes whose kept rims
    // may have been replaced by later ones, and they must come out the same.
    for (int round = 0; round < 2; ++round)
        for (int size = 0; size < 12; ++size)
        {
            Component b;
            b.setSize (15 + 3 * size, 12 + 2 * size);
            b.setColour (TextButton::buttonColourId, Colour (0xff3070c0));
            const auto face = render (b.getWidth(), b.getHeight(), [&] (Graphics& g) { sheet.paintButtonFace (g, b, false, false, false); });
            EXPECT_EQ (countDifferences (face, strokedFace (b)), 0) << b.getWidth() << " x " << b.getHeight() << ", round " << round;
        }
}

TEST_F (LookAndFeelDrawing, IdenticalButtonsDifferInHueByPosition)
{
    TextButton a, b;
    for (auto* button : { &a, &b })
    {
        button->setSize (60, 30);
        button->setColour (TextButton::buttonColourId, Colour (0xffff4040));
    }
    b.setTopLeftPosition (400, 400);

    const auto pa = shot (a).getPixelAt (30, 3), pb = shot (b).getPixelAt (30, 3);
    // The hue shift is the sum of x and y over 15000, so 800 / 15000 = 0.053 for the moved button.
    // The tolerance covers the rounding of 8-bit colours.
    EXPECT_NEAR (pb.getHue() - pa.getHue(), 800.0f / 15000.0f, 0.012f);
}

TEST_F (LookAndFeelDrawing, PasswordLabelsDrawOneStarPerCharacter)
{
    // Two of the texts contain the word password themselves. The label's name decides on masking,
    // not its text, so the same text under the name "name" stays readable.
    const char* texts[] = { "abcd", "mypassword", "PassWord" };
    for (auto* text : texts)
    {
        // The reference is an ordinary label whose text really is stars. strlen counts bytes,
        // which equals characters because these texts are plain ASCII.
        Label password ("User Password", text), plain ("name", String::repeatedString ("*", (int) strlen (text)));
        Label clear ("name", text);
        for (auto* l : { &password, &plain, &clear })
            l->setSize (160, 24);
        const auto masked = shot (password);
        EXPECT_EQ (countDifferences (masked, shot (plain)), 0) << text;
        EXPECT_GT (countDifferences (masked, shot (clear)), 0) << text;
    }

    // The placeholder shows, in clear, only while the field is empty.
    Label empty ("password", {}), reference ("name", "password");
    // The label is a password field by its name, and yet its placeholder must look like normal
    // text, not like eight stars.
    empty.getProperties().set (StyleSheet::placeholderProperty, "password");
    empty.setSize (160, 24);
    reference.setSize (160, 24);
    EXPECT_EQ (countDifferences (shot (empty), shot (reference)), 0);
}

TEST_F (LookAndFeelDrawing, EditedLabelDrawsNothingAndPasswordEditorsMask)
{
    Label password ("password", "secret"), plain ("name", "visible");
    for (auto* l : { &password, &plain })
    {
        l->setSize (160, 24);
        l->setEditable (true);
        // The sheet is set directly rather than through shot, because the editor has to be created
        // under it and stay open over several drawings.
        l->setLookAndFeel (&sheet);
        l->showEditor();
        ASSERT_NE (l->getCurrentTextEditor(), nullptr);
    }

    // The label itself paints nothing while it is edited.
    EXPECT_TRUE (isBlank (render (160, 24, [&] (Graphics& g) { sheet.drawLabel (g, password); })));
    EXPECT_TRUE (isBlank (render (160, 24, [&] (Graphics& g) { sheet.drawLabel (g, plain); })));

    // The editors are drawn by the sheet before their mask characters are read.
    snapshot (password);
    snapshot (plain);
    EXPECT_EQ (password.getCurrentTextEditor()->getPasswordCharacter(), (juce_wchar) '*');
    EXPECT_EQ (plain.getCurrentTextEditor()->getPasswordCharacter(), (juce_wchar) 0);
    // The mask changes what is drawn; the editor still holds the real text.
    EXPECT_EQ (password.getCurrentTextEditor()->getText(), "secret");

    for (auto* l : { &password, &plain })
    {
        // Closing the editor and detaching the sheet undo the setup above, so no label still
        // refers to the sheet when it is destroyed.
        l->hideEditor (true);
        l->setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelDrawing, RotaryArcFollowsTheValueAndTheTextBoxGoes)
{
    for (double value : { 0.25, 0.5, 0.75 })
    {
        SCOPED_TRACE (value);
        Slider knob (Slider::RotaryHorizontalVerticalDrag, Slider::TextBoxBelow);
        knob.setRange (0.0, 1.0);
        knob.setValue (value, dontSendNotification);
        knob.setSize (120, 120);
        knob.setColour (StyleSheet::widgetColourId, Colours::red);
        knob.setColour (StyleSheet::deepBackgroundColourId, Colours::blue);
        // Transparent text keeps the knob's lettering out of the sampled colours.
        knob.setColour (StyleSheet::textColourId, Colours::transparentBlack);

        // This first drawing takes the text box away, which changes the layout. The arc is
        // therefore read from a second drawing, when the knob has the whole area.
        shot (knob);
        EXPECT_EQ (knob.getTextBoxPosition(), Slider::NoTextBox);
        EXPECT_EQ (knob.getNumChildComponents(), 0);

        const auto image = shot (knob);
        const auto v = (float) value;
        // The samples keep 0.05 away from the value, where the colours meet. For 0.25 the points
        // 0.03 and 0.20 must be red, 0.30 and 0.97 blue.
        for (float q : { 0.03f, v - 0.05f })
        {
            const auto p = arcPoint (knob, q);
            EXPECT_TRUE (pixelIs (image, p.x, p.y, Colours::red, 10)) << "before " << q;
        }
        for (float q : { v + 0.05f, 0.97f })
        {
            const auto p = arcPoint (knob, q);
            EXPECT_TRUE (pixelIs (image, p.x, p.y, Colours::blue, 10)) << "beyond " << q;
        }
    }
}

TEST_F (LookAndFeelDrawing, BipolarSliderFillsFromItsZeroPoint)
{
    struct Case { double value; std::vector<int> filled, empty; };
    // On 200 pixels, zero lies at x = 100 and 0.5 at x = 150. So 0.5 fills from 100 to 150 and -1
    // fills from 0 to 100, while 0 fills nothing. The samples avoid the places where the cap
    // covers the track.
    const Case cases[] = {
        { 0.0, {}, { 30, 70, 130, 170 } },
        { 0.5, { 115, 125, 140 }, { 30, 70, 90, 170 } },
        { -1.0, { 20, 50, 80 }, { 120, 170 } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        Slider s (Slider::LinearHorizontal, Slider::NoTextBox);
        s.setRange (-1.0, 1.0);
        s.setValue (c.value, dontSendNotification);
        s.setSize (200, 20);
        s.setColour (Slider::backgroundColourId, Colours::blue);
        s.setColour (Slider::trackColourId, Colours::red);
        const auto image = shot (s);
        for (int x : c.filled)
            EXPECT_TRUE (pixelIs (image, x, 10, Colours::red, 4)) << x;
        for (int x : c.empty)
            EXPECT_TRUE (pixelIs (image, x, 10, Colours::blue, 4)) << x;
    }

    Slider disabled (Slider::LinearHorizontal, Slider::NoTextBox);
    disabled.setSize (200, 20);
    disabled.setEnabled (false);
    shot (disabled);
    // The opacity is read after the drawing because the sheet sets it on the slider while
    // painting.
    EXPECT_NEAR (disabled.getAlpha(), 0.5f, 0.01f);
}

TEST_F (LookAndFeelDrawing, LinearCapsKeepInsideTheirSlider)
{
    auto thumb = [this] (Slider& s, int margin)
    {
        // The image is wider than the slider by the margin on both sides, so anything drawn past
        // its ends is caught instead of being clipped away.
        return render (s.getWidth() + 2 * margin, s.getHeight(), [&] (Graphics& g)
        {
            g.setOrigin (margin, 0);
            const auto pos = (float) s.valueToProportionOfLength (s.getValue()) * (float) s.getWidth();
            sheet.drawLinearSliderThumb (g, 0, 0, s.getWidth(), s.getHeight(), pos, 0, 0, s.getSliderStyle(), s);
        });
    };

    // A cap 2r high needs more than 2r of height: r = min(w, 35) / 4 = 8 here.
    const std::tuple<Slider::SliderStyle, int, bool> caps[] = {
        { Slider::LinearVertical, 16, false }, { Slider::LinearVertical, 17, true },
        { Slider::LinearBarVertical, 16, false }, { Slider::LinearBarVertical, 40, true },
    };
    for (auto [style, h, drawn] : caps)
    {
        Slider s (style, Slider::NoTextBox);
        // At a width of 40, 35 / 4 is cut to 8, so the cap is 16 high. A height of 16 is still too
        // little, and 17 is enough.
        s.setSize (40, h);
        EXPECT_EQ (! isBlank (thumb (s, 0)), drawn) << (int) style << " at height " << h;
    }

    // At the two ends of the range the cap's centre would lie on the slider's edge, so the sheet
    // has to move the cap inwards.
    for (double value : { 0.0, 1.0 })
    {
        Slider s (Slider::LinearHorizontal, Slider::NoTextBox);
        s.setRange (0.0, 1.0);
        s.setValue (value, dontSendNotification);
        s.setSize (100, 20);
        const auto image = thumb (s, 20);
        EXPECT_FALSE (isBlank (image));
        // Only the anti-aliased edge of the half-pixel outline may touch the pixel beside the slider.
        auto outside = [] (Colour c) { return c.getAlpha() > 80; };
        EXPECT_EQ (countPixels (image, { 0, 0, 20, 20 }, outside), 0) << value;
        EXPECT_EQ (countPixels (image, { 120, 0, 20, 20 }, outside), 0) << value;
        // The slider covers columns 20 to 119 of 140. Columns 19 and 120 may carry a faint edge,
        // and everything further out must be completely empty.
        EXPECT_EQ (countPixels (image, { 0, 0, 19, 20 }, [] (Colour c) { return c.getAlpha() > 0; }), 0) << value;
        EXPECT_EQ (countPixels (image, { 121, 0, 19, 20 }, [] (Colour c) { return c.getAlpha() > 0; }), 0) << value;
    }
}

TEST_F (LookAndFeelDrawing, TableHeaderColumnNames)
{
    TableHeaderComponent header;
    auto column = [&] (const String& name)
    {
        return render (120, 24, [&] (Graphics& g) { sheet.drawTableHeaderColumn (g, header, name, 1, 120, 24, false, false, 0); });
    };

    // The ending "_Name" is dropped and the first letter made a capital. The match is exact:
    // "User_name" keeps its ending, and "name" alone has nothing to drop.
    const std::pair<const char*, const char*> same[] = {
        { "User_Name", "User" }, { "user_Name", "User" }, { "x", "X" }, { "name", "Name" },
    };
    for (auto [shown, expected] : same)
        EXPECT_EQ (countDifferences (column (shown), column (expected)), 0) << shown;
    EXPECT_GT (countDifferences (column ("User_name"), column ("User")), 0);

    // A sorted column shows its triangle in the accent colour.
    const auto sorted = render (120, 24, [&] (Graphics& g)
    {
        sheet.drawTableHeaderColumn (g, header, "name", 1, 120, 24, false, false, TableHeaderComponent::sortedForwards);
    });
    EXPECT_GT (countDifferences (sorted, column ("name")), 0);
    // The triangle is looked for in the last 24 of the 120 columns, a square as high as the
    // header.
    EXPECT_GT (countPixels (sorted, { 96, 0, 24, 24 }, [&] (Colour c) { return channelDistance (c, sheet.getAccentColour()) < 8; }), 0);
}

TEST_F (LookAndFeelDrawing, DrawableButtonIconMovesTowardsTextBrightness)
{
    DrawablePath image;
    Path p;
    p.addEllipse (0, 0, 20, 20);
    image.setPath (p);
    image.setStrokeFill (Colours::red);
    image.setStrokeType (PathStrokeType (2.0f));

    // JUCE calls the drawable-button painter for the styles without a button background.
    DrawableButton button ("b", DrawableButton::ImageFitted);
    button.setImages (&image);
    button.setSize (30, 30);

    const auto text = sheet.findColour (StyleSheet::textColourId).getBrightness();
    // The button works on its own copy of the drawable, so the colour has to be read from the
    // image it shows and not from the one passed in.
    auto* shown = dynamic_cast<DrawableShape*> (button.getCurrentImage());
    ASSERT_NE (shown, nullptr);

    // Pure red has brightness 1, and each drawing halves the distance to the text's brightness t:
    // (1 + t) / 2, then (1 + 3t) / 4, then (1 + 7t) / 8. One extra drawing would put the expected
    // value a step behind.
    float expected = 1.0f;
    for (int i = 0; i < 3; ++i)
    {
        shot (button);
        expected = (expected + text) * 0.5f;
        EXPECT_NEAR (shown->getStrokeFill().colour.getBrightness(), expected, 0.01f) << i;
        EXPECT_NEAR (shown->getStrokeFill().colour.getHue(), 0.0f, 0.01f);
    }
}

TEST_F (LookAndFeelDrawing, ComboBoxCentresItsTextAndTogglesShowTheirState)
{
    ComboBox box;
    box.addItem ("One", 1);
    box.setSelectedId (1, dontSendNotification);
    box.setSize (120, 24);
    // The label's justification is read after the box has been drawn once, so the sheet has had
    // its chance to set it.
    shot (box);
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<Label*> (child))
            EXPECT_EQ (label->getJustificationType(), Justification (Justification::centred));

    ToggleButton on ("On"), off ("Off");
    on.setToggleState (true, dontSendNotification);
    for (auto* t : { &on, &off })
        t->setSize (80, 22);
    auto goldPixels = [] (const Image& image)
    {
        return countPixels (image, image.getBounds(), [] (Colour c)
        {
            // Faint edge pixels and pale colours are left out, since their hue says little. What
            // counts is a hue within 0.02 of gold, which allows for shading of the mark.
            return c.getAlpha() > 100 && std::abs (c.getHue() - Colour (0xffffd700).getHue()) < 0.02f && c.getSaturation() > 0.8f;
        });
    };
    EXPECT_GT (goldPixels (shot (on)), 0);
    EXPECT_EQ (goldPixels (shot (off)), 0);
}

} // namespace look_and_feel_drawing_test
