/*
 * Checks which typefaces a StyleSheet supplies, how it measures text and which font heights it
 * picks for buttons and toggles. Sheets share one upright and italic pair through shared
 * ownership, so the lifetime test first releases the process's sheet and puts it back at the end.
 * Tests that go through JUCE's Font or the static measuring functions call ensureStyleSheet first,
 * because JUCE resolves fonts through the default look and feel.
 */
#include "UiTestKit.h"
#include "ui/widgets/StyleSheet.h"

namespace typeface_test
{

using namespace juce;

TEST (Typefaces, SheetsShareOnePairAndALaterSheetMakesANewOne)
{
    // Only sheets keep the faces alive: take the process's sheet away for the test.
    releaseStyleSheet();
    // A weak pointer watches the pair without owning it, so its expiry proves that the last sheet
    // freed the faces.
    std::weak_ptr<StyleSheet::Typefaces> firstPair;
    {
        auto a = std::make_unique<StyleSheet>();
        auto b = std::make_unique<StyleSheet>();
        EXPECT_EQ (a->getTypefaces(), b->getTypefaces());
        // Both faces report the same family name, so the style is what tells them apart.
        EXPECT_EQ (a->getTypefaces()->upright->getName(), "Poppins");
        EXPECT_EQ (a->getTypefaces()->italic->getName(), "Poppins");
        EXPECT_TRUE (a->getTypefaces()->italic->getStyle().containsIgnoreCase ("Italic"));
        EXPECT_FALSE (a->getTypefaces()->upright->getStyle().containsIgnoreCase ("Italic"));
        firstPair = a->getTypefaces();
    }
    EXPECT_TRUE (firstPair.expired());

    {
        StyleSheet later;
        EXPECT_NE (later.getTypefaces(), nullptr);
        EXPECT_EQ (later.getTypefaces()->upright->getName(), "Poppins");
        // An expired weak pointer cannot come back to life, so the later sheet's pair is a newly
        // made one.
        EXPECT_TRUE (firstPair.expired());
    }

    ensureStyleSheet();
    ASSERT_NE (dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (Typefaces, FontsResolveByItalicFlagOnly)
{
    StyleSheet sheet;
    // The reference stays valid because `sheet`, which shares ownership of the pair, outlives the
    // loop.
    auto& faces = *sheet.getTypefaces();

    struct Case { const char* name; Font font; bool italic; };
    const Case cases[] = {
        { "plain", Font (12.0f), false },
        { "bold", Font (30.0f, Font::bold), false },
        { "named face", Font ("Some Other Face", 14.0f, Font::plain), false },
        { "italic", Font (12.0f, Font::italic), true },
        { "bold italic", Font (12.0f, Font::bold | Font::italic), true },
        { "oblique style", Font ("Some Other Face", "Oblique", 12.0f), true },
    };
    for (auto& c : cases)
        EXPECT_EQ (sheet.getTypefaceForFont (c.font), c.italic ? faces.italic : faces.upright) << c.name;
}

TEST (Typefaces, DefaultFontDrawsInPoppins)
{
    ensureStyleSheet();
    EXPECT_EQ (Font (14.0f).getTypefacePtr()->getName(), "Poppins");
    EXPECT_EQ (Font (14.0f, Font::italic).getTypefacePtr()->getStyle().containsIgnoreCase ("Italic"), true);
}

TEST (TextBounds, MeasuresTheFirstLineOnly)
{
    ensureStyleSheet();
    const Font font (20.0f);

    EXPECT_EQ (StyleSheet::getTextBounds (font, {}), Rectangle<float>());

    const auto a = StyleSheet::getTextBounds (font, "a");
    const auto ab = StyleSheet::getTextBounds (font, "ab");
    // The second line is far wider than the first, so a width equal to that of "a" shows that it
    // was left out.
    const auto twoLines = StyleSheet::getTextBounds (font, "a\nbbbbbbbb");
    EXPECT_GT (a.getWidth(), 0.0f);
    EXPECT_GT (ab.getWidth(), a.getWidth());
    EXPECT_EQ (a.getX(), 0.0f);
    EXPECT_NEAR (twoLines.getWidth(), a.getWidth(), 0.5f);
    EXPECT_NEAR (twoLines.getHeight(), a.getHeight(), 0.5f);
    EXPECT_NEAR (a.getHeight(), font.getAscent() + font.getDescent(), 1.0f);

    // Centred text in an unlimited width still starts at x = 0.
    AttributedString centred;
    centred.setJustification (Justification::centred);
    centred.append ("ab", font);
    const auto c = StyleSheet::getAttributedTextBounds (centred);
    EXPECT_EQ (c.getX(), 0.0f);
    EXPECT_NEAR (c.getWidth(), ab.getWidth(), 0.5f);
}

TEST (FontRules, ButtonAndToggleTextHeights)
{
    StyleSheet sheet;
    TextButton button;
    // The pairs fit 0.7 times the button height with a ceiling of 16: 20 gives 14, 23 gives 16.1
    // and is cut to 16, and 40 would give 28.
    const std::pair<int, float> textButton[] = { { 20, 14.0f }, { 10, 7.0f }, { 23, 16.0f }, { 40, 16.0f } };
    for (auto [h, expected] : textButton)
        EXPECT_FLOAT_EQ (sheet.getTextButtonFont (button, h).getHeight(), expected) << h;

    // Here the pairs fit 0.75 times the height with a ceiling of 12: 12 gives 9, and 40 would give
    // 30 but stays at 12.
    const std::pair<int, float> toggle[] = { { 16, 12.0f }, { 12, 9.0f }, { 40, 12.0f } };
    for (auto [h, expected] : toggle)
        EXPECT_FLOAT_EQ (StyleSheet::getToggleTextHeight (h), expected) << h;
}

} // namespace typeface_test
