/*
 * Analyses one bar of audio into a ring of frames, following the host's position. The thread loop
 * calls poll, which first rebuilds frames and engine if a size change is pending, then lets
 * advance walk currentFrame towards the play head and compute the frames it passes. computeFrame
 * goes from bar samples to spectrum, statistics, change against the preceding frame, mel values
 * and cepstrum, and later steps read what earlier ones stored. Frames are swapped and filled under
 * the lock, while the engine, window and scratch are used without it by the polling side.
 */
#include "FFT_History.h"
#include "core/ThreadUtils.h"
#include <cmath>

namespace
{
    constexpr double historyPi = juce::MathConstants<double>::pi;
    constexpr double historyTwoPi = juce::MathConstants<double>::twoPi;

    // Linear value to decibels with a floor of -100: 0.5 gives about -6.02, and 1e-6 would give
    // -120 but comes out as -100. Zero, negative values and NaN fail the comparison and also give
    // -100.
    double levelOf (double x) noexcept
    {
        return x > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (x)) : -100.0;
    }

    /** Compensated (Kahan) summation. */
    struct KahanSum
    {
        // c holds what the last addition lost to rounding. With sum at 1e16, adding 1 leaves sum
        // unchanged and c at -1; the next 1 becomes y = 2, which does register. A compiler allowed
        // to reassociate floating point would cancel c to zero.
        double sum = 0.0, c = 0.0;
        void add (double x) noexcept
        {
            const auto y = x - c;
            const auto t = sum + y;
            c = (t - sum) - y;
            sum = t;
        }
    };
}

// ---- statistics ------------------------------------------------------------------------

ArrayStats ArrayStats::of (const float* x, int n) noexcept
{
    ArrayStats s;
    // Empty input keeps the defaults: indices of -1, levels and flatness of -100, zeros elsewhere.
    if (n <= 0)
        return s;

    KahanSum sum;
    double sumSq = 0.0, sumPosSq = 0.0, sumAbs = 0.0, sumAbsJ = 0.0, sumSqJ = 0.0;
    s.max = s.min = x[0];
    s.maxIndex = s.minIndex = 0;
    for (int j = 0; j < n; ++j)
    {
        const double v = x[j];
        sum.add (v);
        if (v > s.max) { s.max = v; s.maxIndex = j; }
        if (v < s.min) { s.min = v; s.minIndex = j; }
        sumSq += v * v;
        sumPosSq += v > 0.0 ? v * v : 0.0;
        sumAbs += std::abs (v);
        sumAbsJ += std::abs (v) * j;
        sumSqJ += v * v * j;
    }
    const double mean = sum.sum / n;
    s.sum = n * mean;
    s.sumSquares = sumSq;
    s.norm = std::sqrt (sumSq);
    s.level = levelOf (2.0 * s.norm / n);
    s.positiveLevel = levelOf (2.0 * std::sqrt (sumPosSq) / n);

    KahanSum dev;
    for (int j = 0; j < n; ++j)
        dev.add ((x[j] - mean) * (x[j] - mean));
    s.variance = dev.sum / n;
    s.stdDev = std::sqrt (s.variance);

    // Positions weighted by absolute value. For {0, 1, 0, 3} the centroid is (1 + 9) / 4 = 2.5 and
    // the spread (1.5 + 1.5) / 4 = 0.75, so elements 2 and 3 lie within it and sumInSpread is 3.
    // An all-zero array skips the divisions.
    if (sumAbs > 0.0)
    {
        s.centroid = sumAbsJ / sumAbs;
        double spread = 0.0;
        for (int j = 0; j < n; ++j)
            spread += std::abs ((s.centroid - j) * x[j]);
        s.spread = spread / sumAbs;
        for (int j = 0; j < n; ++j)
            if (std::abs (s.centroid - j) <= s.spread)
            {
                s.sumInSpread += x[j];
                s.sumSquaresInSpread += (double) x[j] * x[j];
            }
    }
    if (sumSq > 0.0)
    {
        s.energyCentroid = sumSqJ / sumSq;
        double spread = 0.0;
        for (int j = 0; j < n; ++j)
            spread += std::abs ((double) x[j] * x[j] * (s.energyCentroid - j));
        s.energySpread = spread / sumSq;
    }
    // Geometric over arithmetic mean of the squares. One zero element makes its logarithm minus
    // infinity, exp turns that into 0 and levelOf gives -100; equal non-zero elements give a ratio
    // of 1, hence 0.
    if (s.spread != 0.0 && sumSq > 0.0)
    {
        double logMean = 0.0;
        for (int j = 0; j < n; ++j)
            logMean += std::log ((double) x[j] * x[j]);
        logMean /= n;
        const auto ratio = std::exp (logMean) / (sumSq / n);
        s.flatness = levelOf (ratio);
    }
    if (s.stdDev > 0.0)
    {
        double mad = 0.0;
        for (int j = 0; j < n; ++j)
            mad += std::abs (x[j] - mean) / s.stdDev;
        s.meanAbsDevOverStd = mad / n;
    }
    return s;
}

