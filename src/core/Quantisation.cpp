/*
 * Snaps values to beat grids and pitch scales by plain arithmetic, with no state between calls.
 * Beat lengths are rounded by magnitude and get their sign back at the end; the note-length grids
 * start from the nearest power of two, doubled where widen finds the length well beyond it.
 * Pitches go through wholeNumberOf first, so a value a hair under a note counts as that note.
 */
#include "Quantisation.h"
#include <algorithm>
#include <cmath>

const std::array<QuantisationChoice, 6> beatQuantisationChoices { {
    { "none", 0 }, { "dotted", 2 }, { "straight", 3 }, { "triplets", 4 }, { "common", 5 }, { "all ints", 6 },
} };

const std::array<QuantisationChoice, 18> pitchScaleChoices { {
    { "none", 1 },          { "semis", 4095 },      { "major", 2741 },      { "minor", 1453 },
    { "maj pent", 661 },    { "min pent", 1193 },   { "maj blue", 669 },    { "min blue", 1257 },
    { "spanish", 1459 },    { "gypsy", 2483 },      { "mixolydian", 1717 }, { "dorian", 1709 },
    { "phrygian", 1451 },   { "locrian", 2773 },    { "whole tone", 1365 }, { "diminished", 2925 },
    { "half Dim", 1755 },   { "Mel Minor Asc", 2733 },
} };

namespace
{
    /** The power of two nearest to m on a logarithmic scale; 0 for 0. */
    double nearestPowerOfTwo (double m) noexcept
    {
        // The switch lies at the geometric mean, about 1.414 between 1 and 2: 1.4 gives 1, 1.5
        // gives 2.
        return m > 0.0 ? std::exp2 (std::round (std::log2 (m))) : 0.0;
    }

    /** p, doubled when m lies beyond the threshold factor (strictly or not). */
    double widen (double m, double p, bool inclusive) noexcept
    {
        return (inclusive ? m >= 1.1 * p : m > 1.1 * p) ? 2.0 * p : p;
    }
}

double quantizeBeatValue (double x, int index) noexcept
{
    auto m = std::abs (x);
    if (m < 1.0 / 256.0)
        return 0.0;   // every grid rounds lengths this short to nothing

    const double sign = x < 0.0 ? -1.0 : 1.0;
    const double p = nearestPowerOfTwo (m);
    double r = m;

    switch (index)
    {
        // The factor is under 1, so p may need doubling to stay near m: 1.2 gives 1.5, not 0.75.
        case 2: r = 0.75 * widen (m, p, false); break;
        case 3: r = p; break;
        case 4: r = 2.0 * widen (m, p, false) / 3.0; break;
        case 5:
        {
            // 0.7 has p 0.5, which widens to q 1, and lands on 0.75; 0.6 lands on 2/3, 0.9 on 1.
            const double q = widen (m, p, true);
            if (m <= 0.52 * q)      r = m;
            else if (m <= 0.68 * q) r = 2.0 * q / 3.0;
            else if (m <= 0.8 * q)  r = 0.75 * q;
            else                    r = q;
            if (m > 1.0 && r < 1.0 && r > 0.0)
                r = 1.0 / r;
            break;
        }
        case 6:
        case 9: r = std::round (m); break;
        case 7:
        {
            const auto n = (long long) m;
            r = (double) (n - (n % 2) + 2);
            break;
        }
        case 8:
        {
            const auto n = (long long) m;
            r = (double) (n - ((long long) (m - 1.0) % 2) + 1);
            break;
        }
        case 10:
        {
            const auto mf = (float) m;
            // Lengths below 1 become their rounded reciprocal: 0.25 gives 4, as 4 does.
            r = mf > 1.0f ? (double) std::round (mf) : (mf > 0.0f ? (double) std::round (1.0f / mf) : 0.0);
            break;
        }
        case 11:
        {
            const auto n = (long long) m;
            r = (double) ((n / 5) * 5 + 1);
            break;
        }
        default: break;
    }

    return sign * r;
}

double wholeNumberOf (double x) noexcept
{
    if (! std::isfinite (x))
        return x;
    const auto tolerance = 1.0e-4 * std::max (1.0, std::abs (x));
    // 6.99995 is pushed past 7 before truncation, while 6.9 still drops to 6. Adding 0.0 turns -0
    // into 0.
    return std::trunc (x + std::copysign (tolerance, x)) + 0.0;
}

double quantizePitchToScale (int baseKey, int mask, double x) noexcept
{
    if (mask <= 1 || ! std::isfinite (x))
        return x;

    mask &= 0xfff;
    // The search for the lowest bit further down needs at least one set.
    if (mask == 0)
        return x;

    // Start the octave search from the base key at or below x.
    long long k = baseKey;
    if (x < (double) k)
        k -= 12 * (long long) std::ceil (((double) k - x) / 12.0);

    const auto n = (long long) wholeNumberOf (x);   // the fraction is dropped
    const auto j = (int) (((n - k) % 12 + 12) % 12);
    const auto origin = n - j;

    for (int b = j; b < 12; ++b)
        if ((mask >> b) & 1)
            return (double) (origin + b);

    // No allowed note is left in this octave, so the lowest one of the next is taken: base key 60,
    // mask 1193 and pitch 71 give j 11, then 72.
    int lowest = 0;
    while (((mask >> lowest) & 1) == 0)
        ++lowest;
    return (double) (origin + lowest + 12);
}
