/*
 * Collects audio on the audio thread and turns the newest N samples into display spectra on a
 * reader thread. Samples go from process or pushPair into the queues of the current Core; a
 * request then orders them, windows and transforms them, and gathers the bins into display points.
 * The Core and the bar buffer are reached through atomic pointers, so they can be replaced while
 * audio runs: the new object is swapped in first, and the old one is dealt with only after the
 * audio epoch shows that the thread has left it. Bar history is a separate path, written by host
 * position.
 */
#include "FFTProcessor.h"
#include "core/Constants.h"
#include "core/PlayHeadPiece.h"
#include "ui/effect_editors/FFTGraphView.h"
#include <thread>
#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

std::atomic<juce::uint32> FFTProcessor::sharedLastActivityTime { 0 };

namespace
{
    int nextPowerOfTwoAtLeast (int size)
    {
        // Doubling stops at 1048576, so larger requests get that size and the shift cannot
        // overflow. A size of 3000 gives 4096.
        int n = 1;
        while (n < size && n < (1 << 20))
            n <<= 1;
        return n;
    }

    float melPosition (float x) { return convertSpectrumFullRange_Mel (20.0f, 20000.0f, x); }

    float channelRms (const juce::AudioBuffer<float>& buffer, int channel) noexcept
    {
        // AudioBuffer::getRMSLevel's sum of squares, four at a time.
        const int n = buffer.getNumSamples();
        if (n <= 0 || buffer.hasBeenCleared())
            return 0.0f;
        const float* d = buffer.getReadPointer (channel);
        double sum = 0.0;
        int i = 0;
       #if defined (__SSE2__)
        // Squares are made in float but summed in double, two per register, so long blocks lose
        // little precision.
        __m128d low = _mm_setzero_pd(), high = _mm_setzero_pd();
        for (; i + 4 <= n; i += 4)
        {
            const __m128 v = _mm_loadu_ps (d + i);
            const __m128 sq = _mm_mul_ps (v, v);
            low = _mm_add_pd (low, _mm_cvtps_pd (sq));
            high = _mm_add_pd (high, _mm_cvtps_pd (_mm_movehl_ps (sq, sq)));
        }
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, _mm_add_pd (low, high));
        sum = lanes[0] + lanes[1];
       #endif
        // Takes the last zero to three samples after the vector loop, or the whole block where
        // SSE2 is not available.
        for (; i < n; ++i)
            sum += (double) (d[i] * d[i]);
        return (float) std::sqrt (sum / n);
    }
}

// n must be a power of two, because the engines take its exponent: 2048 gives 11. The transform
// array has 2n floats for interleaved complex output, and ordered has 2n so that the difference
// spectrum can hold both signals side by side.
FFTProcessor::Core::Core (int n, int windowKind)
    : N (n), fft (juce::roundToInt (std::log2 ((double) n))), fftw (juce::roundToInt (std::log2 ((double) n))), queueA (2 * n), queueB (2 * n),
      window ((size_t) n, 1.0f), transform ((size_t) (2 * n), 0.0f), mix ((size_t) n, 0.0f),
      ringA ((size_t) n, 0.0f), ringB ((size_t) n, 0.0f), ordered ((size_t) (2 * n), 0.0f),
      spectrum ((size_t) n)
{
    if (windowKind == 1)
        for (int i = 0; i < n; ++i)
            window[(size_t) i] = (float) ((1.0 - std::cos (juce::MathConstants<double>::twoPi * i / n)) * 0.5);
}

FFTProcessor::FFTProcessor()
    : InternalPlugin (stereoBuses())
{
    typeId = fftTypeId;
    enabledParam->setFullRange (0.0f, 1.0f);
    enabledParam->setRealValue (1.0f);
    // fftSize is still 0 here, so this call always builds the first Core.
    setFFTSize (2048);
    registerParameters();
}

FFTProcessor::~FFTProcessor()
{
    stopLoadSave();
    // There is no wait for the audio thread here, so processing must have ended before
    // destruction. Retired bars are freed by their OwnedArray.
    delete core.exchange (nullptr);
    delete barBuffer.exchange (nullptr);
}

// Call this only after the new pointer has been swapped in. An even epoch means the audio thread
// is outside its scope, and a later pass will load the new pointer. An odd one, say 7, means a
// pass may hold the old pointer, so this yields until the count moves on.
void FFTProcessor::waitForAudioToLeave() const noexcept
{
    const auto epoch = audioEpoch.load();
    if ((epoch & 1u) != 0)
        while (audioEpoch.load() == epoch)
            std::this_thread::yield();
}