// ---- frames ----------------------------------------------------------------------------

void FFTFrame::resize (int fftSize)
{
    size = fftSize;
    input.assign ((size_t) (2 * fftSize), 0.0f);
    spectrum.assign ((size_t) fftSize, {});
    bins.assign ((size_t) (fftSize / 2), {});
    flux.assign ((size_t) (fftSize / 2), 0.0f);
    reset();
}

// Keeps size, start and length and allocates nothing, so computeFrame can call it while holding
// the lock. It also restores the zeros in the second half of input, which computeFrame does not
// write.
void FFTFrame::reset() noexcept
{
    std::fill (input.begin(), input.end(), 0.0f);
    std::fill (spectrum.begin(), spectrum.end(), std::complex<float> {});
    std::fill (bins.begin(), bins.end(), Bin {});
    std::fill (flux.begin(), flux.end(), 0.0f);
    melValues.fill (0.0f);
    melPhases.fill (0.0f);
    melChange.fill (0.0f);
    cepstrum.fill (0.0f);
    cepstrumOutliers.fill (false);
    melChangeCepstrum.fill (0.0f);
    spectrumStats = {};
    fluxStats = melStats = melChangeStats = cepstrumStats = {};
    empty = true;
    hasMel = false;
}

// ---- history ---------------------------------------------------------------------------

FFT_History::FFT_History (FFTProcessor& s) : juce::Thread ("Frame Allocator"), source (s)
{
    frameSize = juce::jmax (16, source.getFFTSize());
    reallocate();
    source.addChangeListener (this);
}

FFT_History::~FFT_History()
{
    // Listening ends first, so no size change can restart the thread once it has been stopped.
    source.removeChangeListener (this);
    stopThreadCooperatively (*this, 100); // the loop checks for exit at least every 2 ms
}

void FFT_History::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const bool wasRunning = isThreadRunning();
    if (wasRunning)
        stopThreadCooperatively (*this, 100);
    // The size is stored before the flag is raised, because poll clears the flag and then reads
    // the size. Without a running thread the request stays pending until someone calls poll.
    frameSize = juce::jmax (16, source.getFFTSize());
    reallocatePending = true;
    if (wasRunning)
        startThread();
}

void FFT_History::run()
{
    while (! threadShouldExit())
    {
        poll();
        wait (2);
    }
}

void FFT_History::poll()
{
    // Reallocation goes first, so that advance meets frames and an engine of the same size.
    if (reallocatePending.exchange (false))
        reallocate();
    source.ensureBarCapacity();
    advance();
}

void FFT_History::reallocate()
{
    const int n = frameSize.load();
    // Everything is built first; the frame array is swapped under the lock.
    juce::OwnedArray<FFTFrame> fresh;
    for (int m = 0; m < numFrames; ++m)
        fresh.add (new FFTFrame (n));
    {
        const juce::ScopedLock sl (lock);
        // fresh now holds the old frames, which are freed on return, outside the lock; a reader
        // waits just for the exchange of pointers.
        frames.swapWith (fresh);
    }
    if (engineSize != n)
    {
        engine = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 ((double) n)));
        engineSize = n;
        window.assign ((size_t) n, 1.0f);
        transformWork.assign ((size_t) (2 * n), 0.0f);
        // Periodic Hann window: dividing by n rather than n - 1 puts the peak of 1 at i = n / 2.
        // Other types leave the window at ones.
        if (source.windowType == 1)
            for (int i = 0; i < n; ++i)
                window[(size_t) i] = 0.5f * (1.0f - (float) std::cos (historyTwoPi * i / n));
    }
}

