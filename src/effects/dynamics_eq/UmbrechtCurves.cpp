/*
 * Turns two editable lists of control points into gain tables that one reader thread can use
 * without locking. Points are evaluated under a bank's lock into a master table of negated dB,
 * which is then published through three rotating buffers; the reader takes the newest,
 * interpolates both banks and blends them by the morph amount. Changing or sorting points leaves
 * the tables as they are, so a refill has to follow. Evaluation relies on the points being in
 * increasing input order.
 */
#include "UmbrechtCurves.h"
#include <algorithm>
#include <cmath>

float warp (float x, float k) noexcept
{
    x = juce::jlimit (0.0f, 1.0f, x);
    return k == 1.0f ? x : std::pow (x, k);
}

// Undoes warp for the same positive k: with k = 2, warp takes 0.5 to 0.25 and this takes 0.25 back
// to 0.5.
float unwarp (float x, float k) noexcept
{
    x = juce::jlimit (0.0f, 1.0f, x);
    return k == 1.0f ? x : std::pow (x, 1.0f / k);
}

namespace
{
    // Replaces the 0..1 range and the name "none" that both levels are constructed with. Changing
    // a key would orphan the levels in saved states.
    void setUpLevel (MidiParam& p, const char* key)
    {
        p.setFullRange (-60.0f, 0.0f);
        p.setRange (-60.0f, 0.0f);
        p.setUnits ("dB");
        p.setLabel (key);
        p.setParamName (key); // the state key
        p.setRealValue (-60.0f);
    }
}

// ---- CurvePoint ------------------------------------------------------------------------

CurvePoint::CurvePoint()
    : in_dB ("none", juce::NormalisableRange<float> (0.0f, 1.0f)),
      out_dB ("none", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    setUpLevel (in_dB, "in_dB");
    setUpLevel (out_dB, "out_dB");
}

void CurvePoint::saveState (juce::ValueTree tree) const
{
    in_dB.saveState (tree);
    out_dB.saveState (tree);
    tree.setProperty ("active", active, nullptr);
    tree.setProperty ("curve_x", curve_x, nullptr);
    tree.setProperty ("curve_y", curve_y, nullptr);
    tree.setProperty ("curveType", curveType, nullptr);
}

void CurvePoint::loadState (juce::ValueTree tree)
{
    in_dB.loadState (tree);
    out_dB.loadState (tree);
    active = (bool) tree.getProperty ("active", active);
    curve_x = (float) tree.getProperty ("curve_x", curve_x);
    curve_y = (float) tree.getProperty ("curve_y", curve_y);
    curveType = (int) tree.getProperty ("curveType", curveType);
}

// ---- tables ----------------------------------------------------------------------------

UmbrechtCurves::Table::Table() = default;

// The indexes 0, 1 and 2 are always spread over back, middle and front, so writer and reader never
// hold the same buffer. If the reader has not taken the previous table, the exchange hands that
// one back to be overwritten next time.
void UmbrechtCurves::Table::publish() noexcept
{
    buffers[(size_t) back] = master;
    back = middle.exchange (back | freshBit, std::memory_order_acq_rel) & 3;
}

const float* UmbrechtCurves::Table::acquire() noexcept
{
    // Without the fresh bit the reader keeps its buffer; swapping anyway would bring back an older
    // table. The acquiring exchange pairs with the one in publish, making the copied entries
    // visible first.
    if ((middle.load (std::memory_order_relaxed) & freshBit) != 0)
        front = middle.exchange (front, std::memory_order_acq_rel) & 3;
    return buffers[(size_t) front].data();
}

// ---- banks -----------------------------------------------------------------------------

UmbrechtCurves::UmbrechtCurves()
{
    const float defaults[3][2] = { { -60.0f, -60.0f }, { -40.0f, -20.0f }, { 0.0f, -3.0f } };
    for (auto& bank : banks)
    {
        for (auto& d : defaults)
        {
            auto* p = bank.points.add (new CurvePoint());
            p->in_dB.setRealValue (d[0]);
            p->out_dB.setRealValue (d[1]);
        }
    }
    // Publishes both tables before any read; until then the buffers hold zeros, which read as 0 dB
    // output at every level.
    fillTables();
}

