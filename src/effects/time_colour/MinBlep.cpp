/*
 * Computes a table that falls smoothly from 1 to 0 and adds scaled copies of it wherever a step
 * was reported, which rounds off the jump. The base table is a windowed sinc turned to minimum
 * phase, summed and flipped; rebuild resamples it to the length that the factor asks for. Steps
 * wait in a short list under a lock, and each mixInto call moves them on by one buffer, so a
 * residual can run across several buffers.
 */
#include "MinBlep.h"
#include "engine/TableResampler.h"
#include <cmath>
#include <complex>

namespace
{
    using Complex = std::complex<double>;

    // A direct transform costing n x n terms, which is acceptable because generate runs it four
    // times on 161 points, once per process.
    std::vector<Complex> dft (const std::vector<Complex>& x, bool inverse)
    {
        const auto n = x.size();
        std::vector<Complex> out (n);
        const double sign = inverse ? 1.0 : -1.0;
        for (size_t j = 0; j < n; ++j)
        {
            Complex sum = 0.0;
            for (size_t k = 0; k < n; ++k)
            {
                // Taking j * k modulo n keeps the angle within one turn, so large products lose no
                // precision.
                const auto a = sign * juce::MathConstants<double>::twoPi * (double) (j * k % n) / (double) n;
                sum += x[k] * Complex (std::cos (a), std::sin (a));
            }
            out[j] = inverse ? sum / (double) n : sum;
        }
        return out;
    }

    std::vector<float> generate()
    {
        const double zc = MinBlep::zeroCrossings;
        const int N = (int) (2 * zc * MinBlep::oversampling + 1);
        std::vector<Complex> s ((size_t) N);
        for (int k = 0; k < N; ++k)
        {
            // x runs from -9 to 9 over the 161 points and reaches 0 at k = 80, where sin(px) / px
            // would divide zero by zero.
            const double x = -0.9 * zc + (double) k / (N - 1) * 1.8 * zc;
            const double px = juce::MathConstants<double>::pi * x;
            const double sinc = std::abs (x) < 1.0e-12 ? 1.0 : std::sin (px) / px;
            const double w = 0.42 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * k / (N - 1))
                             + 0.08 * std::cos (2.0 * juce::MathConstants<double>::twoPi * k / (N - 1));
            s[(size_t) k] = sinc * w;
        }

        // Real cepstrum, folded to minimum phase.
        auto spectrum = dft (s, false);
        // Only the magnitude is kept, as a logarithm. The floor of 1e-100 keeps an empty bin from
        // giving minus infinity, which would spread through the next transform.
        for (auto& bin : spectrum)
            bin = Complex (std::log (juce::jmax (1.0e-100, std::abs (bin))), 0.0);
        auto cep = dft (spectrum, true);
        std::vector<Complex> r ((size_t) N, 0.0);
        r[0] = cep[0].real();
        for (int i = 1; i < N / 2; ++i)
            r[(size_t) i] = 2.0 * cep[(size_t) i].real();
        if (N % 2 == 0)
            r[(size_t) (N / 2)] = cep[(size_t) (N / 2)].real();
        // Transforming the one-sided cepstrum gives the log magnitude as the real part and the
        // matching minimum phase as the imaginary part. The complex exponential then turns both
        // back into a spectrum.
        auto mp = dft (r, false);
        for (auto& bin : mp)
            bin = std::exp (bin.real()) * Complex (std::cos (bin.imag()), std::sin (bin.imag()));
        auto m = dft (mp, true);

        // The running sum turns the impulse into a step, which is then scaled to end at 1.
        std::vector<double> base ((size_t) N);
        double acc = 0.0;
        for (int k = 0; k < N; ++k)
            base[(size_t) k] = (acc += m[(size_t) k].real());

        const double scale = 1.0 / base[(size_t) N - 1];
        for (auto& v : base)
            v *= scale;
        // Shifting and negating make the first value 1 and let the table fall from there as the
        // step rises.
        const double shift = -1.0 - base[0];
        for (auto& v : base)
            v = -(v + shift);

        // The tail is faded so that the residual ends without a jump of its own. With N = 161, d
        // is 16.1 and the loop covers entries 144 to 160; the last factor, 1 - 16 / 15.1, is
        // negative and is clamped to 0.
        const double d = N / 10.0;
        for (int e = 0; e < d; ++e)
            base[(size_t) (N - d + e)] *= juce::jmax (0.0, 1.0 - e / (d - 1.0));

        return std::vector<float> (base.begin(), base.end());
    }
}

