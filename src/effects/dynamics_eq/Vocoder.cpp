/*
 * Shifts the pitch of the left channel and copies the result to the right. process swaps samples
 * one by one between an input FIFO and an output ring, and each time the FIFO fills it calls
 * processHop, which analyses the newest two hops and adds one frame into the ring. A ratio other
 * than 1 goes through shiftPeaks, which redraws spectral peaks from the table made by buildKernel;
 * a ratio of 1 is rebuilt bin by bin. prepare must come first, since it sizes the buffers and
 * builds the table. Phases, history and ring contents carry over from hop to hop.
 */
#include "Vocoder.h"
#include "ui/effect_editors/VocoderUI.h"
#include <cmath>

namespace
{
    constexpr float vocoderTwoPi = juce::MathConstants<float>::twoPi;
    // The unshifted path's level: analysis and synthesis windows overlap-add to a half.
    constexpr float shiftGain = 0.5f;

    // Subtracts the nearest whole number of turns, giving a result from -pi up to, but not
    // including, pi. For 3.5 pi the floor gives 2, so 4 pi comes off and -0.5 pi is left.
    float wrapPhase (float x) noexcept { return x - vocoderTwoPi * std::floor (x / vocoderTwoPi + 0.5f); }

    // The middle of -24 to 24 is 0 semitones, for which processHop computes a ratio of exactly 1
    // and takes its unshifted path.
    MidiParam* makeSemis (const char* name)
    {
        auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setFullRange (-24.0f, 24.0f);
        p->setRange (-24.0f, 24.0f);
        p->setUnits ("semis");
        p->setDefault (0.5f, true);
        p->setRealValue (0.0f);
        return p;
    }
}

Vocoder::Vocoder() : InternalPlugin (stereoBuses())
{
    typeId = vocoderTypeId;
    autoLoadDefault = false;
    addParam (new MidiParam (mixParam));
    pitchParam = addParam (makeSemis ("Pitch Shift"));
    pitch2Param = addParam (makeSemis ("Pitch Shift 2"));
    registerParameters();
}

Vocoder::~Vocoder()
{
    // Called here because the base class's destructor runs only after this class's own members are
    // gone.
    stopLoadSave();
}

juce::Component* Vocoder::createUI()
{
    auto* ui = new VocoderUI (this);
    ui->setSize (400, 200);
    return ui;
}

void Vocoder::parameterValueChanged (int index, float)
{
    if (index >= 0 && getSharedData().sampleRate.load() != 0.0)
        sendChangeMessage();
}

void Vocoder::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyserA.setPlayHead (newPlayHead);
    analyserB.setPlayHead (newPlayHead);
}

void Vocoder::prepare (double sampleRate, int samplesPerBlock)
{
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);
    // The analysers only size themselves here: the pitch shift has its own engine, which no
    // other thread touches.
    analyserA.prepareToPlay (sampleRate, samplesPerBlock);
    analyserB.prepareToPlay (sampleRate, samplesPerBlock);
    if (analyserA.getFFTSize() != juce::nextPowerOfTwo (juce::jmax (16, samplesPerBlock)))
        analyserA.setFFTSize (juce::jmax (16, samplesPerBlock));
    if (analyserB.getFFTSize() != juce::nextPowerOfTwo (2 * juce::jmax (16, samplesPerBlock)))
        analyserB.setFFTSize (2 * juce::jmax (16, samplesPerBlock));

    // A block of 480 gives n = 512 and a hop of 128. The minimum of 16 keeps the hop at 4 samples
    // or more.
    const int n = juce::nextPowerOfTwo (juce::jmax (16, samplesPerBlock));
    // Buffers and kernel are rebuilt only for a new size; the running state is cleared below in
    // either case.
    if (n != fftSize)
    {
        fftSize = n;
        hop = n / 4;
        fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 ((double) n)));
        // Dividing by n, not n - 1, makes the window periodic, so values half a window apart sum
        // to 1.
        window.assign ((size_t) n, 0.0f);
        for (int i = 0; i < n; ++i)
            window[(size_t) i] = 0.5f * (1.0f - std::cos (vocoderTwoPi * (float) i / (float) n));
        transform.assign ((size_t) (2 * n), 0.0f);
        for (auto* v : { &magnitude, &lastPhase, &analysisFrequency, &synthMagnitude, &synthFrequency, &phaseSum })
            v->assign ((size_t) n, 0.0f);
        history.assign ((size_t) (n / 2), 0.0f);
        analysis.assign ((size_t) (2 * n), 0.0f);
        phaseHop.assign ((size_t) n, -2);
        // Needs the new fftSize and window, so it follows both.
        buildKernel();
        inputFifo.assign ((size_t) hop, 0.0f);
        outputRing.assign ((size_t) n, 0.0f);
    }
    std::fill (history.begin(), history.end(), 0.0f);
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    std::fill (lastPhase.begin(), lastPhase.end(), 0.0f);
    std::fill (phaseSum.begin(), phaseSum.end(), 0.0f);
    // hopCount is 1 when the first hop looks for entries stamped 0. A fill of 0 would pass for a
    // partial from an earlier hop; -2 matches no hop.
    std::fill (phaseHop.begin(), phaseHop.end(), -2);
    hopCount = 0;
    fifoCount = 0;
    ringRead = 0;
    setLatencySamples (hop);
}