void FFTProcessor::setFFTSize (int size)
{
    const juce::ScopedLock sl (readerLock);
    sizeChanged = true;
    const int n = nextPowerOfTwoAtLeast (std::max (2, size));
    // Sizes that round to the same power of two keep the present Core and its queued samples.
    if (n == fftSize.load())
        return;

    // Everything is allocated before the swap, so the audio thread goes straight from one complete
    // Core to the next.
    auto* fresh = new Core (n, windowType);
    auto* old = core.exchange (fresh);
    fftSize = n;
    waitForAudioToLeave();
    delete old;

    // Values from the old size are dropped. The next request refills the arrays with zeros, which
    // it returns until enough new samples have arrived.
    displayValues.clearQuick();
    scratchValues.clearQuick();
    sendChangeMessage();
}

void FFTProcessor::prepare (double sampleRate, int samplesPerBlock)
{
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);
    preparedRate = (int) sampleRate;
    const juce::ScopedLock sl (readerLock);
    // Two seconds of audio, 96000 samples at 48 kHz, which is one 4/4 bar at 120 BPM. Slower
    // tempos or longer bars make writeBar ask for more.
    const int wanted = 2 * preparedRate;
    if (auto* b = barBuffer.load(); b == nullptr || b->getNumSamples() != wanted)
    {
        barWanted = wanted;
        auto* fresh = new juce::AudioBuffer<float> (2, wanted);
        fresh->clear();
        auto* old = barBuffer.exchange (fresh);
        barLength = wanted;
        barWritePosition = 0;
        retireBar (old);
    }
}

void FFTProcessor::ensureBarCapacity()
{
    // The lock is re-entrant, so getSpectrum can call this while already holding it.
    const juce::ScopedLock sl (readerLock);
    const int wanted = barWanted.load();
    auto* b = barBuffer.load();
    if (wanted <= 0 || (b != nullptr && b->getNumSamples() >= wanted))
        return;
    auto* fresh = new juce::AudioBuffer<float> (2, wanted);
    fresh->clear();
    retireBar (barBuffer.exchange (fresh));
}

// Both callers hold readerLock, which keeps additions to retiredBars from overlapping. The old
// pointer is null on the first prepare.
void FFTProcessor::retireBar (juce::AudioBuffer<float>* old)
{
    // Readers on other threads may still look at the old bar: it is kept until the
    // analyser goes. Bars are replaced only when prepared at a new rate or outgrown.
    waitForAudioToLeave();
    if (old != nullptr)
        retiredBars.add (old);
}

float FFTProcessor::sharedRate() noexcept
{
    const auto r = (float) getSharedData().sampleRate.load();
    // A rate of 0 would cause a division by zero in the bin mapping, so 44100 stands in until a
    // rate is set.
    return r > 0.0f ? r : 44100.0f;
}

//==============================================================================
void FFTProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (enabledParam == nullptr || enabledParam->getValueObject()->getValue() == 0.0f)
        return;
    if (! wantsInput())
    {
        signalPresent = false;
        return;
    }

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n <= 0 || channels <= 0)
        return;

    float level = channelRms (buffer, 0);
    if (channels > 1)
        level = 0.5f * (level + channelRms (buffer, 1));
    // 1.0e-5 is -100 dB relative to full scale.
    signalPresent = level >= 1.0e-5f;

    // Must open before the core or bar pointer is loaded and stay open until the last use of
    // either; otherwise a swap could see an even epoch and delete a Core still in use.
    const AudioScope scope (*this);
    if (auto* c = core.load())
        pushMono (*c, buffer);
    if (barHistory.load())
        writeBar (buffer);
}

void FFTProcessor::pushMono (Core& c, const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto t = juce::Time::getMillisecondCounter();
    const auto shared = sharedLastActivityTime.load();
    // Keeps the shared time from stepping back when another analyser stored a slightly later one:
    // 5000 stays when t is 4990. A lead above 1000 ms is taken as the millisecond counter having
    // wrapped, so the small new value is accepted.
    if (t >= shared || shared - t > 1000u)
        sharedLastActivityTime = t;
    lastActivityTime = t;

    const int n = buffer.getNumSamples();
    // The mix array holds N samples, so a block of N or more is cut to its newest N - 1. With N =
    // 2048, a block of 4096 is read from index 2049.
    const int count = n < c.N ? n : c.N - 1;
    const int from = n - count;
    auto* mix = c.mix.data();
    juce::FloatVectorOperations::copy (mix, buffer.getReadPointer (0, from), count);
    if (buffer.getNumChannels() > 1)
    {
        juce::FloatVectorOperations::add (mix, buffer.getReadPointer (1, from), count);
        juce::FloatVectorOperations::multiply (mix, 0.5f, count);
    }
    c.queueA.push (mix, count);
}

