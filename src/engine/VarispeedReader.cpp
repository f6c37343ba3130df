/*
 * Steps through audio at a speed given per output sample, and converts whole buffers to another
 * length. Both circular reads share readRing, which wraps, interpolates and fades back in after
 * jumps; the filtered read runs the source samples it passes through the low-pass when fast, and
 * filters its interpolated output otherwise. That choice follows ratio, which setRatio keeps in
 * step with the filter design. Filter states and the earlier/later pair outlive a call, so
 * filtered blocks join up when each starts where the last one ended. The conversions set ratio,
 * design and filter states first, then use BufferResampler or interpolate here.
 */
#include "VarispeedReader.h"
#include "BufferResampler.h"
#include <cmath>

namespace
{
    constexpr float fastThreshold = 1.0001f;
    constexpr float limit = 100.0f;
}

VarispeedReader::VarispeedReader()
{
    // Reserved once here; readRing empties the list with clearQuick, which keeps the storage, and
    // adds no more than maxJumps entries, so a read never allocates.
    jumps.ensureStorageAllocated (maxJumps);
}

void VarispeedReader::prepare (int newRate)
{
    position = 0;
    fraction = 0.0f;
    // A rate of 0 clears the position and fraction only; filters, design and the stored rate stay
    // as they were.
    if (newRate == 0)
        return;

    if ((float) newRate != sampleRate)
    {
        sampleRate = (float) newRate;
        const double bands[] = { 50.0, 500.0, 2122.0 };
        for (int band = 0; band < 3; ++band)
            for (int ch = 0; ch < 2; ++ch)
            {
                // Channels of a band sit side by side: band 2, channel 1 is filter 5.
                const auto i = (size_t) (band * 2 + ch);
                lowShelves[i].setCoefficients (juce::IIRCoefficients::makeLowShelf (sampleRate, bands[band], 0.70710677, 0.5f));
                highShelves[i].setCoefficients (juce::IIRCoefficients::makeHighShelf (sampleRate, bands[band], 0.70710677, 0.5f));
            }
    }
    setRatio (1.0f);
    reset();
}

// Leaves ratio, the filter coefficients and fadeGain alone, so a fade in progress carries on after
// a reset.
void VarispeedReader::reset() noexcept
{
    fraction = 0.0f;
    position = 0;
    for (auto& f : aa)
        f.z1 = 0.0f;
    for (auto& f : lowShelves)
        f.reset();
    for (auto& f : highShelves)
        f.reset();
    earlier.fill (0.0f);
    later.fill (0.0f);
}

void VarispeedReader::designAntiAlias (float x) noexcept
{
    lastDesignRatio = x;
    // The cutoff as a fraction of the sample rate does not depend on the rate itself.
    const auto normalised = x > 1.0f ? 0.5f / x : 0.5f * x;
    // Written as a negated comparison so that a NaN speed also ends up in the pass-through case.
    if (! (normalised < 0.49f))
    {
        // At (or near) speed 1 the design's pole sits on the unit circle: pass through.
        b0 = 1.0f;
        b1 = 0.0f;
        a1 = 0.0f;
        return;
    }
    // Bilinear first-order low-pass: speed 2 gives a cutoff fraction of 0.25, so K = 1, b0 = b1 =
    // 0.5 and a1 = 0. Speed 0.5 gives the same design.
    const auto K = std::tan (juce::MathConstants<float>::pi * normalised);
    const auto a0 = K + 1.0f;
    b0 = K / a0;
    b1 = K / a0;
    a1 = (K - 1.0f) / a0;
}

void VarispeedReader::setRatio (float x) noexcept
{
    // An unchanged speed skips the tan. A new reader already holds ratio 1 with pass-through
    // coefficients, so setRatio (1) has nothing to do there.
    if (x == ratio)
        return;
    ratio = x;
    designAntiAlias (x);
}

void VarispeedReader::snapFilters() noexcept
{
    for (auto& f : aa)
        if (std::abs (f.z1) <= 1.0e-8f)
            f.z1 = 0.0f;
}