void Vocoder::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() == 0 || fft == nullptr)
        return;

    auto* left = buffer.getWritePointer (0);
    for (int i = 0; i < n; ++i)
    {
        const auto x = left[i];
        // Input and output share this buffer, so x is read before the slot overwrites it. The slot
        // is then zeroed, because later frames add into it when the ring comes round.
        left[i] = outputRing[(size_t) ringRead];
        outputRing[(size_t) ringRead] = 0.0f;
        // Moves on before processHop runs, so a new frame starts at the next sample to be played.
        // A frame of N samples covers the ring exactly once.
        ringRead = (ringRead + 1) % fftSize;

        inputFifo[(size_t) fifoCount++] = x;
        if (fifoCount == hop)
        {
            processHop();
            fifoCount = 0;
        }
    }
    if (buffer.getNumChannels() > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
}

void Vocoder::processHop() noexcept
{
    const int N = fftSize, H = hop, half = N / 2;

    // The newest two hops, Hann-windowed over their length, zero-padded to N.
    std::copy (history.begin() + H, history.end(), history.begin());
    std::copy (inputFifo.begin(), inputFifo.end(), history.begin() + H);
    std::fill (transform.begin(), transform.end(), 0.0f);
    // Every second point of the N-point Hann window makes an N / 2-point one. With N = 512 the
    // peak, window[256], falls on j = 128.
    for (int j = 0; j < half; ++j)
        transform[(size_t) j] = history[(size_t) j] * window[(size_t) (2 * j)];

    fft->performRealOnlyForwardTransform (transform.data(), true);

    // The phase that one bin of frequency gains in a hop. With H = N / 4 it is pi / 2, so bin j is
    // expected to gain j quarter turns.
    const float expected = vocoderTwoPi * (float) H / (float) N;
    for (int j = 0; j < half; ++j)
    {
        const auto re = transform[(size_t) (2 * j)], im = transform[(size_t) (2 * j + 1)];
        const auto m = std::hypot (re, im);
        magnitude[(size_t) j] = m;
        float phase = 0.0f;
        // The angle of a nearly empty bin is rounding noise, so the bin gets its centre frequency
        // and a stored phase of 0.
        if (m < 1.0e-5f)
        {
            analysisFrequency[(size_t) j] = (float) j;
        }
        else
        {
            phase = std::atan2 (im, re);
            // What is left after the expected advance tells how far the partial lies from the
            // bin's centre. A remainder of pi / 4 in bin 10 gives 0.5 bins, so 10.5. Wrapping
            // limits the measurable offset to two bins either way.
            const auto d = wrapPhase (phase - lastPhase[(size_t) j] - (float) j * expected);
            analysisFrequency[(size_t) j] = (float) j + d * (float) N / ((float) H * vocoderTwoPi);
        }
        lastPhase[(size_t) j] = phase;
    }

    // Read once per hop, so a pitch change takes effect at the next hop. 12 semitones give 2, -12
    // give 0.5.
    const auto ratio = std::pow (2.0f, pitchParam->getRealValue() / 12.0f);
    // Counts unshifted hops too. After one of them the stamps in phaseHop are out of date, and
    // shiftPeaks starts its partials from their measured phases.
    ++hopCount;
    if (ratio != 1.0f)
    {
        shiftPeaks (ratio);
        fft->performRealOnlyInverseTransform (transform.data());
        // Each frame holds Hann-windowed partials over its first two hops; Hann windows a
        // half frame apart sum to 1, so the frame is added as it is.
        for (int i = 0; i < half; ++i)
        {
            auto& slot = outputRing[(size_t) ((ringRead + i) % N)];
            slot += shiftGain * transform[(size_t) i];
        }
        return;
    }

    std::fill (synthMagnitude.begin(), synthMagnitude.end(), 0.0f);
    std::fill (synthFrequency.begin(), synthFrequency.end(), 0.0f);
    std::fill (transform.begin(), transform.end(), 0.0f);
    for (int j = 0; j < half; ++j)
    {
        // Only a ratio of exactly 1 gets this far, so k equals j here.
        const auto k = (int) std::floor ((float) j * ratio + 0.5f);
        if (k >= N || k < 0)
            break;
        synthMagnitude[(size_t) k] += magnitude[(size_t) j];
        if (synthMagnitude[(size_t) k] < 1.0e-5f)
            phaseSum[(size_t) k] = 0.0f;
        synthFrequency[(size_t) k] = analysisFrequency[(size_t) j] * ratio;
    }

    for (int j = 0; j < half; ++j)
    {
        const auto m = synthMagnitude[(size_t) j];
        // Advances each bin's running phase by its measured frequency over one hop. An empty bin
        // goes back to phase 0.
        const auto phi = m == 0.0f ? 0.0f : wrapPhase (synthFrequency[(size_t) j] * expected + phaseSum[(size_t) j]);
        transform[(size_t) (2 * j)] = m * std::cos (phi);
        transform[(size_t) (2 * j + 1)] = m * std::sin (phi);
        phaseSum[(size_t) j] = phi;
    }

    fft->performRealOnlyInverseTransform (transform.data());

    // Overlap-add: the frame starts at the next sample the ring hands out.
    for (int i = 0; i < N; ++i)
    {
        // The second window sets the level: at i = H the analysis window is 1 and this one 0.5,
        // while the next frame is at 0 there.
        auto& slot = outputRing[(size_t) ((ringRead + i) % N)];
        slot += transform[(size_t) i] * window[(size_t) i];
    }
}

