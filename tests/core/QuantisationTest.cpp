#include "ui/widgets/ParameterMenu.h"
#include "core/Quantisation.h"
#include <gtest/gtest.h>
#include <cmath>
#include <set>

namespace quantisation_test
{

TEST (BeatQuantisation, snapsLengthsToTheGridOfEachIndex)
{
    struct Case { double x; int index; double expected; };
    const Case cases[] = {
        { 0.3, 3, 0.25 },          // straight: the nearest power of two
        { 0.3, 2, 0.375 },         // dotted: 0.3 > 1.1 x 0.25 doubles the power to 0.5, times 0.75
        { 0.3, 4, 1.0 / 3.0 },     // triplets of the doubled power
        { 0.26, 2, 0.1875 },       // not beyond 1.1 x p: dotted of 0.25
        { -0.5, 3, -0.5 },         // the sign is kept
        { 0.45, 5, 0.5 },          // common: above 0.8 q
        { 0.33, 5, 1.0 / 3.0 },    // common: at most 0.68 q gives the triplet
        { 0.7, 5, 0.75 },          // common: dotted band
        { 2.5, 6, 3.0 },           // all ints: halves away from zero
        { 2.4, 9, 2.0 },
        { 3.0, 7, 4.0 },           // index 7: 3 -> 4, 4 -> 6
        { 4.0, 7, 6.0 },
        { 4.9, 7, 6.0 },
        { 3.0, 8, 4.0 },           // index 8: 3 -> 4, 4 -> 4, 5 -> 6
        { 4.0, 8, 4.0 },
        { 5.0, 8, 6.0 },
        { 2.6, 10, 3.0 },          // index 10: whole numbers above 1 ...
        { 0.3, 10, 3.0 },          // ... reciprocals below
        { 7.0, 11, 6.0 },          // index 11: multiples of five plus one
        { 12.0, 11, 11.0 },
        { 0.3, 0, 0.3 },           // no quantisation
        { 0.3, 42, 0.3 },          // unknown indexes leave the value
    };

    for (const auto& c : cases)
        EXPECT_NEAR (quantizeBeatValue (c.x, c.index), c.expected, 1e-9) << "x " << c.x << " index " << c.index;
}

TEST (BeatQuantisation, lengthsBelowA256thVanishForEveryIndex)
{
    for (int index = 0; index <= 12; ++index)
    {
        EXPECT_EQ (quantizeBeatValue (0.003, index), 0.0) << index;
        EXPECT_EQ (quantizeBeatValue (-0.003, index), 0.0) << index;
    }
    EXPECT_EQ (quantizeBeatValue (0.0, 3), 0.0);
}

TEST (PitchQuantisation, movesUpToTheNextNoteOfTheScale)
{
    struct Case { int baseKey, mask; double x, expected; };
    const Case cases[] = {
        { 0, 2741, 1.0, 2.0 },     // C sharp is not in C major: up to D
        { 0, 2741, 11.7, 11.0 },   // B is in the scale; the fraction is dropped
        { 0, 2741, 12.0, 12.0 },
        { 2, 2741, 0.0, 1.0 },     // base key 2: class 10 is not allowed, 11 is
        { 0, 2741, 6.0, 7.0 },
        { 0, 2741, -1.0, -1.0 },   // below the base key: the octave below
        { 0, 1, 3.7, 3.7 },        // mask 1 means no quantisation
        { 0, 0, 3.7, 3.7 },
        { 0, 4095, 3.9, 3.0 },     // every class allowed: only the fraction goes
        { 0, 4095, 23.2, 23.0 },
        { 0, 661, 5.0, 7.0 },      // major pentatonic: 0 2 4 7 9
        { 0, 661, 10.0, 12.0 },    // beyond the last allowed class: the first of the next octave
    };

    for (const auto& c : cases)
        EXPECT_EQ (quantizePitchToScale (c.baseKey, c.mask, c.x), c.expected)
            << "base " << c.baseKey << " mask " << c.mask << " x " << c.x;
}

TEST (WholeNumbers, aHairEitherSideOfAWholeNumberIsThatNumberOnBothSidesOfZero)
{
    struct Case { double x, whole, semis; };   // semis: the "semis" scale (every class)
    const Case cases[] = {
        { -12.99998, -13.0, -13.0 },   // a host's -13 read through a float round trip
        { -13.00002, -13.0, -13.0 },
        { 12.99998, 13.0, 13.0 },
        { 13.00002, 13.0, 13.0 },
        { -0.00002, 0.0, 0.0 },
        { 0.00002, 0.0, 0.0 },
        { -1.99999, -2.0, -2.0 },
        { 1.99999, 2.0, 2.0 },
        { 23.9999, 24.0, 24.0 },
        { -23.9999, -24.0, -24.0 },
        { 2.7, 2.0, 2.0 },             // beyond the hair the fraction still goes
        { -2.7, -2.0, -2.0 },
        { 127.98, 127.0, 127.0 },      // the hair grows with the value, but stays a hair
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (wholeNumberOf (c.x), c.whole) << c.x;
        EXPECT_EQ (quantizePitchToScale (0, 4095, c.x), c.semis) << c.x;
        EXPECT_FALSE (std::signbit (wholeNumberOf (c.x)) && wholeNumberOf (c.x) == 0.0) << c.x << " gives -0";
    }
    EXPECT_EQ (quantizePitchToScale (0, 2741, 0.99999), 2.0) << "C major: a hair below C sharp is C sharp, then D";
    EXPECT_EQ (quantizePitchToScale (0, 2741, -0.99999), -1.0) << "a hair above -1 is B below";
}

TEST (QuantisationMenus, offerTheIndexesAndScalesWithTheirIds)
{
    ASSERT_EQ (beatQuantisationChoices.size(), 6u);
    EXPECT_STREQ (beatQuantisationChoices[2].name, "straight");
    EXPECT_EQ (beatQuantisationChoices[2].value, 3);
    EXPECT_EQ (beatQuantisationChoices.back().value, 6);
    EXPECT_TRUE (isWholeNumberBeatIndex (6));
    EXPECT_TRUE (isWholeNumberBeatIndex (9));
    EXPECT_FALSE (isWholeNumberBeatIndex (5));

    ASSERT_EQ (pitchScaleChoices.size(), 18u);
    EXPECT_EQ (pitchScaleChoices[0].value, 1);
    EXPECT_EQ (pitchScaleChoices[1].value, 4095);
    EXPECT_STREQ (pitchScaleChoices[2].name, "major");
    EXPECT_EQ (pitchScaleChoices[2].value, 2741);
    EXPECT_STREQ (pitchScaleChoices.back().name, "Mel Minor Asc");
    EXPECT_EQ (pitchScaleChoices.back().value, 2733);

    // Every scale holds its root, and masks are unique.
    std::set<int> masks;
    for (auto& c : pitchScaleChoices)
    {
        EXPECT_EQ (c.value & 1, 1) << c.name;
        EXPECT_LT (c.value, 4096) << c.name;
        EXPECT_TRUE (masks.insert (c.value).second) << c.name;
    }
    EXPECT_EQ (pitchMenuIdBase + 2741, 42741);
    EXPECT_EQ (beatMenuIdBase + 3, 50003);
}

TEST (QuantisationMenus, tickOnlyTheItemOfTheCurrentMaskOrIndex)
{
    struct Case { int current; bool pitch; juce::StringArray ticked; };
    const Case cases[] = {
        { 1257, true, { "min blue" } },
        { 669, true, { "maj blue" } },
        { 1, true, { "none" } },
        { 2773, true, { "locrian" } },
        { 0, false, { "none" } },
        { -1, false, { "none" } },
        { 1, false, {} },
        { 4, false, { "triplets" } },
    };
    for (const auto& c : cases)
    {
        const auto menu = createQuantizationMenu (c.current, c.pitch);
        juce::StringArray ticked;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            EXPECT_TRUE (item.isEnabled) << item.text;
            if (item.isTicked)
                ticked.add (item.text);
        }
        EXPECT_EQ (ticked, c.ticked) << c.current << (c.pitch ? " pitch" : " rhythm");
    }
    EXPECT_EQ (createQuantizationMenu (1, true).getNumItems(), 18);
    EXPECT_EQ (createQuantizationMenu (0, false).getNumItems(), 6);
}

} // namespace quantisation_test