void FFTProcessor::pushPair (const juce::AudioBuffer<float>& first, const juce::AudioBuffer<float>& second) noexcept
{
    if (! wantsInput())
    {
        signalPresent = false;
        return;
    }
    // No level is measured here: being fed counts as signal, even when both buffers are silent.
    signalPresent = true;
    const AudioScope scope (*this);
    auto* c = core.load();
    if (c == nullptr || first.getNumChannels() < 1 || second.getNumChannels() < 1)
        return;
    c->queueA.push (first.getReadPointer (0), first.getNumSamples());
    c->queueB.push (second.getReadPointer (0), second.getNumSamples());

    const auto t = juce::Time::getMillisecondCounter();
    const auto shared = sharedLastActivityTime.load();
    if (t >= shared || shared - t > 1000u)
        sharedLastActivityTime = t;
    lastActivityTime = t;
}

void FFTProcessor::writeBar (const juce::AudioBuffer<float>& buffer) noexcept
{
    auto* bar = barBuffer.load();
    if (bar == nullptr)
        return;

    // At least 1, because L is the divisor of the modulo operations below.
    const int L = std::max (1, getSharedData().getSamplesPerBar());
    if (L != barLength.load())
    {
        if (L > bar->getNumSamples())
        {
            // Too long for the buffer: a reader thread grows it; nothing is written meanwhile.
            barWanted = L;
            return;
        }
        // Old samples were placed for a different bar length, so they are cleared before positions
        // are counted in the new one.
        bar->clear (0, L);
        barLength = L;
    }

    juce::int64 p = 0;
    if (auto pos = PlayHeadPiece::positionOf (getPlayHead()))
        p = pos->getTimeInSamples().orFallback (0);
    const int n = buffer.getNumSamples();
    // The second modulo brings negative host times into range: p = -100 with L = 88200 gives
    // 88100.
    int w = (int) (((p % L) + L) % L);
    for (int ch = 0; ch < std::min (2, buffer.getNumChannels()); ++ch)
    {
        int done = 0, at = w;
        while (done < n)
        {
            // Splits the block at the bar's end. With L = 1000, w = 900 and n = 250, 100 samples
            // go to 900 and 150 to the start.
            const int run = std::min (n - done, L - at);
            bar->copyFrom (ch, at, buffer, ch, done, run);
            done += run;
            at = 0;
        }
    }
    barWritePosition = (int) ((w + (juce::int64) n) % L);
}

//==============================================================================
void FFTProcessor::readNewest (Core& c, LockFreeQueue& queue, std::vector<float>& ring, int& pos, float* dest) noexcept
{
    const int written = queue.readLatest (ring.data(), c.N, pos);
    // The ring keeps samples between calls, so a request with fewer than N new ones still yields a
    // full window. With N = 8, pos = 6 and 5 written, pos becomes 3, and the copy takes 3 to 7,
    // then 0 to 2.
    pos = (pos + written) % c.N;
    // Oldest first: from the write position to the end, then the start.
    std::copy (ring.begin() + pos, ring.end(), dest);
    std::copy (ring.begin(), ring.begin() + pos, dest + (c.N - pos));
}

void FFTProcessor::transform (Core& c, const float* samples) noexcept
{
    auto* t = c.transform.data();
    // The engines work in place, so the windowed copy goes into the work array and the caller's
    // samples stay intact.
    juce::FloatVectorOperations::multiply (t, samples, c.window.data(), c.N);
    std::fill (t + c.N, t + 2 * c.N, 0.0f);
    if (c.fftw.isAvailable())
        c.fftw.perform (t);
    else
        c.fft.performRealOnlyForwardTransform (t, true);
    // A real signal needs only bins 0 to N/2 inclusive, 1025 of them for N = 2048.
    for (int i = 0; i <= c.N / 2; ++i)
        c.spectrum[(size_t) i] = { t[2 * i], t[2 * i + 1] };
}

const juce::Array<float>& FFTProcessor::getSpectrum (int numPoints)
{
    const juce::ScopedLock sl (readerLock);
    ensureBarCapacity();
    // The array only grows here, so it can be longer than numPoints; just the first numPoints
    // values are refreshed. The returned reference is to shared storage that the next request
    // overwrites.
    if (displayValues.size() < numPoints)
        displayValues.resize (numPoints);
    auto* c = core.load();
    // With N = 2048, at least 257 samples must be waiting before a new transform is made.
    if (c == nullptr || c->queueA.getNumReady() <= c->N / 8)
        return displayValues;

    readNewest (*c, c->queueA, c->ringA, c->ringPosA, c->ordered.data());
    transform (*c, c->ordered.data());
    mapToDisplayPoints (c->spectrum.data(), c->N, displayValues.getRawDataPointer(), numPoints, sharedRate(), nullptr, true);
    return displayValues;
}