const std::vector<float>& MinBlep::getBaseTable()
{
    // Built once, thread-safely, whichever instance comes first.
    static const std::vector<float> base = generate();
    return base;
}

// The copy starts as the full 161-point base. setFactor or rebuild has to run before mixInto can
// add anything, since the default factor 0.5 expects 80 points.
MinBlep::MinBlep()
{
    const auto& base = getBaseTable();
    copy.setSize (1, (int) base.size());
    copy.copyFrom (0, 0, base.data(), (int) base.size());
}

int MinBlep::getExpectedCopyLength() const noexcept
{
    // One output value spans factor x 4 base points: factor 0.5 gives 161 / 2, cut to 80, and
    // factor 1 gives 40.
    return (int) ((float) getBaseTable().size() / (factor * 0.5f * oversampling));
}

void MinBlep::setFactor (float newFactor)
{
    factor = juce::jlimit (0.001f, 1.0f, newFactor);
    rebuild();
}

void MinBlep::rebuild()
{
    const auto& base = getBaseTable();
    const auto c = factor * 0.5f * oversampling;
    const int L = getExpectedCopyLength();
    copy.setSize (1, L, false, true, false);
    copy.clear();

    // The table is read lowered by 1, so that it starts at 0, and the 1 is added back after
    // resampling.
    std::vector<float> work (base);
    for (auto& v : work)
        v -= 1.0f;

    TableResampler reader;
    reader.reset (0.0f);
    std::vector<float> rates ((size_t) L, c);
    reader.read (copy.getWritePointer (0), work.data(), (int) work.size(), 0.0f, rates.data(), L);

    auto* d = copy.getWritePointer (0);
    bool bad = false;
    for (int i = 0; i < L; ++i)
    {
        d[i] += 1.0f;
        bad = bad || std::isnan (d[i]);
    }
    // One NaN would spoil every table this residual is mixed into, so the whole copy is silenced
    // instead.
    if (bad)
        copy.clear();
}

void MinBlep::addStep (Step step)
{
    step.rate = factor * oversampling;
    addStepDirect (step);
}

void MinBlep::addStepDirect (Step step)
{
    const juce::ScopedLock sl (lock);
    if (numSteps >= maxPending)
        return;
    steps[(size_t) numSteps++] = step;
}

void MinBlep::mixInto (float* values, int n)
{
    const int L = copy.getNumSamples();
    const auto* residual = copy.getReadPointer (0);

    // Going from the last step to the first means that a removal shifts only entries already
    // handled. The lock is held for the list accesses but not while samples are added.
    for (int index = getNumPending() - 1; index >= 0; --index)
    {
        Step step;
        {
            const juce::ScopedLock sl (lock);
            if (index >= numSteps)
                continue;
            step = steps[(size_t) index];
        }
        const auto c = (float) n + step.offset;
        // The step lies beyond this buffer, so it only moves closer: offset -10 with n = 4 becomes
        // -6.
        if (c < 0.0f)
        {
            const juce::ScopedLock sl (lock);
            steps[(size_t) index].offset = c;
            continue;
        }
        if (L != getExpectedCopyLength())
            return;

        // With offset -10 and n = 64, the first ten values are skipped, value 10 gets residual[0],
        // and the step goes on at offset 54 in the next call. An amplitude of old minus new value
        // therefore starts at the old value and eases to the new one.
        for (int f = 0; f < n; ++f)
        {
            const auto g = step.offset + (float) f;
            if (g < 0.0f)
                continue;
            if (g >= (float) L)
                break;
            if (step.amplitude != 0.0f)
            {
                const int w = (int) g;
                const auto fr = g - (float) w;
                const auto a = residual[w];
                const auto b = w + 1 < L ? residual[w + 1] : a;
                values[f] += step.amplitude * (a + fr * (b - a));
            }
        }

        const juce::ScopedLock sl (lock);
        // The residual has been fully played. For L = 80, offset 54 plus 64 gives 118, so the
        // entry is removed and later ones close the gap in order.
        if (c > (float) L)
        {
            for (int i = index; i < numSteps - 1; ++i)
                steps[(size_t) i] = steps[(size_t) i + 1];
            --numSteps;
        }
        else
        {
            steps[(size_t) index].offset = c;
        }
    }
}

bool MinBlep::isEmpty() const { return getNumPending() == 0; }

int MinBlep::getNumPending() const
{
    const juce::ScopedLock sl (lock);
    return numSteps;
}

MinBlep::Step MinBlep::getPending (int index) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (index, numSteps) ? steps[(size_t) index] : Step {};
}

void MinBlep::clear()
{
    const juce::ScopedLock sl (lock);
    numSteps = 0;
}
