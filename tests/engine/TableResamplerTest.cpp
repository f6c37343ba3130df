/*
 * Checks a reader that walks a float table at a rate given per output sample, interpolating and
 * smoothing as it goes, and that also fits a cyclic table to another length. In the block tests,
 * reset gives the filters a starting value, seek follows with position and direction, and read or
 * readPair then takes a start position and returns the distance travelled. The caller adds that
 * distance to get the next block's start. Expected values come from tables simple enough to work
 * out by hand, from a second reader fed differently, or from JUCE's own filter. Random tables use
 * fixed seeds, so a failure repeats.
 */
#include "engine/TableResampler.h"
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <vector>

namespace table_resampler_test
{

namespace
{
    // One rate per output sample, so n is also the number of samples a read with these rates
    // produces.
    std::vector<float> constantRates (int n, float rate) { return std::vector<float> ((size_t) n, rate); }

    // Treats the table as one closed cycle: the last entry is compared with the first, so a
    // crossing at the join counts too. A value of exactly 0 belongs to the low side, so -1, 0, 1
    // counts once, at the step from 0 to 1. An empty table gives 0, as the modulo is never
    // reached.
    int countUpwardZeroCrossings (const juce::Array<float>& t)
    {
        int crossings = 0;
        for (int i = 0; i < t.size(); ++i)
            if (t[i] <= 0.0f && t[(i + 1) % t.size()] > 0.0f)
                ++crossings;
        return crossings;
    }
}

TEST (TableResampler, VerySlowRateFadesTowardsStandstill)
{
    // A constant table: the smoothing filters settle on the scaled value.
    std::vector<float> table (1024, 1.0f);
    TableResampler r;
    r.reset (1.0f);
    auto rates = constantRates (20000, 0.005f);
    std::vector<float> out (rates.size());
    r.read (out.data(), table.data(), (int) table.size(), 10.0f, rates.data(), (int) rates.size());
    EXPECT_NEAR (out.back(), 0.5f, 1.0e-3f);

    // Without the filters the halving shows in the very first sample, so it belongs to the read
    // itself and not to the smoothing.
    r.setFiltering (false);
    r.read (out.data(), table.data(), (int) table.size(), 10.0f, rates.data(), 4);
    EXPECT_NEAR (out[0], 0.5f, 1.0e-6f);
}

// Each entry holds its own index, so an unfiltered output is the position that was read, after
// clamping. Sample 2 lies two steps from the start: 80 gives 82, clamped to 63; 63.5 gives 65.5,
// also 63; -20 gives -18, clamped to 0; -5 at rate -1 gives -7, also 0. Wrapping would give other
// entries, such as 18 for position 82.
TEST (TableResampler, PositionsOutsideTheTableClampAndNeverWrap)
{
    std::vector<float> table (64);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = (float) i;

    struct Case { float start; float rate; float expected; };
    const Case cases[] = { { 80.0f, 1.0f, 63.0f }, { 63.5f, 1.0f, 63.0f }, { -20.0f, 1.0f, 0.0f }, { -5.0f, -1.0f, 0.0f } };
    for (const auto& c : cases)
    {
        TableResampler r;
        r.setFiltering (false);
        r.reset (table[0]);
        auto rates = constantRates (8, c.rate);
        std::vector<float> out (rates.size());
        const auto travelled = r.read (out.data(), table.data(), (int) table.size(), c.start, rates.data(), (int) rates.size());
        // The distance is the plain sum of the rates, 8 or -8 here, even though the reads
        // themselves were clamped. A caller's position therefore keeps moving outside the table.
        EXPECT_DOUBLE_EQ (travelled, 8.0 * c.rate);
        EXPECT_FLOAT_EQ (out[2], c.expected) << "start " << c.start;
    }
}

// The first sample is read at the start position, before any rate is added: 1.25 gives 12.5, then
// 1.75 gives 17.5. Going backwards, 3.25 gives 32.5 and 2.75 gives 27.5, so the fraction is still
// measured from the lower entry. The second read begins where its argument says, not where the
// first one ended.
TEST (TableResampler, InterpolatesBetweenNeighboursInBothDirections)
{
    std::vector<float> table { 0.0f, 10.0f, 20.0f, 30.0f, 40.0f };
    TableResampler r;
    r.setFiltering (false);
    float out[3];
    const float fwd[] = { 0.5f, 0.5f, 0.5f };
    r.read (out, table.data(), 5, 1.25f, fwd, 3);
    EXPECT_FLOAT_EQ (out[0], 12.5f);
    EXPECT_FLOAT_EQ (out[1], 17.5f);
    const float back[] = { -0.5f, -0.5f, -0.5f };
    r.read (out, table.data(), 5, 3.25f, back, 3);
    EXPECT_FLOAT_EQ (out[0], 32.5f);
    EXPECT_FLOAT_EQ (out[1], 27.5f);
}

// From a design at 1.0, moves to 1.04 and 0.96 keep the filters, while 1.06 and 0.9 redesign them.
// The ratio reported is that of the current design, so it stays at 1.0 after a move to 1.04.
TEST (TableResampler, RateHysteresisRedesignsOnlyOnLargeMoves)
{
    struct Case { float to; bool redesign; };
    for (const auto c : { Case { 1.04f, false }, Case { 0.96f, false }, Case { 1.06f, true }, Case { 0.9f, true } })
    {
        TableResampler r;
        r.setRate (1.0f);
        // Taken after the first setRate, so a design made for that call is not counted as the
        // second one's.
        const auto before = r.getDesignCount();
        r.setRate (c.to);
        EXPECT_EQ (r.getDesignCount() != before, c.redesign) << c.to;
        EXPECT_DOUBLE_EQ (r.getRatio(), c.redesign ? (double) c.to : 1.0);
    }
}

// At rate 2 the tone makes 0.8 cycles per output sample, which folds to 0.2 and is plainly audible
// unless it is filtered out first. The read covers 6000 of the 8192 entries, so it never reaches
// the end.
TEST (TableResampler, DecimatingReadAttenuatesAboveTheNewNyquist)
{
    // A tone at 0.4 of the table's rate read at rate 2 would alias; the smoothing removes most of it.
    std::vector<float> table (8192);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = std::sin (2.0f * juce::MathConstants<float>::pi * 0.4f * (float) i);
    auto level = [&] (bool filter)
    {
        TableResampler r;
        r.setFiltering (filter);
        auto rates = constantRates (3000, 2.0f);
        std::vector<float> out (rates.size());
        r.read (out.data(), table.data(), (int) table.size(), 0.0f, rates.data(), (int) rates.size());
        double sum = 0.0;
        // The first 1000 samples are left out so that the filters' settling does not count in the
        // level.
        for (size_t i = 1000; i < out.size(); ++i)
            sum += out[i] * out[i];
        return std::sqrt (sum / (double) (out.size() - 1000));
    };
    // Shows that the alias is really there without filtering; otherwise the relative limit on the
    // next line would prove little.
    EXPECT_GT (level (false), 0.3);
    EXPECT_LT (level (true), 0.1 * level (false));
}

// The source is three cycles of a unit sine lifted by 0.7, so it spans -0.3 to 1.7. With the
// offset removed the mean must be 0 and the peak about 1 rather than 1.7, and three upward
// crossings around the join show that the cycles are still whole.
TEST (TableResampler, ResampleTableKeepsLengthAndCyclesAndRemovesDc)
{
    for (const int destLength : { 256, 512, 1000, 1024, 2048 })
    {
        juce::Array<float> source;
        for (int i = 0; i < 1024; ++i)
            source.add (0.7f + std::sin (2.0f * juce::MathConstants<float>::pi * 3.0f * (float) i / 1024.0f));

        TableResampler r;
        juce::Array<float> dest;
        // The destination's size, set before the call, is the length asked for. The lengths tried
        // lie below, at and above the source's 1024, and 1000 makes the step between entries a
        // fraction.
        dest.resize (destLength);
        r.resampleTable (dest, source);
        ASSERT_EQ (dest.size(), destLength);

        double mean = 0.0, peak = 0.0;
        for (auto v : dest)
        {
            mean += v;
            peak = juce::jmax (peak, (double) std::abs (v));
        }
        EXPECT_NEAR (mean / destLength, 0.0, 1.0e-5) << destLength;
        EXPECT_NEAR (peak, 1.0, 0.1) << destLength;
        EXPECT_EQ (countUpwardZeroCrossings (dest), 3) << destLength;
    }
}

// The destination keeps both its length and its values; it is neither cleared nor resized.
TEST (TableResampler, ResampleTableOfEmptySourceDoesNothing)
{
    TableResampler r;
    juce::Array<float> dest { 1.0f, 2.0f };
    r.resampleTable (dest, {});
    EXPECT_EQ (dest, (juce::Array<float> { 1.0f, 2.0f }));
}

// Seven blocks of 137 and a last one of 41 make up the 1000 samples, so filter state and position
// must carry over uneven edges.
TEST (TableResampler, AReadSplitIntoBlocksGivesWhatOneReadGives)
{
    // A player reads block by block; the split must not be heard, also when decimating.
    std::vector<float> table (4000);
    juce::Random random (5);
    for (auto& v : table)
        v = random.nextFloat() - 0.5f;
    for (float rate : { 0.8f, 1.2f, 2.5f, -1.2f, -2.5f })
    {
        // Leaves room for the fastest reads: 100.3 climbs to 2600.3 at rate 2.5, and 3800.7 falls
        // to 1300.7 at -2.5, both inside the 4000 entries.
        const float start = rate > 0.0f ? 100.3f : 3800.7f;
        const auto rates = constantRates (1000, rate);
        TableResampler whole, split;
        whole.reset (table[100]);
        split.reset (table[100]);
        for (auto* r : { &whole, &split })
            r->seek (table.data(), (int) table.size(), start, rate > 0.0f);

        std::vector<float> a (rates.size()), b (rates.size());
        whole.read (a.data(), table.data(), (int) table.size(), start, rates.data(), (int) rates.size());
        double p = start;
        for (int from = 0; from < (int) rates.size(); from += 137)
        {
            const int count = juce::jmin (137, (int) rates.size() - from);
            // The position is summed as a double but handed over as a float, so a block can start
            // a rounding error away from where the single read is. That is why the comparison
            // below allows a small difference.
            p += split.read (b.data() + from, table.data(), (int) table.size(), (float) p, rates.data() + from, count);
        }
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR (a[i], b[i], 1.0e-4f) << "rate " << rate << ", sample " << i;
    }
}

TEST (TableResampler, APairReadGivesExactlyWhatTwoReadsGive)
{
    // A stereo voice reads both channels in one pass; every sample must be what each
    // channel's own read gives, in step or not (one channel seeked elsewhere).
    std::vector<float> left (4000), right (4000);
    juce::Random random (9);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = random.nextFloat() - 0.5f;
        right[i] = random.nextFloat() - 0.5f;
    }
    std::vector<float> rates;
    // The rate changes at samples 200, 300 and 400, all inside blocks of 128. The path climbs from
    // 1000.25 to about 1374 and then turns back to about 874, so the readers also reverse in
    // mid-run after a forward seek.
    for (int i = 0; i < 600; ++i)
        rates.push_back (i < 200 ? 1.07f : (i < 300 ? 1.0f : (i < 400 ? 0.6f : -2.5f)));

