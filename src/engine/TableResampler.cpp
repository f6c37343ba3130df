#include "TableResampler.h"
#include <cmath>
#include <limits>
#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

// The read's per-sample steps are lambdas; left out of line they pass every state through memory.
#if defined (__GNUC__)
 #define TABLE_RESAMPLER_INLINE_LAMBDA __attribute__ ((always_inline))
#else
 #define TABLE_RESAMPLER_INLINE_LAMBDA
#endif

namespace
{
    constexpr float tableFastThreshold = 1.0001f;
    constexpr float svfResonance = 0.70710677f;
    // A rate this close to 1 (a parameter's float round trip) plays the table's samples.
    constexpr float unitSpeedTolerance = 1.0e-4f;

    /** The pair a read at position p interpolates between: the index it has reached and the
        next one in the direction of travel, both clamped into the table, and the fraction
        of the way from the first to the second. */
    struct Pair
    {
        int a, b;
        double t;
    };

    forcedinline Pair pairAt (double p, bool forward, int tableLength) noexcept
    {
        // std::floor is a library call without SSE4.1; for positions in int range the
        // truncation moved down past p gives the same integer.
        int lower = (int) p;
        if ((double) lower > p)
            --lower;
        const double below = p - (double) lower;
        int i;
        double t;
        if (forward)
        {
            i = lower;
            t = below;
        }
        else
        {
            i = below > 0.0 ? lower + 1 : lower;
            t = 1.0 - below;
            if (t >= 1.0)
                t = 0.0;
        }
        return { juce::jlimit (0, tableLength - 1, i), juce::jlimit (0, tableLength - 1, forward ? i + 1 : i - 1), t };
    }

    /** A value per channel, left and right, taken through each operation together. */
    struct Stereo
    {
       #if defined (__SSE2__)
        __m128 v;