float UmbrechtCurves::evaluateCurve (int bankIndex, float x)
{
    auto& bank = getBank (bankIndex);
    const juce::ScopedLock sl (bank.lock);
    const auto& pts = bank.points;
    const int n = pts.size();
    if (n == 0)
        return x;

    if (pts[0]->in() >= x)
        return pts[0]->out();
    // A single point always returns here or above, giving a constant output. Past this line there
    // are at least two points and x lies strictly between the first and last inputs.
    if (pts[n - 1]->in() <= x)
        return pts[n - 1]->out();

    // With sorted points this stops at the last point whose input is not above x, so among points
    // with equal inputs the last one starts the segment.
    int i0 = 0;
    while (i0 + 1 < n && x >= pts[i0 + 1]->in())
        ++i0;
    const int i1 = juce::jmin (i0 + 1, n - 1);

    const auto* p0 = pts[i0];
    const auto in0 = p0->in(), in1 = pts[i1]->in();
    const auto C = in1 != in0 ? (x - in0) / (in1 - in0) : 0.0f;
    const auto D = pts[i1]->out() - p0->out();

    // The segment's starting point decides its shape. From output 0.2 to 0.6 at C = 0.5, type 0
    // gives 0.4; type 1 with curve_y = 1 has shape 0.75 and gives 0.5.
    if (p0->curveType == 0)
        return p0->out() + D * C;
    if (p0->curveType == 1)
        return p0->out() + D * segmentShape (C, p0->curve_y);
    return 1.0f;
}

void UmbrechtCurves::fillTable (int bankIndex)
{
    bankIndex = juce::jlimit (0, 1, bankIndex);
    std::array<float, tableLength> fresh;
    for (int k = 0; k < tableLength; ++k)
    {
        const auto v = evaluateCurve (bankIndex, (float) k / (float) (tableLength - 1));
        // Entry 0 is the -60 dB input and entry 999 the 0 dB input. An output v of 0.75 is -15 dB
        // and is stored as 15; lookUp flips the sign back.
        fresh[(size_t) k] = -(60.0f * v - 60.0f);
    }
    auto& t = tables[(size_t) bankIndex];
    const juce::ScopedLock sl (t.writeLock);
    t.master = fresh;
    t.publish();
}

// The entry lasts until the next fillTable, which rebuilds the master from the points. The whole
// table is published even for one entry, because the spare buffer may hold an older version.
void UmbrechtCurves::setTableEntry (int bankIndex, int index, float dB)
{
    if (! juce::isPositiveAndBelow (index, tableLength))
        return;
    auto& t = tables[(size_t) juce::jlimit (0, 1, bankIndex)];
    const juce::ScopedLock sl (t.writeLock);
    t.master[(size_t) index] = -dB;
    t.publish();
}

float UmbrechtCurves::getTableEntry (int bankIndex, int index) const
{
    if (! juce::isPositiveAndBelow (index, tableLength))
        return 0.0f;
    auto& t = tables[(size_t) juce::jlimit (0, 1, bankIndex)];
    const juce::ScopedLock sl (t.writeLock);
    return t.master[(size_t) index];
}

float UmbrechtCurves::lookUp (const float* entries, float e) noexcept
{
    const auto len = (float) tableLength;
    // Maps -60..0 dB to 0..999; adding len before fmod leaves that range unchanged. For e = -30
    // the sum is 1499.5 and f is 499.5, halfway between entries 499 and 500.
    const auto f = std::fmod ((len - 1.0f) * (1.0f - e / -60.0f) + len, len);
    const auto ia = (int) std::floor (f), ib = (int) std::ceil (f);
    const auto a = juce::isPositiveAndBelow (ia, tableLength) ? entries[ia] : 0.0f;
    const auto bv = juce::isPositiveAndBelow (ib, tableLength) ? entries[ib] : 0.0f;
    const auto u = f - std::floor (f);
    const auto value = u == 0.0f ? a : (u == 1.0f ? bv : a + (bv - a) * u);
    return -value;
}