    for (const bool inStep : { true, false })
    {
        std::array<TableResampler, 2> singles, pair;
        // Out of step, the right reader is seeked to 1500 although both channels are then read
        // from 1000.25. The pair read may not take one channel's state for both.
        for (auto* set : { &singles, &pair })
        {
            (*set)[0].reset (left[1000]);
            (*set)[1].reset (right[1000]);
            (*set)[0].seek (left.data(), (int) left.size(), 1000.25f, true);
            (*set)[1].seek (right.data(), (int) right.size(), inStep ? 1000.25f : 1500.0f, true);
        }
        std::vector<float> a0 (rates.size()), a1 (rates.size()), b0 (rates.size()), b1 (rates.size());
        const float* tables[2] = { left.data(), right.data() };
        float* out[2] = { b0.data(), b1.data() };
        double p = 1000.25, q = 1000.25;
        for (int from = 0; from < (int) rates.size(); from += 128)
        {
            const int count = juce::jmin (128, (int) rates.size() - from);
            // Both channels must start the block at the same p, so this call's distance is dropped
            // and p moves once, after the right channel's read.
            singles[0].read (a0.data() + from, left.data(), (int) left.size(), (float) p, rates.data() + from, count);
            p += singles[1].read (a1.data() + from, right.data(), (int) right.size(), (float) p, rates.data() + from, count);
            float* o[2] = { out[0] + from, out[1] + from };
            q += TableResampler::readPair (pair, o, tables, (int) left.size(), (float) q, rates.data() + from, count);
        }
        EXPECT_EQ (p, q);
        for (size_t i = 0; i < rates.size(); ++i)
        {
            // Compared for exact equality: the pair read has to repeat the single read's
            // arithmetic, not merely come close.
            ASSERT_EQ (a0[i], b0[i]) << "in step " << inStep << ", sample " << i;
            ASSERT_EQ (a1[i], b1[i]) << "in step " << inStep << ", sample " << i;
        }
    }
}