const juce::Array<float>& FFTProcessor::getDifferenceSpectrum (int numPoints)
{
    const juce::ScopedLock sl (readerLock);
    if (displayValues.size() < numPoints)
        displayValues.resize (numPoints);
    if (scratchValues.size() < numPoints)
        scratchValues.resize (numPoints);
    auto* c = core.load();
    if (c == nullptr || c->queueA.getNumReady() <= c->N / 8)
        return displayValues;

    auto* a = c->ordered.data();
    auto* b = c->ordered.data() + c->N;
    readNewest (*c, c->queueA, c->ringA, c->ringPosA, a);
    readNewest (*c, c->queueB, c->ringB, c->ringPosB, b);
    const float rate = sharedRate();
    // Both transforms write to the same spectrum array, so A must be mapped before B is
    // transformed. Linear magnitudes are kept because the logarithm is applied to their
    // difference.
    transform (*c, a);
    mapToDisplayPoints (c->spectrum.data(), c->N, scratchValues.getRawDataPointer(), numPoints, rate, nullptr, false);
    transform (*c, b);
    mapToDisplayPoints (c->spectrum.data(), c->N, displayValues.getRawDataPointer(), numPoints, rate, nullptr, false);
    for (int k = 0; k < numPoints; ++k)
    {
        const float A = scratchValues.getUnchecked (k), B = displayValues.getUnchecked (k);
        // A point without bins becomes 0. Otherwise the sign tells which signal is stronger: A = 1
        // and B = 10 give 1, the reverse gives -1, and equal values give 0.
        displayValues.setUnchecked (k, B == -1.0f ? 0.0f : (A > B ? -1.0f : 1.0f) * std::log10 (1.0f + std::abs (B - A)));
    }
    return displayValues;
}

// Each point sums the bins around its frequency f with triangular weights, 1 at f and falling to 0
// at a distance w, the gap to the next point. The sum is not divided by the total weight, so wider
// bands gather more.
void FFTProcessor::mapToDisplayPoints (const std::complex<float>* spectrum, int N, float* out, int numPoints,
                                       float sampleRate, float* phasesOut, bool logScale) noexcept
{
    const double half = N / 2;
    const double binHz = (double) sampleRate / N;
    double next = melPosition (0.0f);
    for (int k = 0; k < numPoints; ++k)
    {
        // Each point's upper edge is the next point's frequency: one mel conversion per point.
        const double f = next;
        next = melPosition ((float) (k + 1) / (float) numPoints);
        const double w = next - f;
        // Converts the band edges from Hz to bins, rounding inwards. At 44100 Hz with N = 2048, f
        // = 1000 and w = 50 give 44.1 to 48.8, so bins 45 to 48.
        const int lo = std::max (0, (int) std::ceil ((f - w) / (sampleRate * 0.5) * half));
        const int hi = std::min ((int) half, (int) std::floor ((f + w) / (sampleRate * 0.5) * half));
        // Happens where points lie closer together than bins, at low frequencies, or above half
        // the sample rate. Since magnitudes are never negative, -1 cannot be mistaken for one.
        if (lo > hi || w <= 0.0)
        {
            out[k] = -1.0f;
            if (phasesOut != nullptr)
                phasesOut[k] = 0.0f;
            continue;
        }
        double sum = 0.0, re = 0.0, im = 0.0;
        const double invW = 1.0 / w;
        for (int i = lo; i <= hi; ++i)
        {
            const double d = std::abs (f - i * binHz);
            if (d >= w)
                continue;
            const double weight = 1.0 - d * invW;
            const double x = spectrum[i].real(), y = spectrum[i].imag();
            sum += weight * std::sqrt (x * x + y * y);
            // Phase comes from the weighted complex sum, so opposing bins cancel here, though
            // their magnitudes still add up in sum.
            re += weight * x;
            im += weight * y;
        }
        out[k] = (float) (logScale ? std::log10 (1.0 + sum) : sum);
        if (phasesOut != nullptr)
            phasesOut[k] = (float) std::atan2 (im, re);
    }
}

// The pointer belongs to the current Core and dangles once setFFTSize replaces it, so hold the
// reader lock while using it. After a difference request it holds the spectrum of B.
const std::complex<float>* FFTProcessor::getSpectrumData() const noexcept
{
    auto* c = core.load();
    return c != nullptr ? c->spectrum.data() : nullptr;
}

int FFTProcessor::getNumWaiting() const noexcept
{
    auto* c = core.load();
    return c != nullptr ? c->queueA.getNumReady() : 0;
}

juce::Component* FFTProcessor::createUI()
{
    return new FFTGraphView (this);
}
