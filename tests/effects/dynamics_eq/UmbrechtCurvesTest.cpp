/*
 * Checks a two-bank transfer curve that turns a linear input level into a gain in dB.
 * evaluateCurve works straight from a bank's points on a 0 to 1 scale that spans -60 to 0 dB,
 * while gainCurve reads a table sampled from them. After points are edited, fillTable, fillTables
 * or loadState has to run before gainCurve is asked about them.
 */
#include "effects/dynamics_eq/UmbrechtCurves.h"
#include <gtest/gtest.h>
#include <cmath>

namespace umbrecht_curves_test
{

namespace
{
    float gainOf (float dB) { return std::pow (10.0f, dB / 20.0f); }

    // Replaces the bank's points in the order given and leaves its table alone, so a caller that
    // goes on to gainCurve must refill the table first.
    void setPoints (UmbrechtCurves& c, int bank, std::initializer_list<std::pair<float, float>> pts, int type = 1, float curveY = 0.5f)
    {
        auto& b = c.getBank (bank);
        // Held over the clear and every add, so code that takes the same lock never meets a
        // half-built list.
        const juce::ScopedLock sl (b.lock);
        b.points.clear();
        for (auto& [in, out] : pts)
        {
            auto* p = b.points.add (new CurvePoint());
            p->in_dB.setRealValue (in);
            p->out_dB.setRealValue (out);
            p->curveType = type;
            p->curve_y = curveY;
        }
    }
}

TEST (UmbrechtCurves, defaultCurveGivesTheGainOfItsPointsAndClampsTheInput)
{
    UmbrechtCurves c;
    struct Case { float inDb, gainDb; };
    // -40 -> -20, 0 -> -3, below -60 reads -60 (output -60 at unity), above 0 reads 0.
    const Case cases[] = { { -40.0f, 20.0f }, { 0.0f, -3.0f }, { -60.0f, 0.0f }, { -70.0f, 0.0f }, { 6.0f, -3.0f }, { -50.0f, 10.0f } };
    for (auto& k : cases)
        EXPECT_NEAR (c.gainCurve (gainOf (k.inDb), 0.0f), k.gainDb, 0.1f) << k.inDb;
    EXPECT_NEAR (c.gainCurve (0.0f, 0.0f), 0.0f, 1e-4f); // silence is -100, clamped to -60
    // Entries are evenly spaced over 60 dB: 333 / 999 is a third of the way up, so -60 + 20 = -40
    // dB.
    EXPECT_NEAR (c.getTableEntry (0, 333), 20.0f, 1e-3f);  // negated output at -40 dB
    EXPECT_NEAR (c.getTableEntry (0, 999), 3.0f, 1e-3f);
}

TEST (UmbrechtCurves, segmentShapesFollowTheirTypeAndControlHeight)
{
    UmbrechtCurves c;
    struct Case { int type; float curveY, expected; };
    // Points (-60, -60) and (0, 0): x and out are the same normalised line; at t = 0.25:
    const Case cases[] = { { 1, 0.5f, 0.25f }, { 1, 1.0f, 0.4375f }, { 1, 0.0f, 0.0625f }, { 0, 1.0f, 0.25f }, { 7, 0.5f, 1.0f } };
    for (auto& k : cases)
    {
        setPoints (c, 0, { { -60.0f, -60.0f }, { 0.0f, 0.0f } }, k.type, k.curveY);
        EXPECT_NEAR (c.evaluateCurve (0, 0.25f), k.expected, 1e-5f) << k.type << " " << k.curveY;
    }
    setPoints (c, 1, { { -30.0f, -12.0f } }); // one point: flat
    for (float x : { 0.0f, 0.3f, 1.0f })
        EXPECT_NEAR (c.evaluateCurve (1, x), 48.0f / 60.0f, 1e-5f);
    setPoints (c, 1, {});
    EXPECT_FLOAT_EQ (c.evaluateCurve (1, 0.3f), 0.3f); // no points: out = in
}

TEST (UmbrechtCurves, morphAveragesTheBanksOutputLevels)
{
    UmbrechtCurves c;
    // Bank B is flat at -30 dB, so at -50 its gain is 20 while bank A gives 10. Halfway must read
    // 15: the mean is taken in dB, as averaging linear gains would give about 16.4.
    setPoints (c, 1, { { -60.0f, -30.0f }, { 0.0f, -30.0f } }, 0);
    c.fillTable (1);
    for (float inDb : { -50.0f, -40.0f, -10.0f })
    {
        const auto a = c.gainCurve (gainOf (inDb), 0.0f);
        const auto b = c.gainCurve (gainOf (inDb), 1.0f);
        EXPECT_NEAR (b, -30.0f - inDb, 0.05f);
        EXPECT_NEAR (c.gainCurve (gainOf (inDb), 0.5f), 0.5f * (a + b), 1e-4f) << inDb;
    }
}

TEST (UmbrechtCurves, tableEntriesAreFixedLengthAndPublishedWhole)
{
    UmbrechtCurves c;
    // The setter takes the output level itself, so -35 at the -40 dB entry is a gain of 5, whereas
    // getTableEntry returns levels negated.
    c.setTableEntry (0, 333, -35.0f);
    EXPECT_NEAR (c.gainCurve (gainOf (-40.0f), 0.0f), 5.0f, 1e-3f);
    c.setTableEntry (0, 1000, -1.0f); // past the end: ignored, nothing grows
    c.setTableEntry (0, -1, -1.0f);
    EXPECT_FLOAT_EQ (c.getTableEntry (0, 1000), 0.0f);
    // Full scale reads the last entry, 999, which shows that neither stray write landed there.
    EXPECT_NEAR (c.gainCurve (1.0f, 0.0f), -3.0f, 1e-3f);
    c.fillTables(); // back to the curve
    EXPECT_NEAR (c.gainCurve (gainOf (-40.0f), 0.0f), 20.0f, 1e-3f);
}

TEST (UmbrechtCurves, stateRoundTripsSortsAndKeepsABankWithoutACount)
{
    UmbrechtCurves source;
    setPoints (source, 0, { { 0.0f, -1.0f }, { -50.0f, -45.0f }, { -20.0f, -10.0f } }, 0); // unsorted
    {
        auto& b = source.getBank (0);
        // Index 1 is the -50 dB point as inserted. Sorting on load moves it to index 0, and its
        // height and active flag must travel with it.
        b.points[1]->curve_y = 0.8f;
        b.points[1]->active = true;
    }
    setPoints (source, 1, { { -10.0f, -10.0f } });
    juce::ValueTree tree ("state");
    source.saveState (tree);
    EXPECT_EQ ((int) tree["numCntlPoints"], 3);
    EXPECT_EQ ((int) tree["numCntlPointsB"], 1);
    ASSERT_TRUE (tree.getChildWithName ("cntl2").isValid());
    ASSERT_TRUE (tree.getChildWithName ("cntlB0").getChildWithName ("in_dB").isValid());

    UmbrechtCurves loaded;
    loaded.loadState (tree);
    auto& a = loaded.getBank (0);
    ASSERT_EQ (a.points.size(), 3);
    const float expectedIn[] = { -50.0f, -20.0f, 0.0f };
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR (a.points[j]->in_dB.getRealValue(), expectedIn[j], 1e-3f) << j;
    EXPECT_NEAR (a.points[0]->curve_y, 0.8f, 1e-6f);
    EXPECT_TRUE (a.points[0]->active);
    EXPECT_EQ (a.points[0]->curveType, 0);
    // No fill call is needed here, as loadState has already rebuilt the tables.
    EXPECT_NEAR (loaded.gainCurve (gainOf (-20.0f), 0.0f), 10.0f, 0.05f);
    EXPECT_NEAR (loaded.gainCurve (gainOf (-20.0f), 1.0f), 10.0f, 0.05f); // B flat at -10

    juce::ValueTree onlyA ("state");
    // A count of zero empties a bank, which is different from a missing count.
    onlyA.setProperty ("numCntlPoints", 0, nullptr);
    loaded.loadState (onlyA);
    EXPECT_EQ (loaded.getBank (0).points.size(), 0);
    EXPECT_EQ (loaded.getBank (1).points.size(), 1); // no B count: B kept
    EXPECT_NEAR (loaded.gainCurve (gainOf (-30.0f), 0.0f), 0.0f, 0.05f); // no points: 0 dB
}

TEST (UmbrechtCurves, warpAndUnwarpClampAndInvert)
{
    EXPECT_FLOAT_EQ (warp (0.5f, 2.0f), 0.25f);
    EXPECT_FLOAT_EQ (unwarp (0.25f, 2.0f), 0.5f);
    EXPECT_FLOAT_EQ (warp (1.7f, 1.5f), 1.0f);
    // Clamping comes before the root, since a fractional power of a negative number is not a
    // number.
    EXPECT_FLOAT_EQ (unwarp (-0.2f, 3.0f), 0.0f);
    EXPECT_FLOAT_EQ (warp (0.3f, 1.0f), 0.3f);
    EXPECT_NEAR (unwarp (warp (0.37f, 1.5f), 1.5f), 0.37f, 1e-6f);
}

} // namespace umbrecht_curves_test