TEST (TableResampler, APairReadAtASettledFastRateMatchesTwoReadsUpToAndPastTheTableEnds)
{
    // The settled forward read faster than the table has a loop of its own; wherever a run
    // of equal rates starts or stops (a block edge, a rate step, a table end, a position
    // before the table), each sample must still be what each channel's own read gives.
    std::vector<float> left (4000), right (4000);
    juce::Random random (21);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = random.nextFloat() - 0.5f;
        right[i] = random.nextFloat() - 0.5f;
    }
    const auto constant = [] (float r, int n) { return std::vector<float> ((size_t) n, r); };
    // Steps before it stores, so the first value is one step past from and the last is about to.
    // From 1.07 to 1.9 in 200 samples each step is 0.00415, and the joined ramp does not repeat
    // the rate before it.
    const auto ramp = [] (float from, float to, int n)
    {
        std::vector<float> v;
        float x = from;
        const float step = (to - from) / (float) n;
        for (int i = 0; i < n; ++i)
            v.push_back (x += step);
        return v;
    };
    const auto join = [] (std::vector<float> a, const std::vector<float>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };
    struct Case { const char* name; float start; std::vector<float> rates; int block; };
    // The starts and block sizes place the events. From 3800.5 the read passes the last entry
    // after about 186 samples, inside the second block. From -40.25 it enters the table at sample
    // 38. From 3891 sample 100, the first of a new block, lands at about 3998, the last whole
    // position with a neighbour above it. Blocks of 96 put the rate steps inside blocks, while
    // blocks of 50 put them on block edges.
    const Case cases[] = {
        { "runs past the end", 3800.5f, constant (1.07f, 600), 128 },
        { "starts before the table", -40.25f, constant (1.07f, 400), 512 },
        { "ends on the last sample", 3998.0f - 1.07f * 100.0f, constant (1.07f, 300), 100 },
        { "rate steps and a ramp", 500.75f, join (join (constant (1.07f, 150), ramp (1.07f, 1.9f, 200)), constant (1.9f, 250)), 96 },
        { "tiny moves keep the design", 200.0f, join (constant (1.07f, 100), join (constant (1.0700001f, 100), constant (1.07f, 100))), 64 },
        { "fast, then slow, then fast", 1000.0f, join (join (constant (2.5f, 100), constant (0.8f, 100)), constant (1.3f, 200)), 50 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::array<TableResampler, 2> singles, pair;
        const int length = (int) left.size();
        // A start before the table cannot serve as an index: -40.25 becomes entry 0, which is also
        // the value a clamped read gives there.
        const int at = juce::jlimit (0, length - 1, (int) c.start);
        for (auto* set : { &singles, &pair })
        {
            (*set)[0].reset (left[(size_t) at]);
            (*set)[1].reset (right[(size_t) at]);
            (*set)[0].seek (left.data(), length, c.start, true);
            (*set)[1].seek (right.data(), length, c.start, true);
        }
        const size_t n = c.rates.size();
        std::vector<float> a0 (n), a1 (n), b0 (n), b1 (n);
        const float* tables[2] = { left.data(), right.data() };
        double p = c.start, q = c.start;
        for (int from = 0; from < (int) n; from += c.block)
        {
            const int count = juce::jmin (c.block, (int) n - from);
            singles[0].read (a0.data() + from, left.data(), length, (float) p, c.rates.data() + from, count);
            p += singles[1].read (a1.data() + from, right.data(), length, (float) p, c.rates.data() + from, count);
            float* o[2] = { b0.data() + from, b1.data() + from };
            q += TableResampler::readPair (pair, o, tables, length, (float) q, c.rates.data() + from, count);
        }
        EXPECT_EQ (p, q);
        for (size_t i = 0; i < n; ++i)
        {
            ASSERT_EQ (a0[i], b0[i]) << "sample " << i;
            ASSERT_EQ (a1[i], b1[i]) << "sample " << i;
        }
    }
}