namespace
{
    // Each position type keeps its own wrap arithmetic: the two readers' results must stay
    // exactly what they were, and the float one wraps below zero before the modulo.
    float stepAround (float e, float step, int L) noexcept
    {
        // Inside the ring the modulo changes nothing: it runs only on a wrap.
        const float x = e + step;
        if (x >= 0.0f && x < (float) L)
            return x;
        e += step;
        // In a ring of 10, stepping -1 from 0.25 gives -0.75 and lands on 9.25 here. A tiny
        // negative value can round up to L itself in this add; the modulo that follows turns that
        // into 0.
        if (e < 0.0f)
            e += (float) L;
        e = std::fmod (e, (float) L);
        // Still negative only after a step back of more than one ring: -24.75 becomes -14.75
        // above, -4.75 after the modulo and 5.25 here.
        if (e < 0.0f)
            e += (float) L;
        return e;
    }

    double stepAround (double e, float step, int L) noexcept
    {
        const double x = e + (double) step;
        if (x >= 0.0 && x < (double) L)
            return x;
        // fmod keeps the sign of its first argument, so a backward wrap needs the ring length
        // added afterwards.
        e = std::fmod (x, (double) L);
        if (e < 0.0)
            e += (double) L;
        return e;
    }
}

template <typename Position>
Position VarispeedReader::readRing (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out,
                                    const float* s, Position e, int count) noexcept
{
    const int L = source.getNumSamples();
    const int numCh = juce::jmin (2, source.getNumChannels(), out.getNumChannels());
    count = juce::jmin (count, out.getNumSamples());
    if (L <= 0 || count <= 0)
        return e;

    // The mean speed is summed in the same order inside the read, where its adds overlap
    // the position's instead of running as a pass of their own.
    double sum = 0.0;
    jumps.clearQuick();

    const float* src[2] = { nullptr, nullptr };
    float* dst[2] = { nullptr, nullptr };
    for (int ch = 0; ch < numCh; ++ch)
    {
        src[ch] = source.getReadPointer (ch);
        dst[ch] = out.getWritePointer (ch);
    }
    // The gain is carried in fadeGain between calls, so a fade continues across blocks; it starts
    // at 0, which also fades in a new reader's first read.
    float gain = fadeGain;
    for (int k = 0; k < count; ++k)
    {
        const float step = s[k];
        sum += std::abs (step);
        // A step of more than 64 samples in either direction counts as a jump: this sample is
        // muted, then the gain climbs by 0.001 a sample and is full again after about 1000.
        if (std::abs (step) > 64.0f)
        {
            gain = 0.0f;
            // Jumps beyond the list's limit are still muted, just not recorded.
            if (jumps.size() < maxJumps)
                jumps.add (k);
        }
        else if (gain < 1.0f)
        {
            gain = juce::jmin (1.0f, gain + 0.001f);
        }

        // A start position outside the ring leaves this output sample untouched, but the step
        // below still wraps the position back in.
        if (e >= (Position) 0 && e < (Position) L)
        {
            const int i = (int) e;
            const auto t0 = (float) (e - (Position) i);
            if (t0 != 0.0f)
            {
                // The neighbour in the direction of travel, wrapping at either end.
                const bool positive = step > 0.0f;
                // Going forward from 9.25 in a ring of 10, i is 9 and n is 0, so the result is
                // three quarters of sample 9 and a quarter of sample 0.
                const int n = positive ? (i + 1 == L ? 0 : i + 1) : (i == 0 ? L - 1 : i - 1);
                const auto t = positive ? t0 : 1.0f - t0;
                for (int ch = 0; ch < numCh; ++ch)
                {
                    const auto m = src[ch][i];
                    dst[ch][k] = (m + t * (src[ch][n] - m)) * gain;
                }
            }
            else
            {
                for (int ch = 0; ch < numCh; ++ch)
                    dst[ch][k] = src[ch][i] * gain;
            }
        }

        e = stepAround (e, step, L);
    }
    ratio = (float) (sum / count);
    fadeGain = gain;
    fraction = (float) (e - std::floor (e));
    return e;
}

float VarispeedReader::readCircular (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out,
                                     const float* s, float e, int count) noexcept
{
    // With nothing to read the fraction stays what it was.
    readRing (source, out, s, e, count);
    return fraction;
}

double VarispeedReader::readCircularPrecise (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out,
                                             const float* s, double e, int count) noexcept
{
    return readRing (source, out, s, e, count);
}

