/*
 * Checks how knob artwork is recoloured and how drawables are made from it. Tinting in one pass is
 * held against a slow reference that replaces one grey after another, and drawings are compared by
 * object and by the tinted text they hand back.
 */
#include "ui/widgets/KnobLayer.h"
#include <gtest/gtest.h>

namespace knob_layer_test
{

using namespace juce;

namespace
{
    /** Tinting as the artwork's rule says it: every grey from black to white replaced in turn. */
    String tintByReplacingEachGrey (const String& text, Colour base)
    {
        // The order from black to white matters: a grey written by one step can be found and
        // replaced again by a later one, and the one-pass version has to give the same result.
        auto result = text;
        for (int i = 0; i <= 256; ++i)
        {
            const auto b = (float) i / 256.0f;
            result = result.replace ("#" + Colours::white.withBrightness (b).toDisplayString (false),
                                     "#" + base.withBrightness (b).toDisplayString (false));
            if (i == 256)
                result = result.replace ("white", "#" + base.withBrightness (1.0f).toDisplayString (false));
        }
        return result;
    }
}

TEST (KnobLayer, TintingInOnePassGivesWhatReplacingEachGreyInTurnGives)
{
    // A grey base maps greys onto other greys, which later steps replace again.
    const Colour bases[] = { Colour (0xff40a0ff), Colour (0xff808080), Colour (0xff202020), Colour (0x80ff0000) };
    // Besides greys the text holds near misses: a colour that is not grey, too few digits, one
    // digit too many and a lone # at the end.
    String text = "#EEEEFF #1E1E1E white url(#shade) #12345 #ABCDEF0 #";
    for (int i = 0; i < 4; ++i)
        text << KnobLayer::getArtwork (i);
    for (auto base : bases)
        EXPECT_EQ (KnobLayer::tint (text, base), tintByReplacingEachGrey (text, base)) << base.toString();
}

TEST (KnobLayer, DrawingsOfOneColourAreCopiesOfOneTint)
{
    const Colour base (0xff3070c0), white (0xffe0e0ff);
    String firstText, secondText;
    auto first = KnobLayer::createDrawing (1, base, white, firstText);
    auto second = KnobLayer::createDrawing (1, base, white, secondText);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // Equal tint, yet separate objects, so each caller owns its own drawing.
    EXPECT_NE (first.get(), second.get());
    EXPECT_EQ (firstText, KnobLayer::tint (KnobLayer::getArtwork (1), base));
    EXPECT_EQ (secondText, firstText);

    String otherText;
    KnobLayer::createDrawing (1, base.withRotatedHue (0.3f), white, otherText);
    EXPECT_NE (otherText, firstText);
    EXPECT_EQ (KnobLayer::createDrawing (7, base, white, otherText), nullptr) << "a layer without artwork";
}

} // namespace knob_layer_test
