// The value-tree comparator: natural, case-blind order by a primary then a secondary property,
// a strict weak ordering whatever the trees hold.

#include "presets_library/ValueTreeSorter.h"
#include <gtest/gtest.h>
#include <random>

namespace value_tree_sorter_test
{

namespace
{
    // A null argument leaves the property out altogether, which isn't the same as setting an empty
    // text.
    juce::ValueTree item (const char* artist, const char* title)
    {
        juce::ValueTree t ("item");
        if (artist != nullptr)
            t.setProperty ("artist", artist, nullptr);
        if (title != nullptr)
            t.setProperty ("title", title, nullptr);
        return t;
    }

    // Reduces a result to -1, 0 or 1, since only the sign of a comparison matters: -7 gives 0 - 1
    // = -1.
    int sign (int v) { return (v > 0) - (v < 0); }
}

TEST (ValueTreeSorter, comparesNaturallyIgnoringCaseThenByTheSecondProperty)
{
    ValueTreeSorter sorter;
    sorter.setSortProperties ("artist", "title");
    // Digits compare as numbers, so "Track 2" comes before "Track 10", although '1' sorts before
    // '2' as a character. "A" and "a" tie, so the titles decide and z comes after y. "b" against
    // "A" is settled by the artist, and the titles x and z aren't looked at.
    const struct { const char* a[2]; const char* b[2]; int expected; } cases[] = {
        { { "Track 2", nullptr }, { "Track 10", nullptr }, -1 },
        { { "track 2", nullptr }, { "Track 2", nullptr }, 0 },
        { { "A", "z" }, { "a", "y" }, 1 },
        { { "b", "x" }, { "A", "z" }, 1 },
        { { nullptr, nullptr }, { "Anything", nullptr }, -1 }, // missing reads as empty text on both sides
        { { "Anything", nullptr }, { nullptr, nullptr }, 1 },
        { { nullptr, nullptr }, { nullptr, nullptr }, 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ (sign (sorter.compareElements (item (c.a[0], c.a[1]), item (c.b[0], c.b[1]))), c.expected)
            << (c.a[0] ? c.a[0] : "-") << "/" << (c.a[1] ? c.a[1] : "-") << " vs "
            << (c.b[0] ? c.b[0] : "-") << "/" << (c.b[1] ? c.b[1] : "-");

    juce::ValueTree list ("list");
    for (auto [artist, title] : { std::pair { "b", "x" }, { "A", "z" }, { "a", "y" } })
        list.appendChild (item (artist, title), nullptr);
    list.sort (sorter, nullptr, true);
    juce::StringArray order;
    for (auto child : list)
        order.add (child["artist"].toString() + child["title"].toString());
    // "a" and "A" are equal as artists, so title y goes before z, and "bx" comes last.
    EXPECT_EQ (order, juce::StringArray ("ay", "Az", "bx"));

    ValueTreeSorter unsorted;
    unsorted.setSortProperties ({}, "title");
    // Without a primary property the secondary one isn't consulted either, although x and y
    // differ.
    EXPECT_EQ (unsorted.compareElements (item ("a", "x"), item ("b", "y")), 0) << "no primary: no order at all";
}

TEST (ValueTreeSorter, tenThousandRandomTreesGiveAStrictWeakOrderingAndSortCleanly)
{
    // The fixed seed gives the same trees and picks on each run, so a failure can be repeated.
    std::mt19937 rng (20261216);
    // Blanks, leading zeros, mixed case, punctuation and a non-ASCII letter: joined at random they
    // give texts such as "007" beside "Track 01", where rules for numbers and for characters can
    // contradict each other.
    const char* pieces[] = { "", " ", "a", "A", "b", "B", "z", "0", "00", "1", "01", "2", "9", "10", "007",
                             "Track ", "track", "-", "_", ".", "\u00e9", "  " };
    auto randomText = [&]
    {
        juce::String s;
        // Joins 0 to 3 pieces, so empty texts occur as well. The pointer type tells JUCE that the
        // bytes are UTF-8.
        for (int n = (int) (rng() % 4); --n >= 0;)
            s << juce::String (juce::CharPointer_UTF8 (pieces[rng() % std::size (pieces)]));
        return s;
    };

    juce::Array<juce::ValueTree> trees;
    juce::ValueTree list ("list");
    for (int i = 0; i < 10000; ++i)
    {
        juce::ValueTree t ("item");
        // About one tree in five lacks the property, and the title is left out independently of
        // the artist.
        if (rng() % 5 != 0)
            t.setProperty ("artist", randomText(), nullptr);
        if (rng() % 5 != 0)
            t.setProperty ("title", randomText(), nullptr);
        // The order of insertion, which the sorter isn't told about; it is used below to check
        // stability.
        t.setProperty ("index", i, nullptr);
        trees.add (t);
        list.appendChild (t, nullptr);
    }
    // Property-less trees too.
    for (int i = 0; i < 20; ++i)
    {
        trees.add (juce::ValueTree ("empty"));
        list.appendChild (juce::ValueTree ("empty"), nullptr);
    }

    ValueTreeSorter sorter;
    sorter.setSortProperties ("artist", "title");
    auto pick = [&] { return trees.getReference ((int) (rng() % (unsigned) trees.size())); };
    int failures = 0;
    // Stops after five failures to keep the log short. A round can add two, so six are possible.
    for (int round = 0; round < 200000 && failures < 5; ++round)
    {
        const auto a = pick(), b = pick(), c = pick();
        const int ab = sign (sorter.compareElements (a, b)), ba = sign (sorter.compareElements (b, a));
        const int bc = sign (sorter.compareElements (b, c)), ac = sign (sorter.compareElements (a, c));
        // Also covers ties: if a equals b, then b must equal a.
        if (ab != -ba)
        {
            ++failures;
            ADD_FAILURE() << "not antisymmetric: '" << a["artist"].toString() << "' '" << b["artist"].toString() << "'";
        }
        // Ties are included on purpose. If a equals b and b equals c, both halves apply, and a
        // must equal c.
        if ((ab <= 0 && bc <= 0 && ac > 0) || (ab >= 0 && bc >= 0 && ac < 0))
        {
            ++failures;
            ADD_FAILURE() << "not transitive: '" << a["artist"].toString() << "/" << a["title"].toString() << "' '"
                          << b["artist"].toString() << "/" << b["title"].toString() << "' '"
                          << c["artist"].toString() << "/" << c["title"].toString() << "'";
        }
    }

    list.sort (sorter, nullptr, true);
    ASSERT_EQ (list.getNumChildren(), 10020);
    for (int i = 1; i < list.getNumChildren(); ++i)
    {
        // Checking neighbours is enough for the whole list, given the transitivity tested above.
        ASSERT_LE (sorter.compareElements (list.getChild (i - 1), list.getChild (i)), 0) << "at " << i;
        // Stable: equal neighbours keep their order of insertion.
        if (sorter.compareElements (list.getChild (i - 1), list.getChild (i)) == 0
            && list.getChild (i - 1).hasProperty ("index") && list.getChild (i).hasProperty ("index"))
            ASSERT_LT ((int) list.getChild (i - 1)["index"], (int) list.getChild (i)["index"]) << "at " << i;
    }
}

} // namespace value_tree_sorter_test