float VarispeedReader::readCircularFiltered (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out,
                                             const float* s, int count, float e) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int L = source.getNumSamples();
    const int numCh = juce::jmin (2, source.getNumChannels(), out.getNumChannels());
    count = juce::jmin (count, out.getNumSamples());
    if (L <= 0)
        return e;

    // The next source index the walk reads.
    int next = (count == 0 || s[0] >= 0.0f) ? (int) std::ceil (e) : (int) std::floor (e);
    double p = e;
    float v = 0.0f;

    for (int k = 0; k < count; ++k)
    {
        v = s[k];
        const auto speed = std::abs (v);
        // Speed changes under 0.005 keep the current design, which saves a tan per sample on slow
        // drifts. Speeds under 0.01 keep it too, so a near stop does not pull the cutoff towards
        // 0.
        if (std::abs (ratio - speed) >= 0.005f && speed >= 0.01f)
            setRatio (speed);

        const bool forward = v >= 0.0f;
        const int dir = forward ? 1 : -1;
        // The fraction is measured from nearIndex in the direction of travel: in reverse at 4.25,
        // near is 5, far is 4 and frac is 0.75.
        auto frac = (float) (p - std::floor (p));
        if (! forward)
            frac = 1.0f - frac;
        const int fl = (int) std::floor (p), cl = (int) std::ceil (p);
        const int nearIndex = forward ? fl : cl;
        const int farIndex = forward ? cl : fl;
        const bool faster = ratio > fastThreshold;

        int walkEnd = next;
        for (int ch = 0; ch < numCh; ++ch)
        {
            const auto* src = source.getReadPointer (ch);
            float r;
            if (faster)
            {
                // Both channels start from the same next, which moves only after the channel loop;
                // moving it inside would make the second channel skip these samples.
                int idx = next;
                // Filtering happens on source samples, before any are dropped. With position 2.5
                // and next at 2, the walk takes 2 and 3, leaving them as earlier and later with
                // frac 0.5. Multiplying by dir lets one test serve both directions.
                while ((farIndex - idx) * dir >= 0 && idx >= 0 && idx < L)
                {
                    const auto x = filtering ? antiAlias (ch, src[idx]) : src[idx];
                    earlier[(size_t) ch] = later[(size_t) ch];
                    later[(size_t) ch] = x;
                    idx += dir;
                }
                walkEnd = idx;
                // At a whole position the walk has just passed the sample itself.
                r = nearIndex == farIndex ? later[(size_t) ch]
                                          : earlier[(size_t) ch] + frac * (later[(size_t) ch] - earlier[(size_t) ch]);
                if (std::abs (r) > limit)
                    r = 0.0f;
            }
            else
            {
                // Outside the buffer this channel adds nothing to out, while the position still
                // moves on.
                if (nearIndex < 0 || farIndex < 0 || nearIndex >= L || farIndex >= L)
                    continue;
                earlier[(size_t) ch] = src[nearIndex];
                later[(size_t) ch] = src[farIndex];
                r = earlier[(size_t) ch] + frac * (later[(size_t) ch] - earlier[(size_t) ch]);
                if (std::abs (r) > limit)
                    r = 0.0f;
                // At this speed nothing is skipped, so the filter runs once per output sample on
                // the interpolated value instead of on the source.
                if (filtering)
                {
                    r = antiAlias (ch, r);
                    later[(size_t) ch] = r;
                    if (std::abs (r) > limit)
                        for (auto& f : aa)
                            f.z1 = 0.0f;
                }
            }
            out.getWritePointer (ch)[k] += r;
        }
        if (faster)
            next = walkEnd;
        p += v;
    }

    // Takes the samples between the last output and the end position, so the filter and the pair
    // miss none. From 0 at speed 2, two outputs walk 0 to 2 and end at 4; sample 3 is taken here
    // and the next call starts at 4.
    if (count > 0 && ratio > fastThreshold && v != 0.0f)
    {
        const bool forward = v > 0.0f;
        const int dir = forward ? 1 : -1;
        int target = forward ? (int) std::floor (p) : (int) std::ceil (p);
        // A whole end position belongs to the next call, whose walk begins on it; taking it here
        // would filter it twice.
        if (forward && std::floor (p) == p)
            target -= 1;
        target = juce::jlimit (0, L - 1, target);
        for (int ch = 0; ch < numCh; ++ch)
        {
            const auto* src = source.getReadPointer (ch);
            for (int idx = next; (target - idx) * dir >= 0 && idx >= 0 && idx < L; idx += dir)
            {
                const auto x = filtering ? antiAlias (ch, src[idx]) : src[idx];
                earlier[(size_t) ch] = later[(size_t) ch];
                later[(size_t) ch] = x;
                if (ch == 0)
                    lastSource = src[idx];
            }
        }
    }

    snapFilters();
    // Not wrapped: the result can lie before 0 or beyond the last sample, and the caller has to
    // deal with that.
    return (float) p;
}