void Vocoder::buildKernel()
{
    // W(d) = sum of the analysis window times e^(-i 2 pi d n / N) over the frame's half
    // frame of samples, tabulated for |d| up to the reach plus one bin.
    const int N = fftSize, L = N / 2;
    const int span = (kernelReach + 1) * kernelSteps;
    // With a reach of 12 and 64 steps, span is 832 and t runs from -832 to 833, which is 1666
    // entries. The last one gives kernelAt a right-hand neighbour at d = 13.
    kernel.assign ((size_t) (2 * span + 2), {});
    for (int t = -span; t <= span + 1; ++t)
    {
        const double d = (double) t / kernelSteps;
        std::complex<double> sum;
        // Must use the same window points as processHop, or the amplitudes and lobes in shiftPeaks
        // no longer fit the analysed frame. Samples from L on are zero padding and add nothing.
        for (int n = 0; n < L; ++n)
            sum += (double) window[(size_t) (2 * n)] * std::polar (1.0, -juce::MathConstants<double>::twoPi * d * n / N);
        kernel[(size_t) (t + span)] = std::complex<float> ((float) sum.real(), (float) sum.imag());
    }
}

std::complex<float> Vocoder::kernelAt (float d) const noexcept
{
    // Interpolates linearly between table entries. d = 0.5 gives x = 13.5 x 64 = 864, the entry
    // made for t = 32. The clamp keeps i + 1 inside the table.
    const float x = (d + (float) (kernelReach + 1)) * (float) kernelSteps;
    const int i = juce::jlimit (0, (int) kernel.size() - 2, (int) x);
    const float t = x - (float) i;
    return kernel[(size_t) i] + t * (kernel[(size_t) i + 1] - kernel[(size_t) i]);
}

