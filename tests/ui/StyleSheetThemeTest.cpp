/*
 * Checks how a StyleSheet derives its colours from one seed colour, how its icons are coloured and
 * rebuilt, and that one sheet serves the whole process as JUCE's default look and feel. The colour
 * tests build a sheet of their own, seed it through setSeedColour and read results back through
 * findColour under plain numeric ids. Colours hold 8 bits per channel, so brightness, hue and
 * saturation are compared with tolerances, while colours that are copied or computed the same way
 * must match exactly. The process test works on the global default instead and ends with the
 * process's sheet installed.
 */
#include "UiTestKit.h"
#include "core/MySharedData.h"
#include "ui/widgets/StyleSheet.h"
#include <juce_audio_utils/juce_audio_utils.h>

namespace style_sheet_theme_test
{

using namespace juce;

namespace
{
    // One 8-bit step of brightness, with a little slack for the HSB round trip.
    constexpr float eightBit = 1.5f / 255.0f;

    Colour gold() { return Colour (0xffffd700); }
    Colour goldenrod() { return Colour (0xffdaa520); }

    /** Undoes the accent's 50 % blend towards gold, per channel. */
    Colour accentBeforeBlend (Colour accent)
    {
        // The blend stored a = (x + g) / 2, so x = 2a - g: an accent green of 150 against gold's
        // 215 gives back 85. Rounding in the blend can push the result just outside a byte, as 2 *
        // 127 - 255 = -1 does for red, and without the clamp the cast would wrap that to 255.
        auto channel = [] (uint8 a, uint8 g) { return (uint8) jlimit (0, 255, 2 * (int) a - (int) g); };
        return Colour (channel (accent.getRed(), gold().getRed()), channel (accent.getGreen(), gold().getGreen()),
                       channel (accent.getBlue(), gold().getBlue()));
    }
}

TEST (StyleSheetTheme, DefaultSeedGivesADarkThemeWithFixedIndicator)
{
    StyleSheet sheet;

    // The value follows the dark-theme formula in the next test's table: a seed brightness of 0.1
    // gives 0.25 * (1 - 2 * |0.1 - 0.5|) = 0.05.
    EXPECT_NEAR (sheet.findColour (10000).getBrightness(), 0.05f, eightBit);
    EXPECT_NEAR (sheet.findColour (10006).getBrightness(), 0.9f, eightBit);
    EXPECT_EQ (sheet.findColour (10005), goldenrod());
    EXPECT_NEAR (sheet.sat, 0.25f, 0.03f); // read back from an 8-bit colour of brightness 0.1
    EXPECT_EQ (sheet.contrast, 0.0f);

    // The seed is sky blue's hue at saturation 0.25 and brightness 0.1, opaque.
    const auto seed = sheet.findColour (10021);
    EXPECT_EQ (seed.getAlpha(), 255);
    EXPECT_NEAR (seed.getBrightness(), 0.1f, eightBit);
    // At brightness 0.1 and saturation 0.25 the channels lie between about 19 and 26, so a single
    // 8-bit step moves the hue by roughly 0.025. A much tighter tolerance would fail on rounding
    // alone.
    EXPECT_NEAR (seed.getHue(), Colour (0xff87ceeb).getHue(), 0.03f);

    // Gaps of the range are never set and read as black.
    for (int gap : { 10003, 10004, 10011, 10016, 10018, 10019, 10022 })
    {
        EXPECT_FALSE (sheet.isColourSpecified (gap)) << gap;
        EXPECT_EQ (sheet.findColour (gap), Colour (0xff000000)) << gap;
    }

    EXPECT_EQ (sheet.findColour (10017), sheet.findColour (10001).darker());
    EXPECT_EQ (sheet.findColour (10008), sheet.findColour (10006));
    EXPECT_EQ (sheet.findColour (10002).getAlpha(), 168);
    EXPECT_EQ (sheet.findColour (10007).getAlpha(), 242);
}

TEST (StyleSheetTheme, SeedsAcrossTheBrightnessRange)
{
    struct Case
    {
        const char* name;
        Colour seed;
        bool light;
        // Expected brightness of colours 10000 and 10006, and the sheet's saturation after its
        // limits have been applied.
        float background, text, sat;
    };
    // Dark backgrounds stay within 0 to 0.25 and light ones within 0.75 to 1. Grey, at 128/255 =
    // 0.502, gives 0.75 + 0.25 * 0.004 = 0.751; the dark red, at 64/255 = 0.251, gives 0.25 *
    // 0.502 = 0.125. The last column shows the saturation limits: 0 is raised to 0.1, 0.5 passes
    // unchanged and the red's 1.0 is cut to 0.66.
    const Case cases[] = {
        { "grey", Colour (0xff808080), true, 0.75f + 0.25f * (2.0f * std::abs (Colour (0xff808080).getBrightness() - 0.5f)), 0.1f, 0.1f },
        { "half brightness", Colour (0.6f, 0.5f, 0.5f, 1.0f), true, 0.75f, 0.1f, 0.5f },
        { "black", Colour (0xff000000), false, 0.0f, 0.9f, 0.1f },
        { "white", Colour (0xffffffff), true, 1.0f, 0.1f, 0.1f },
        { "translucent dark red", Colour (0x40400000), false, 0.25f * (1.0f - 2.0f * std::abs (Colour (0xff400000).getBrightness() - 0.5f)), 0.9f, 0.66f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new sheet per case keeps a result from depending on the seed before it.
        StyleSheet sheet;
        sheet.setSeedColour (c.seed);

        EXPECT_NEAR (sheet.sat, c.sat, 0.01f);
        // Black has no text hue to carry: its background brightness is exactly 0.
        EXPECT_NEAR (sheet.findColour (10000).getBrightness(), c.background, eightBit);
        EXPECT_NEAR (sheet.findColour (10006).getBrightness(), c.text, 2.0f * eightBit);
        EXPECT_EQ (sheet.findColour (10021).getAlpha(), 255) << "the seed's alpha is ignored";
        EXPECT_EQ (sheet.contrast, 0.0f);
        EXPECT_EQ (sheet.findColour (10005), goldenrod()) << "the indicator never follows the seed";

        // Light themes halve the saturation of the seed colour.
        if (c.seed.getBrightness() > 0.05f)
            EXPECT_NEAR (sheet.findColour (10021).getSaturation(), c.light ? c.sat * 0.5f : c.sat, 0.02f);

        // 10032 blends the indicator towards black on light themes and towards white on dark.
        const auto contrast = sheet.findColour (10032);
        // Goldenrod's red channel of 218 ends near 98 when 55 % of the way to black, and near 238
        // when 55 % of the way to white.
        const auto towards = goldenrod().interpolatedWith (c.light ? Colours::black : Colours::white, 0.55f);
        EXPECT_EQ (contrast, towards);

        // 10031: pale goldenrod on light themes, a dark muted one on dark themes.
        const auto muted = sheet.findColour (10031);
        if (c.light)
        {
            EXPECT_NEAR (muted.getSaturation(), 0.2f, 0.01f);
            EXPECT_NEAR (muted.getBrightness(), 1.0f, eightBit);
        }
        else
        {
            EXPECT_NEAR (muted.getSaturation(), 0.6f, 0.01f);
            // Goldenrod's brightness is 218/255 = 0.855, so about 0.28 is expected here.
            EXPECT_NEAR (muted.getBrightness(), goldenrod().getBrightness() * 0.33f, eightBit);
        }
    }
}

TEST (StyleSheetTheme, AccentIsOppositeTheWidgetColourWithAFloorOnSaturation)
{
    for (float s : { 0.12f, 0.25f, 0.5f })
    {
        SCOPED_TRACE (s);
        StyleSheet sheet;
        sheet.setSeedColour (Colour (0.3f, s, 0.3f, 1.0f));

        // The blend has to be undone first: mixing in gold shifts hue, saturation and brightness,
        // and the three rules below hold for the colour before it.
        const auto raw = accentBeforeBlend (sheet.getAccentColour());
        const auto widgetHue = sheet.findColour (10020).getHue();
        // Hue is a circle from 0 to 1, so the difference is wrapped: hues 0.1 and 0.6 give -0.5 +
        // 1 = 0.5, and hues 0.9 and 0.4 give 1.5, which fmod also brings to 0.5.
        auto hueGap = std::fmod (raw.getHue() - widgetHue + 1.0f, 1.0f);
        EXPECT_NEAR (hueGap, 0.5f, 0.04f);
        // The seeds at 0.12 and 0.25 fall below the floor and must both give 0.33, while the one
        // at 0.5 keeps the sheet's own saturation.
        EXPECT_NEAR (raw.getSaturation(), s >= 0.33f ? sheet.sat : 0.33f, 0.04f);
        EXPECT_NEAR (raw.getBrightness(), 0.5f, 0.02f);
    }
}

TEST (StyleSheetTheme, NewSeedMovesJuceWidgetColoursAndTheSchemeRecord)
{
    StyleSheet sheet;
    const auto before = sheet.findColour (Slider::backgroundColourId);

    sheet.setSeedColour (Colour (0xff3cb371));

    EXPECT_NE (sheet.findColour (Slider::backgroundColourId), before);
    EXPECT_EQ (sheet.findColour (Slider::backgroundColourId), sheet.findColour (10034));
    const auto popup = sheet.findColour (PopupMenu::backgroundColourId);
    EXPECT_EQ (popup.getAlpha(), 252);
    // The popup has its own alpha, checked above, so both sides are made opaque and just red,
    // green and blue are compared.
    EXPECT_EQ (popup.withAlpha ((uint8) 255), sheet.findColour (10034).withAlpha ((uint8) 255));
    EXPECT_EQ (sheet.findColour (TextButton::buttonOnColourId), sheet.findColour (10020).withMultipliedBrightness (1.8f));
    EXPECT_EQ (sheet.findColour (TextButton::buttonColourId), sheet.findColour (10001));
    EXPECT_EQ (sheet.findColour (ResizableWindow::backgroundColourId), sheet.findColour (10020));
    EXPECT_EQ (sheet.findColour (ScrollBar::trackColourId), Colour (0x00000000));
    EXPECT_EQ (sheet.findColour (Label::textColourId), sheet.findColour (10006));
    EXPECT_EQ (sheet.findColour (HyperlinkButton::textColourId), sheet.findColour (10023));
    EXPECT_EQ (sheet.findColour (MidiKeyboardComponent::keyDownOverlayColourId), sheet.getAccentColour());
    EXPECT_EQ (sheet.findColour (TabbedButtonBar::frontTextColourId), goldenrod());

    auto& scheme = sheet.getCurrentColourScheme();
    using UI = LookAndFeel_V4::ColourScheme;
    EXPECT_EQ (scheme.getUIColour (UI::windowBackground), sheet.findColour (10000));
    EXPECT_EQ (scheme.getUIColour (UI::widgetBackground), sheet.findColour (10000));
    // These four entries are expected as literal colours, with no id of the sheet behind them, and
    // the outline must still be the one from JUCE's dark scheme.
    EXPECT_EQ (scheme.getUIColour (UI::menuBackground), Colour (0xff008000));
    EXPECT_EQ (scheme.getUIColour (UI::defaultFill), Colour (0xff008000));
    EXPECT_EQ (scheme.getUIColour (UI::defaultText), Colour (0xffffff00));
    EXPECT_EQ (scheme.getUIColour (UI::menuText), Colour (0xffffd700));
    EXPECT_EQ (scheme.getUIColour (UI::outline), LookAndFeel_V4::getDarkColourScheme().getUIColour (UI::outline));
}

TEST (StyleSheetIcons, ThemeIconsFollowTheSeedAndFixedOnesDoNot)
{
    StyleSheet sheet;
    std::vector<FillType> strokes, fills;
    // Both fills are recorded under the default seed, in index order, so entry i can be compared
    // with icon i after the seed changes.
    for (int i = 0; i < StyleSheet::numIcons; ++i)
    {
        strokes.push_back (sheet.getIcon (i).getStrokeFill());
        fills.push_back (sheet.getIcon (i).getFill());
    }

    sheet.setSeedColour (Colour (0xffb22222));
    const auto text = sheet.findColour (10006);

    // The default theme is dark with text at brightness 0.9. The new seed has brightness 178/255 =
    // 0.70, which gives a light theme with text at 0.1, so strokes in the text colour must visibly
    // flip.
    for (int i : { 9, 24, 26, 29, 31, 36, 38, 40, 57 })
    {
        EXPECT_NE (sheet.getIcon (i).getStrokeFill(), strokes[(size_t) i]) << i;
        EXPECT_EQ (sheet.getIcon (i).getStrokeFill(), FillType (text)) << i;
    }
    EXPECT_EQ (sheet.getIcon (21).getFill(), FillType (sheet.findColour (10000)));
    EXPECT_EQ (sheet.getIcon (33).getStrokeFill(), FillType (sheet.findColour (10020)));
    // For this run of icons the test fixes no target colour; it just requires the stroke to differ
    // from the one under the default seed.
    for (int i = 83; i <= 89; ++i)
        EXPECT_NE (sheet.getIcon (i).getStrokeFill(), strokes[(size_t) i]) << i;

    for (int i : { 0, 1, 3, 4, 8, 13, 14, 32, 43, 51, 62, 70, 78 })
    {
        EXPECT_EQ (sheet.getIcon (i).getStrokeFill(), strokes[(size_t) i]) << i;
        EXPECT_EQ (sheet.getIcon (i).getFill(), fills[(size_t) i]) << i;
    }

    // Members sit in table order.
    EXPECT_EQ (&sheet.getIcon (0), &sheet.powerIcon);
    // Comparing addresses also shows that getIcon hands out the member itself and not a copy.
    EXPECT_EQ (&sheet.getIcon (40), &sheet.detachIcon);
    EXPECT_EQ (&sheet.getIcon (89), &sheet.peakIcon);
}

TEST (StyleSheetIcons, RandomIconsChangeAndPinnedBoundsHold)
{
    StyleSheet sheet;
    // The paths are copied by `auto`, so they keep the first shapes while rebuildIcons replaces
    // those in the sheet.
    auto faders = sheet.fadersIcon.getPath();
    auto noise = sheet.noiseIcon.getPath();

    // Four caps over 16 heights: the chance that ten rebuilds never change them is negligible.
    bool fadersChanged = false, noiseChanged = false;
    for (int i = 0; i < 10; ++i)
    {
        sheet.rebuildIcons();
        // Each rebuild is compared with the first shape, and the flag stays set once a difference
        // was seen. A single rebuild that happens to repeat the shape therefore does not fail the
        // test.
        fadersChanged = fadersChanged || sheet.fadersIcon.getPath() != faders;
        noiseChanged = noiseChanged || sheet.noiseIcon.getPath() != noise;

        const auto plus = sheet.plusIcon.getPath().getBounds();
        EXPECT_FLOAT_EQ (plus.getWidth(), 20.0f);
        EXPECT_FLOAT_EQ (plus.getHeight(), 20.0f);
        EXPECT_FLOAT_EQ (sheet.sineIcon.getPath().getBounds().getHeight(), 24.0f);

        const auto n = sheet.noiseIcon.getPath().getBounds();
        EXPECT_LE (n.getRight(), 200.5f);
        EXPECT_LE (n.getBottom(), 100.5f);
    }
    EXPECT_TRUE (fadersChanged);
    EXPECT_TRUE (noiseChanged);
}

TEST (StyleSheetProcess, OneSheetPerProcessAcrossSharedStateLifetimes)
{
    ensureStyleSheet();
    auto* first = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (first, nullptr);

    // Closing and reopening in a host builds the shared state anew: the sheet stays the same.
    for (int i = 0; i < 3; ++i)
    {
        // The pointer is released at the end of each pass. JUCE deletes a shared object with its
        // last pointer, so the next pass constructs it again as long as nobody else holds one.
        SharedResourcePointer<MySharedData> shared;
        EXPECT_EQ (&LookAndFeel::getDefaultLookAndFeel(), first);
    }

    // Something else made the default: the process's sheet is put back, not a new one.
    LookAndFeel_V4 other;
    // `other` lives on this test's stack, so the default must be switched back before the test
    // returns; later tests in the process rely on it too.
    LookAndFeel::setDefaultLookAndFeel (&other);
    ensureStyleSheet();
    EXPECT_EQ (&LookAndFeel::getDefaultLookAndFeel(), first);
}

} // namespace style_sheet_theme_test