        static Stereo of (float left, float right) noexcept { return { _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right)) }; }
        static Stereo both (float value) noexcept { return { _mm_set1_ps (value) }; }
        float left() const noexcept { return _mm_cvtss_f32 (v); }
        float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1)); }
        friend Stereo operator* (Stereo a, Stereo b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
        friend Stereo operator+ (Stereo a, Stereo b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
        friend Stereo operator- (Stereo a, Stereo b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
       #else
        float l, r;

        static Stereo of (float left, float right) noexcept { return { left, right }; }
        static Stereo both (float value) noexcept { return { value, value }; }
        float left() const noexcept { return l; }
        float right() const noexcept { return r; }
        friend Stereo operator* (Stereo a, Stereo b) noexcept { return { a.l * b.l, a.r * b.r }; }
        friend Stereo operator+ (Stereo a, Stereo b) noexcept { return { a.l + b.l, a.r + b.r }; }
        friend Stereo operator- (Stereo a, Stereo b) noexcept { return { a.l - b.l, a.r - b.r }; }
       #endif
    };

    /** Two channels' smoothing filter of one stage, a lane each. */
    struct StereoLowPass
    {
        Stereo yx, y1, y2, a1x, a11, a12, a2x, a21, a22, s1, s2;

        template <typename Filter>
        void takeDesigns (const Filter& l, const Filter& r) noexcept
        {
            yx = Stereo::of (l.yx, r.yx);
            y1 = Stereo::of (l.y1, r.y1);
            y2 = Stereo::of (l.y2, r.y2);
            a1x = Stereo::of (l.a1x, r.a1x);
            a11 = Stereo::of (l.a11, r.a11);
            a12 = Stereo::of (l.a12, r.a12);
            a2x = Stereo::of (l.a2x, r.a2x);
            a21 = Stereo::of (l.a21, r.a21);
            a22 = Stereo::of (l.a22, r.a22);
        }

        template <typename Filter>
        static StereoLowPass of (const Filter& l, const Filter& r) noexcept
        {
            StereoLowPass f;
            f.takeDesigns (l, r);
            f.s1 = Stereo::of (l.s1, r.s1);
            f.s2 = Stereo::of (l.s2, r.s2);
            return f;
        }

        template <typename Filter>
        void storeStates (Filter& l, Filter& r) const noexcept
        {
            l.s1 = s1.left();
            l.s2 = s2.left();
            r.s1 = s1.right();
            r.s2 = s2.right();
        }

        template <typename Filter>
        forcedinline Stereo process (Stereo x) noexcept { return Filter::step (*this, x, s1, s2); }
    };
}

TableResampler::TableResampler()
{
    for (auto& s : scratch)
        s.reserve (1024 * 4);

    // Until the first rate the cutoff is the lowest one a design can give.
    for (auto& f : smoothingFilters)
    {
        f.design (0.025f * (float) designRate, designRate, svfResonance);
        f.reset (0.0f);
    }
}

void TableResampler::reset (float value)
{
    previousIndex = currentIndex = 0;
    previousValue = currentValue = value;
    for (auto& f : smoothingFilters)
        f.reset (value);
    for (auto& f : ellipticFilters)
        f.reset();
    cursor = 0;
}

void TableResampler::seek (const float* table, int tableLength, float position, bool forward) noexcept
{
    if (table == nullptr || tableLength <= 0)
        return;
    const int i = forward ? (int) std::floor (position) : (int) std::ceil (position);
    const int a = juce::jlimit (0, tableLength - 1, i);
    cursor = a;
    previousIndex = currentIndex = a;
    previousValue = currentValue = table[a];
}

float TableResampler::cutoffFraction (double rate) noexcept
{
    const auto r = juce::jlimit (0.0001, 10000.0, rate);
    const auto g = r > 1.0 ? 0.5 / r : 0.5 * r;
    return (float) juce::jlimit (0.025, 0.45, g);
}

void TableResampler::setRate (float x) noexcept
{
    const auto m = (float) (ratio + x) / 2.0f;
    if (m < 0.01f || std::abs ((float) ratio - x) < 0.05f * m)
        return;

    ratio = x;
    ++designCount;
    const auto cutoff = cutoffFraction (x) * (float) designRate;
    for (auto& f : smoothingFilters)
        f.design (cutoff, designRate, svfResonance);
}

float TableResampler::smooth (float x) noexcept
{
    return smoothingFilters[1].process (smoothingFilters[0].process (x));
}

double TableResampler::read (float* out, const float* table, int tableLength, float startPosition,
                             const float* rates, int numRates) noexcept
{
    if (numRates <= 0 || tableLength <= 0)
        return 0.0;

    double p = startPosition;
    double travelled = 0.0;
    float f = 0.0f;

    if (previousIndex == -1 || currentIndex == -1)
        previousIndex = currentIndex = (int) startPosition;

    for (int k = 0; k < numRates; ++k)
    {
        f = rates[k];
        const bool forward = f >= 0.0f;
        const auto [a, b, t] = pairAt (p, forward, tableLength);

        const auto speed = std::abs (f);
        setRate (speed);
        const bool faster = ratio > tableFastThreshold;

        if (faster && filtering)
        {
            const int dir = forward ? 1 : -1;
            // Walks towards b only; a cursor past b in the reading direction stays put.
            while ((b - cursor) * dir > 0)
            {
                const int next = cursor + dir;
                if (next < 0 || next >= tableLength)
                    break;
                cursor = next;
                previousIndex = currentIndex;
                previousValue = currentValue;
                currentIndex = cursor;
                currentValue = smooth (table[cursor]);
            }
        }
        else
        {
            cursor = (int) p;
            if (a != previousIndex)
            {
                previousIndex = a;
                previousValue = table[a];
            }
            if (b != currentIndex)
            {
                currentIndex = b;
                currentValue = table[b];
            }
        }

        auto o = previousValue + (float) t * (currentValue - previousValue);
        if (speed < 0.01f)
            o *= speed / 0.01f;
        if (! faster && filtering)
        {
            // At unit speed every output is a table sample and there is nothing to smooth;
            // the filters still follow, so a rate moving off 1 finds them settled. Their
            // ringing near Nyquist would otherwise lift a clip's edges above its own peak.
            const auto smoothed = smooth (o);
            if (std::abs (speed - 1.0f) > unitSpeedTolerance)
                o = smoothed;
        }

        out[k] = o;
        p += f;
        travelled += f;
    }

    if (ratio > tableFastThreshold && f != 0.0f && filtering)
    {
        // The walk goes on up to where the next read begins, through the filters: a read split
        // into blocks then gives what one read gives (jumping the cursor ahead would leave the
        // next block's first sample with the last block's pair).
        const int dir = f >= 0.0f ? 1 : -1;
        const int until = juce::jlimit (0, tableLength - 1, (int) (f >= 0.0f ? std::floor (p) : std::ceil (p)));
        while ((until - cursor) * dir > 0)
        {
            cursor += dir;
            previousIndex = currentIndex;
            previousValue = currentValue;
            currentIndex = cursor;
            currentValue = smooth (table[cursor]);
        }
    }

    for (auto& sf : smoothingFilters)
        sf.snapToZero();

    return travelled;
}

bool TableResampler::inStepWith (const TableResampler& o) const noexcept
{
    return ratio == o.ratio && cursor == o.cursor && filtering == o.filtering && previousIndex == o.previousIndex
           && currentIndex == o.currentIndex && designCount == o.designCount;
}

double TableResampler::readPair (std::array<TableResampler, 2>& pair, float* const* out, const float* const* tables,
                                 int tableLength, float startPosition, const float* rates, int numRates) noexcept
{
    auto& l = pair[0];
    auto& r = pair[1];
    if (! l.inStepWith (r))
    {
        l.read (out[0], tables[0], tableLength, startPosition, rates, numRates);
        return r.read (out[1], tables[1], tableLength, startPosition, rates, numRates);
    }
    if (numRates <= 0 || tableLength <= 0)
        return 0.0;

    // The arithmetic of read, per channel, with the branches taken once for both: they
    // depend only on the position, the rates and the state the two share. Both channels
    // go through each operation together, a lane each, from locals: kept in the objects,
    // each sample's store to the output could alias them, and the filters' feedback would
    // wait on memory round trips.
    const float* const tl = tables[0];
    const float* const tr = tables[1];
    float* const ol = out[0];
    float* const orr = out[1];
    auto first = StereoLowPass::of (l.smoothingFilters[0], r.smoothingFilters[0]);
    auto second = StereoLowPass::of (l.smoothingFilters[1], r.smoothingFilters[1]);
    auto previous = Stereo::of (l.previousValue, r.previousValue);
    auto current = Stereo::of (l.currentValue, r.currentValue);
    int cursor = l.cursor, previousIndex = l.previousIndex, currentIndex = l.currentIndex;
    const bool filtering = l.filtering;

    const auto smooth = [&] (Stereo x) TABLE_RESAMPLER_INLINE_LAMBDA { return second.process<LowPass> (first.process<LowPass> (x)); };
    // Moves the pair one table sample on, through the smoothing.
    const auto walkTo = [&] (int index) TABLE_RESAMPLER_INLINE_LAMBDA
    {
        previousIndex = currentIndex;
        previous = current;
        currentIndex = index;
        current = smooth (Stereo::of (tl[index], tr[index]));
    };

    double p = startPosition;
    double travelled = 0.0;
    float f = 0.0f;
    float offered = std::numeric_limits<float>::quiet_NaN();

    if (previousIndex == -1 || currentIndex == -1)
        previousIndex = currentIndex = (int) startPosition;

    // The pad's steady state, a forward read faster than the table at a settled rate well
    // inside the table, in a loop of its own: each sample takes the same steps as below,
    // without the clamping, the rate-change test and the table-end checks that cannot
    // fire there (the rate is the one already offered, so the design stays and it stays fast).
    const double lastInside = (double) (tableLength - 1);
    const auto steadyRun = [&] (int k) TABLE_RESAMPLER_INLINE_LAMBDA
    {
        // On copies: what the loop carries from sample to sample then stays in registers
        // instead of going through the captured variables' memory.
        auto f1 = first, f2 = second;
        auto prev = previous, cur = current;
        int c = cursor, pi = previousIndex, ci = currentIndex;
        double pos = p, moved = travelled;
        const float rate = f;
        while (k < numRates && rates[k] == rate && pos >= 0.0 && pos < lastInside)
        {
            const int a = (int) pos;
            const double t = pos - (double) a;
            while (c <= a)
            {
                ++c;
                pi = ci;
                ci = c;
                prev = cur;
                cur = f2.process<LowPass> (f1.process<LowPass> (Stereo::of (tl[c], tr[c])));
            }
            const auto o = prev + Stereo::both ((float) t) * (cur - prev);
            ol[k] = o.left();
            orr[k] = o.right();
            pos += rate;
            moved += rate;
            ++k;
        }
        first = f1;
        second = f2;
        previous = prev;
        current = cur;
        cursor = c;
        previousIndex = pi;
        currentIndex = ci;
        p = pos;
        travelled = moved;
        return k;
    };

    for (int k = 0; k < numRates; ++k)
    {
        if (k > 0 && filtering && f >= 0.01f && cursor >= 0 && l.ratio > tableFastThreshold && rates[k] == f)
        {
            k = steadyRun (k);
            if (k >= numRates)
                break;
        }
        f = rates[k];
        const bool forward = f >= 0.0f;
        const auto [a, b, t] = pairAt (p, forward, tableLength);

        const auto speed = std::abs (f);
        // A speed already offered to the design moves it no further: the hysteresis
        // refused it, or the design now sits on it.
        if (! (speed == offered))
        {
            offered = speed;
            l.setRate (speed);
            r.setRate (speed);
            first.takeDesigns (l.smoothingFilters[0], r.smoothingFilters[0]);
            second.takeDesigns (l.smoothingFilters[1], r.smoothingFilters[1]);
        }
        const bool faster = l.ratio > tableFastThreshold;

        if (faster && filtering)
        {
            const int dir = forward ? 1 : -1;
            while ((b - cursor) * dir > 0)
            {
                const int next = cursor + dir;
                if (next < 0 || next >= tableLength)
                    break;
                cursor = next;
                walkTo (next);
            }
        }
        else
        {
            cursor = (int) p;
            if (a != previousIndex)
            {
                previousIndex = a;
                previous = Stereo::of (tl[a], tr[a]);
            }
            if (b != currentIndex)
            {
                currentIndex = b;
                current = Stereo::of (tl[b], tr[b]);
            }
        }

        auto o = previous + Stereo::both ((float) t) * (current - previous);
        if (speed < 0.01f)
            o = o * Stereo::both (speed / 0.01f);
        if (! faster && filtering)
        {
            const auto smoothed = smooth (o);
            if (std::abs (speed - 1.0f) > unitSpeedTolerance)
                o = smoothed;
        }

        ol[k] = o.left();
        orr[k] = o.right();
        p += f;
        travelled += f;
    }

    if (l.ratio > tableFastThreshold && f != 0.0f && filtering)
    {
        const int dir = f >= 0.0f ? 1 : -1;
        const int until = juce::jlimit (0, tableLength - 1, (int) (f >= 0.0f ? std::floor (p) : std::ceil (p)));
        while ((until - cursor) * dir > 0)
        {
            cursor += dir;
            walkTo (cursor);
        }
    }

    for (auto* side : { &l, &r })
    {
        side->cursor = cursor;
        side->previousIndex = previousIndex;
        side->currentIndex = currentIndex;
    }
    l.previousValue = previous.left();
    l.currentValue = current.left();
    r.previousValue = previous.right();
    r.currentValue = current.right();
    first.storeStates (l.smoothingFilters[0], r.smoothingFilters[0]);
    second.storeStates (l.smoothingFilters[1], r.smoothingFilters[1]);
    for (auto* side : { &l, &r })
        for (auto& sf : side->smoothingFilters)
            sf.snapToZero();

    return travelled;
}

void TableResampler::designElliptic (double rate)
{
    if (rate == ellipticRate)
        return;

    ellipticRate = rate;
    const auto cutoff = cutoffFraction (rate) * (float) designRate;
    ellipticSections = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderEllipticMethod (
        cutoff, designRate, 0.025f, -1.0f, -48.0f);
    ellipticFilters.resize ((size_t) ellipticSections.size());
    for (int s = 0; s < ellipticSections.size(); ++s)
        ellipticFilters[(size_t) s].coefficients = ellipticSections[s];
}

void TableResampler::runElliptic (float* data, int n) noexcept
{
    for (auto& f : ellipticFilters)
    {
        f.reset();
        for (int i = 0; i < n; ++i)
            data[i] = f.processSample (data[i]);
        f.snapToZero();
    }
}

void TableResampler::resampleTable (juce::Array<float>& destination, const juce::Array<float>& source)
{
    const int S = source.size();
    const int D = destination.size();
    if (S == 0 || D == 0)
        return;

    // Three periods and a spare one, so the interpolator never runs off the end.
    auto& in = scratch[0];
    auto& converted = scratch[1];
    in.resize ((size_t) (4 * S));
    const auto first = source.getUnchecked (0);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < S; ++i)
            in[(size_t) (c * S + i)] = source.getUnchecked (i) - first;

    setRate ((float) S / (float) D);
    // The conversion runs at S / D exactly: a rate kept by the hysteresis would give a
    // period of the wrong length.
    const double r = (double) S / (double) D;
    const bool faster = r > (double) tableFastThreshold;
    designElliptic (r);

    if (faster)
        runElliptic (in.data(), (int) in.size());

    converted.assign ((size_t) (3 * D), 0.0f);
    juce::WindowedSincInterpolator sinc;
    sinc.reset();
    sinc.process (r, in.data(), converted.data(), 3 * D);

    if (! faster)
        runElliptic (converted.data(), 3 * D);

    double sum = 0.0;
    for (int i = 0; i < D; ++i)
    {
        const auto v = converted[(size_t) (D / 2 + i)];
        destination.setUnchecked (i, v);
        sum += v;
    }
    const auto mean = (float) (sum / D);
    for (int i = 0; i < D; ++i)
        destination.setUnchecked (i, destination.getUnchecked (i) - mean);
}