void Vocoder::shiftPeaks (float ratio) noexcept
{
    const int N = fftSize, half = N / 2;
    // transform is both source and destination, so the analysed spectrum is set aside before it is
    // cleared.
    std::copy (transform.begin(), transform.end(), analysis.begin());
    std::fill (transform.begin(), transform.end(), 0.0f);

    float loudest = 0.0f;
    for (int j = 0; j < half; ++j)
        loudest = juce::jmax (loudest, magnitude[(size_t) j]);
    // 120 dB below the loudest bin. The lower bound equals the threshold in processHop, so bins
    // whose frequency was not measured are passed over.
    const float noiseFloor = juce::jmax (1.0e-5f, loudest * 1.0e-6f);
    const float advance = vocoderTwoPi * (float) hop / (float) N;

    for (int p = 1; p < half - 1; ++p)
    {
        const float m = magnitude[(size_t) p];
        // The uneven comparisons make two equal neighbours count as one peak, the left one.
        if (m < noiseFloor || m <= magnitude[(size_t) p - 1] || m < magnitude[(size_t) p + 1])
            continue;
        // A main lobe's peak lies within a bin of its partial; side lobes lie further out.
        const float nu = analysisFrequency[(size_t) p];
        if (std::abs (nu - (float) p) > 1.0f)
            continue;
        const float target = nu * ratio;
        // Partials that would land beyond the spectrum are dropped. With N = 512 and a ratio of 2,
        // one at bin 130 would go to 260, past the limit of 255.
        if (target >= (float) (half - 1) || target <= 0.0f)
            continue;

        // The partial's amplitude and phase at the frame's start.
        const std::complex<float> x (analysis[(size_t) (2 * p)], analysis[(size_t) (2 * p + 1)]);
        // The peak bin holds the partial's complex amplitude times the window's transform at its
        // distance from the partial, so dividing gives the amplitude back.
        const auto w = kernelAt ((float) p - nu);
        if (std::norm (w) <= 0.0f)
            continue;
        const auto a = x / w;

        // Its phase carries on from the partial that sat at (or next to) the same target bin
        // one hop ago; a new partial starts from its own phase.
        const int k = juce::jlimit (0, half - 1, (int) std::floor (target + 0.5f));
        float phase = std::arg (a);
        for (int kk : { k, k - 1, k + 1 })
            if (kk >= 0 && kk < half && phaseHop[(size_t) kk] == hopCount - 1)
            {
                phase = wrapPhase (phaseSum[(size_t) kk] + target * advance);
                break;
            }
        phaseSum[(size_t) k] = phase;
        // Later peaks of this frame look for hopCount - 1, so this stamp keeps them from
        // continuing a phase that has already been advanced.
        phaseHop[(size_t) k] = hopCount;

        const auto c = std::polar (std::abs (a), phase);
        const int from = juce::jmax (0, (int) std::ceil (target - (float) kernelReach));
        const int to = juce::jmin (half - 1, (int) std::floor (target + (float) kernelReach));
        for (int j = from; j <= to; ++j)
        {
            auto y = c * kernelAt ((float) j - target);
            // The negative-frequency image reaches the lowest bins.
            if ((float) j + target <= (float) kernelReach)
                y += std::conj (c) * kernelAt ((float) j + target);
            // Added, not stored, because the lobes of neighbouring partials overlap.
            transform[(size_t) (2 * j)] += y.real();
            transform[(size_t) (2 * j + 1)] += y.imag();
        }
    }
}