void VarispeedReader::beginConversion (float r) noexcept
{
    // Designed for r itself, the design the readers then hold.
    ratio = r;
    designAntiAlias (r);
    reset();
}

bool VarispeedReader::convertBandLimited (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                                          int numChannels, double r)
{
    for (int ch = 0; ch < numChannels; ++ch)
        if (! BufferResampler::convert (source.getReadPointer (ch), source.getNumSamples(), destination.getWritePointer (ch),
                                        destination.getNumSamples(), r))
            return false;
    return true;
}

void VarispeedReader::resampleBuffer (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination)
{
    const int S = source.getNumSamples();
    const int D = destination.getNumSamples();
    if (S <= 0 || D <= 0)
        return;

    // The last output reads (D - 1) x r, short of the final sample: 101 samples into 50 give r = 2
    // and read 0, 2, up to 98.
    const auto r = (float) (S - 1) / (float) D;
    const int numCh = juce::jmin (source.getNumChannels(), destination.getNumChannels());
    if (filtering)
    {
        // A first-order filter around an interpolator leaves images and aliases a few dB
        // down; the band-limited conversion reads the same positions j x r.
        beginConversion (r);
        // The step is divided again in double, since a float's rounding error multiplied by a
        // large j would shift the late positions.
        convertBandLimited (source, destination, numCh, (double) (S - 1) / (double) D);
        return;
    }

    beginConversion (r);
    for (int ch = 0; ch < numCh; ++ch)
    {
        // Checked once per channel; on a stop, the channels not yet converted keep what
        // destination held.
        if (juce::Thread::currentThreadShouldExit())
            return;
        const auto* src = source.getReadPointer (ch);
        auto* dst = destination.getWritePointer (ch);
        for (int j = 0; j < D; ++j)
        {
            const double x = (double) j * r;
            // At a whole position hi equals lo and t is 0, so the sample is copied unchanged.
            const int hi = (int) std::ceil (x);
            if (hi >= S)
                break;
            const int lo = (int) std::floor (x);
            const auto t = (float) (x - lo);
            dst[j] = src[lo] + t * (src[hi] - src[lo]);
        }
    }
}

void VarispeedReader::resampleBufferLagrange (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination)
{
    const int S = source.getNumSamples();
    const int D = destination.getNumSamples();
    if (S <= 0 || D <= 0)
        return;

    const auto r = (float) S / (float) D;
    const int numCh = juce::jmin (2, source.getNumChannels(), destination.getNumChannels());
    if (filtering)
    {
        beginConversion (r);
        convertBandLimited (source, destination, numCh, (double) S / (double) D);
        return;
    }

    beginConversion (r);
    for (int ch = 0; ch < numCh; ++ch)
    {
        // A new interpolator for each channel, so that one channel's history does not leak into
        // the next.
        juce::LagrangeInterpolator lagrange;
        const auto* src = source.getReadPointer (ch);
        auto* dst = destination.getWritePointer (ch);
        int consumed = 0, written = 0;
        while (written < D)
        {
            if (juce::Thread::currentThreadShouldExit())
                return;
            // The outputs the remaining source can feed: 100 samples at r = 2 allow 50. This keeps
            // the interpolator from reading past the end; when it reaches 0, the rest of the
            // channel stays as it was.
            const auto room = (int) std::floor ((double) (S - consumed) / (double) r);
            // Blocks of at most 2048 outputs let the exit check above run often during a long
            // conversion.
            const int n = juce::jmin (2048, D - written, room);
            if (n <= 0)
                break;
            // process returns the number of source samples it used, which is where the next block
            // has to start reading.
            consumed += lagrange.process ((double) r, src + consumed, dst + written, n);
            written += n;
        }
    }
}