// In 4/4 at quarter note 5, fmod gives 1, the phase is 0.25 and the frame 32. A negative position
// makes fmod negative and falls back to frame 0.
int FFT_History::targetFrameFor (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    if (auto bpm = position.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0;
    const auto ts = position.getTimeSignature();
    const int b = ts.hasValue() ? juce::jlimit (2, 20, ts->numerator) : 4;
    const auto q = position.getPpqPosition().orFallback (0.0);
    auto phase = std::fmod (q, (double) b) / b;
    if (phase < 0.0 || phase >= 1.0)
        phase = 0.0;
    return juce::jlimit (0, numFrames - 1, (int) (phase * numFrames));
}

void FFT_History::advance()
{
    const auto pos = shared->playHead.getPosition();
    if (! pos.hasValue())
        return;

    // While the host is stopped the walk goes back to frame 0. stopHandled limits the reset
    // request to the first stopped poll, so later polls do not ask again after the audio thread
    // has taken it.
    if (! pos->getIsPlaying())
    {
        currentFrame = 0;
        if (! stopHandled)
            barResetWanted = true; // carried out by the audio thread, once per stop
        stopHandled = true;
        return;
    }
    stopHandled = false;

    const int target = targetFrameFor (*pos);
    const int L = shared->getSamplesPerBar();
    const int N = frameSize.load();
    // Steps through the frames one by one, wrapping from 127 to 0, so a late poll still computes
    // those passed in between.
    while (currentFrame.load() != target && ! threadShouldExit())
    {
        const int m = currentFrame.load();
        const int barLength = source.getBarLength();
        const int s = (int) ((juce::int64) m * L / numFrames);
        if (barLength > 0)
        {
            // Still being written: its samples are not all there yet.
            const int w = source.getBarWritePosition();
            // Distance from the frame's start to the write position, going forward round the bar.
            // With 88200 samples, frame 127 starts at 87510; a write position of 100 gives 790,
            // less than a frame of 1024, so the frame waits for a later poll. The second modulo is
            // needed because % keeps the sign of a negative difference.
            const int offset = ((w - s) % barLength + barLength) % barLength;
            if (offset < N)
                return;
        }
        computeFrame (m);
        currentFrame = (m + 1) % numFrames;
    }
}

void FFT_History::computeFrame (int m)
{
    const int N = frameSize.load();
    const auto* bar = source.getBarBuffer();
    const int barLength = source.getBarLength();
    // The last condition catches a source that has already changed its FFT size while the frames
    // here still have the old one. The frame then keeps its former contents, and advance moves on
    // regardless.
    if (engine == nullptr || engineSize != N || bar == nullptr || barLength <= 0 || N != source.getFFTSize())
        return;

    const int L = shared->getSamplesPerBar();
    const int h = L / numFrames;
    const auto sr = (float) shared->sampleRate.load();

    const juce::ScopedLock sl (lock);
    auto* frame = frames[m];
    const auto* previous = frames[(m + numFrames - 1) % numFrames];
    if (frame == nullptr || frame->size != N)
        return;

    // 1. Input: N mono samples of the bar from m h, wrapping, then N zeros.
    frame->reset();
    frame->start = (float) (m * h) / (float) barLength;
    frame->length = (float) N / (float) barLength;
    const auto* l = bar->getReadPointer (0);
    const auto* r = bar->getReadPointer (bar->getNumChannels() > 1 ? 1 : 0);
    for (int i = 0; i < N; ++i)
    {
        // A frame near the end of the bar takes its tail from the bar's beginning.
        const int k = (int) (((juce::int64) m * h + i) % barLength);
        frame->input[(size_t) i] = 0.5f * l[k] + 0.5f * r[k];
    }

    // 2. Transform (all frequencies) on the thread's own scratch, magnitudes and phases.
    auto* work = transformWork.data();
    std::copy (frame->input.begin(), frame->input.end(), work);
    if (source.windowType != 0)
        for (int i = 0; i < N; ++i)
            work[i] *= window[(size_t) i];
    // false asks for the mirrored upper half as well, since the loop below reads N complex values.
    engine->performRealOnlyForwardTransform (work, false);
    for (int i = 0; i < N; ++i)
        frame->spectrum[(size_t) i] = { work[2 * i], work[2 * i + 1] };

    const int half = N / 2;
    for (int i = 0; i < half; ++i)
    {
        auto& b = frame->bins[(size_t) i];
        b.magnitude = std::abs (frame->spectrum[(size_t) i]);
        b.phase = std::atan2 (frame->spectrum[(size_t) i].imag(), frame->spectrum[(size_t) i].real());
    }

    // 3. Spectrum statistics.
    {
        auto& st = frame->spectrumStats;
        KahanSum sum;
        double sumSq = 0.0;
        st.peak = -1.0;
        for (int i = 0; i < half; ++i)
        {
            const double v = frame->bins[(size_t) i].magnitude;
            if (v > st.peak) { st.peak = v; st.peakBin = i; }
            sum.add (v);
            sumSq += v * v;
        }
        st.sum = half * (sum.sum / half);
        st.energy = sumSq;
        st.rootEnergy = std::sqrt (sumSq);
        st.variance = (sumSq - sum.sum * sum.sum / half) / half;
        // Rounding can push the variance of near-constant magnitudes slightly below zero, which
        // the square root must not see.
        st.stdDev = std::sqrt (juce::jmax (0.0, st.variance));
        double running = 0.0;
        int mark = 0;
        for (int i = 0; i < N && mark < 4; ++i)
        {
            running += std::abs (frame->spectrum[(size_t) i]);
            if (running >= st.rootEnergy * (mark + 1) / 4.0)
                st.marks[(size_t) mark++] = i;
        }
        st.medianBin = st.marks[1];
        st.quartileSpacing = st.marks[3] / 4.0;
    }

    // 4. Change against the previous frame.
    const double expectedStep = historyTwoPi * h / N;
    for (int i = 0; i < half; ++i)
    {
        auto& b = frame->bins[(size_t) i];
        const auto& p = previous->size == N ? previous->bins[(size_t) i] : FFTFrame::Bin {};
        b.magnitudeChange = b.magnitude - p.magnitude;
        // d is the phase advance since the previous frame, brought into 0 to 2 pi; a is the
        // advance a steady tone at the bin's centre would show over one hop. With N = 1024 and h =
        // 256, bin 5 turns by 5 pi / 2, so a is pi / 2. The deviation is their difference in units
        // of pi.
        const auto d = std::fmod ((double) b.phase - p.phase + historyTwoPi, historyTwoPi);
        const auto a = std::fmod ((double) i * expectedStep, historyTwoPi);
        b.phaseChange = (float) d;
        b.phaseDeviation = (float) ((a - d) / historyPi);
        frame->flux[(size_t) i] = b.magnitudeChange;
    }
    frame->fluxStats = ArrayStats::of (frame->flux.data(), half);

    // 6. Mel values.
    FFTProcessor::mapToDisplayPoints (frame->spectrum.data(), N, frame->melValues.data(), FFTFrame::numMel, sr,
                                      frame->melPhases.data(), true);
    frame->melStats = ArrayStats::of (frame->melValues.data(), FFTFrame::numMel);
    frame->hasMel = true;

    // 7. Mel change.
    if (previous->hasMel)
    {
        // A value of -1 marks a band without one and is passed on as -1 instead of being
        // subtracted. If the previous frame had no mel values, the zeros from reset remain.
        for (int k = 0; k < FFTFrame::numMel; ++k)
            frame->melChange[(size_t) k] = frame->melValues[(size_t) k] == -1.0f ? -1.0f
                                                                                 : frame->melValues[(size_t) k] - previous->melValues[(size_t) k];
        frame->melChangeStats = ArrayStats::of (frame->melChange.data(), FFTFrame::numMel);
        computeMelChangeCepstrum (*frame);
    }

    // 8. Cepstrum.
    computeCepstrum (*frame);
    frame->empty = false;
    ++computed;
}

void FFT_History::cosineTransform (const float* in, float* out) noexcept
{
    // The 128 inputs followed by their mirror image form an even sequence of 256, whose Fourier
    // transform holds the cosine transform apart from a phase factor. The scratch needs 512
    // floats, as the engine works in place on complex output.
    constexpr int n = 2 * FFTFrame::numMel; // 256
    auto* w = cepstrumWork.data();
    for (int i = 0; i < FFTFrame::numMel; ++i)
    {
        w[i] = in[i];
        w[n - 1 - i] = in[i];
    }
    std::fill (cepstrumWork.begin() + n, cepstrumWork.end(), 0.0f);
    cepstrumEngine.performRealOnlyForwardTransform (w, true);

    out[0] = 0.0f;
    for (int k = 1; k < FFTFrame::numCepstrum; ++k)
    {
        // The mirror axis lies half a sample before index 0, which turns coefficient k by pi k /
        // 256. Taking the real part after turning it back leaves twice the sum of in[i] cos (pi k
        // (2i + 1) / 256).
        const auto angle = historyPi * k / n;
        out[k] = (float) (w[2 * k] * std::cos (angle) + w[2 * k + 1] * std::sin (angle));
    }
}

void FFT_History::computeMelChangeCepstrum (FFTFrame& frame) noexcept
{
    std::array<float, FFTFrame::numMel> change;
    for (int k = 0; k < FFTFrame::numMel; ++k)
        change[(size_t) k] = frame.melValues[(size_t) k] == -1.0f ? 0.0f : frame.melChange[(size_t) k];
    cosineTransform (change.data(), frame.melChangeCepstrum.data());
}

void FFT_History::computeCepstrum (FFTFrame& frame) noexcept
{
    cosineTransform (frame.melValues.data(), frame.cepstrum.data());
    frame.cepstrumStats = ArrayStats::of (frame.cepstrum.data(), FFTFrame::numCepstrum);

    double sum = 0.0;
    for (auto c : frame.cepstrum)
        sum += c;
    const auto mu = sum / FFTFrame::numMel;
    const auto sigma = frame.cepstrumStats.stdDev;
    for (int k = 0; k < FFTFrame::numCepstrum; ++k)
        frame.cepstrumOutliers[(size_t) k] = sigma > 0.0 && std::abs ((frame.cepstrum[(size_t) k] - mu) / sigma) >= 1.0;
}