TEST (TableResampler, SlowReadSmoothsAsJucesStateVariableFilterDoes)
{
    // Below unit speed the interpolated read passes two state-variable low-passes at half
    // the speed's share of Nyquist; JUCE's own TPT filter is the reference.
    std::vector<float> table (3000);
    juce::Random random (11);
    for (auto& v : table)
        v = random.nextFloat() - 0.5f;
    const float rate = 0.5f;
    const auto rates = constantRates (4000, rate);

    TableResampler reader;
    reader.reset (table[100]);
    reader.seek (table.data(), (int) table.size(), 100.0f, true);
    std::vector<float> out (rates.size());
    reader.read (out.data(), table.data(), (int) table.size(), 100.0f, rates.data(), (int) rates.size());

    std::array<juce::dsp::StateVariableTPTFilter<float>, 2> reference;
    for (auto& f : reference)
    {
        // prepare comes first because JUCE works the cutoff out against the sample rate given
        // here. A cutoff of a quarter of that rate is half of Nyquist.
        f.prepare ({ TableResampler::designRate, 512, 1 });
        f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        f.setCutoffFrequency (0.25f * (float) TableResampler::designRate);
        f.setResonance (0.70710677f);
    }
    // The reader starts settled on its first value; JUCE's reset (value) would start the
    // band state there too, so the reference settles on that value by running it.
    for (auto& f : reference)
    {
        f.reset (0.0f);
        for (int i = 0; i < 48000; ++i)
            f.processSample (0, table[100]);
    }
    // Settles the two again as a chain, so the second filter rests on what the first really puts
    // out, rounding included.
    for (int i = 0; i < 48000; ++i)
        reference[1].processSample (0, reference[0].processSample (0, table[100]));
    double worst = 0.0;
    for (size_t k = 0; k < rates.size(); ++k)
    {
        // Steps of 0.5 are exact in binary, so the position carries no error: k = 3 gives 101.5,
        // halfway between entries 101 and 102. The last position is 2099.5, so entry i + 1 always
        // exists.
        const double p = 100.0 + 0.5 * (double) k;
        const auto i = (size_t) p;
        const auto t = (float) (p - (double) i);
        const auto x = table[i] + t * (table[i + 1] - table[i]);
        const auto y = reference[1].processSample (0, reference[0].processSample (0, x));
        worst = std::max (worst, (double) std::abs (y - out[k]));
    }
    EXPECT_LT (worst, 2.0e-6);
}