namespace
{
    float detectorDb (float level) noexcept
    {
        // Zero and negative levels skip the logarithm and end at the -60 dB floor, while levels
        // above 1 end at 0 dB.
        auto L = level > 0.0f ? 20.0f * std::log10 (level) : -100.0f;
        return juce::jlimit (-60.0f, 0.0f, juce::jmax (-100.0f, L));
    }
}

// Gain is the blended output level minus the input level. Level 0.1 is -20 dB; outputs of -10 and
// -14 at morph 0.25 blend to -11, so the gain is +9 dB. This also acquires, so a pointer obtained
// earlier from readTable may be reused by the writer afterwards.
float UmbrechtCurves::gainCurve (float level, float morph) noexcept
{
    const auto e = detectorDb (level);
    const auto outA = lookUp (tables[0].acquire(), e), outB = lookUp (tables[1].acquire(), e);
    return (1.0f - morph) * outA + morph * outB - e;
}

float UmbrechtCurves::previewGainCurve (float level, float morph) const
{
    const auto e = detectorDb (level);
    float out[numBanks];
    for (int b = 0; b < numBanks; ++b)
    {
        auto& t = tables[(size_t) b];
        const juce::ScopedLock sl (t.writeLock);
        out[b] = lookUp (t.master.data(), e);
    }
    return (1.0f - morph) * out[0] + morph * out[1] - e;
}

void UmbrechtCurves::sortPoints (int bankIndex)
{
    auto& bank = getBank (bankIndex);
    const juce::ScopedLock sl (bank.lock);
    // Sorts a copy of the pointers, then moves the owned entries to match. No point is destroyed,
    // so pointers to them stay valid.
    std::vector<CurvePoint*> order (bank.points.begin(), bank.points.end());
    std::stable_sort (order.begin(), order.end(), [] (const CurvePoint* a, const CurvePoint* b)
                      { return a->in_dB.getRealValue() < b->in_dB.getRealValue(); });
    for (int i = 0; i < (int) order.size(); ++i)
    {
        const int from = bank.points.indexOf (order[(size_t) i]);
        if (from != i)
            bank.points.move (from, i);
    }
}

void UmbrechtCurves::saveState (juce::ValueTree tree)
{
    for (int b = 0; b < numBanks; ++b)
    {
        auto& bank = banks[(size_t) b];
        const juce::ScopedLock sl (bank.lock);
        const auto suffix = suffixOf (b);
        // Children left from a longer earlier save are not removed; the count keeps loadState from
        // reading them.
        tree.setProperty ("numCntlPoints" + suffix, bank.points.size(), nullptr);
        for (int j = 0; j < bank.points.size(); ++j)
            bank.points[j]->saveState (tree.getOrCreateChildWithName ("cntl" + suffix + juce::String (j), nullptr));
    }
}

void UmbrechtCurves::loadState (juce::ValueTree tree)
{
    for (int b = 0; b < numBanks; ++b)
    {
        const auto suffix = suffixOf (b);
        const int n = (int) tree.getProperty ("numCntlPoints" + suffix, -1);
        // A stored count of 0 does go on and empties the bank, which then evaluates as out = in.
        if (n < 0)
            continue;

        // Points are built outside the lock; the list is swapped under it.
        juce::OwnedArray<CurvePoint> fresh;
        for (int j = 0; j < n; ++j)
        {
            auto* p = fresh.add (new CurvePoint());
            p->loadState (tree.getOrCreateChildWithName ("cntl" + suffix + juce::String (j), nullptr));
        }
        auto& bank = banks[(size_t) b];
        {
            const juce::ScopedLock sl (bank.lock);
            // Afterwards fresh owns the old points and deletes them at the end of this pass,
            // outside the lock. Pointers to the bank's earlier points must not be used after a
            // load.
            bank.points.swapWith (fresh);
        }
        sortPoints (b);
    }
    fillTables();
}