// Every position clamps to the single entry, so the input to the filters is constant whatever the
// rate or direction, and any movement in the output comes from their state.
TEST (TableResampler, aReaderStartedOnAValueNeverRisesAboveIt)
{
    // A one-frame table, read at every kind of rate: the output is the frame's value (within
    // rounding), never the ringing of filters started off their settled state.
    const float value = 0.9f;
    const std::vector<float> table { value };
    for (const float rate : { 0.25f, 0.5f, 0.99f, 1.0f, 1.0002f, 1.5f, 3.0f, -0.7f, -2.0f })
    {
        TableResampler r;
        r.reset (value);
        r.seek (table.data(), 1, 0.0f, rate >= 0.0f);
        auto rates = constantRates (4096, rate);
        std::vector<float> out (rates.size());
        r.read (out.data(), table.data(), 1, 0.0f, rates.data(), (int) rates.size());
        float peak = 0.0f;
        for (auto v : out)
            peak = std::max (peak, std::abs (v));
        // The ceiling alone would also pass an output that sank to nothing; the check on the last
        // sample rules that out.
        EXPECT_LE (peak, value * (1.0f + 1.0e-6f)) << "rate " << rate;
        EXPECT_NEAR (out.back(), value, 1.0e-5f) << "rate " << rate;
    }
}

} // namespace table_resampler_test
