#include "Vocoder.h"
#include "ui/effect_editors/GainUI.h"
#include <cmath>

namespace
{
    constexpr float vocoderTwoPi = juce::MathConstants<float>::twoPi;

    float wrapPhase (float x) noexcept { return x - vocoderTwoPi * std::floor (x / vocoderTwoPi + 0.5f); }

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
    stopLoadSave();
}

juce::Component* Vocoder::createUI()
{
    auto* ui = new GainUI (*this);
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

void Vocoder::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // The analysers only size themselves here: the pitch shift has its own engine, which no
    // other thread touches.
    analyserA.prepareToPlay (sampleRate, blockSize);
    analyserB.prepareToPlay (sampleRate, blockSize);
    if (analyserA.getFFTSize() != juce::nextPowerOfTwo (juce::jmax (16, blockSize)))
        analyserA.setFFTSize (juce::jmax (16, blockSize));
    if (analyserB.getFFTSize() != juce::nextPowerOfTwo (2 * juce::jmax (16, blockSize)))
        analyserB.setFFTSize (2 * juce::jmax (16, blockSize));

    const int n = juce::nextPowerOfTwo (juce::jmax (16, blockSize));
    if (n != fftSize)
    {
        fftSize = n;
        hop = n / 4;
        fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 ((double) n)));
        window.assign ((size_t) n, 0.0f);
        for (int i = 0; i < n; ++i)
            window[(size_t) i] = 0.5f * (1.0f - std::cos (vocoderTwoPi * (float) i / (float) n));
        transform.assign ((size_t) (2 * n), 0.0f);
        for (auto* v : { &magnitude, &lastPhase, &analysisFrequency, &synthMagnitude, &synthFrequency, &phaseSum })
            v->assign ((size_t) n, 0.0f);
        history.assign ((size_t) (n / 2), 0.0f);
        inputFifo.assign ((size_t) hop, 0.0f);
        outputRing.assign ((size_t) n, 0.0f);
    }
    std::fill (history.begin(), history.end(), 0.0f);
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    std::fill (lastPhase.begin(), lastPhase.end(), 0.0f);
    std::fill (phaseSum.begin(), phaseSum.end(), 0.0f);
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
        left[i] = outputRing[(size_t) ringRead];
        outputRing[(size_t) ringRead] = 0.0f;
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
    for (int j = 0; j < half; ++j)
        transform[(size_t) j] = history[(size_t) j] * window[(size_t) (2 * j)];

    fft->performRealOnlyForwardTransform (transform.data(), true);

    const float expected = vocoderTwoPi * (float) H / (float) N;
    for (int j = 0; j < half; ++j)
    {
        const auto re = transform[(size_t) (2 * j)], im = transform[(size_t) (2 * j + 1)];
        const auto m = std::hypot (re, im);
        magnitude[(size_t) j] = m;
        float phase = 0.0f;
        if (m < 1.0e-5f)
        {
            analysisFrequency[(size_t) j] = (float) j;
        }
        else
        {
            phase = std::atan2 (im, re);
            const auto d = wrapPhase (phase - lastPhase[(size_t) j] - (float) j * expected);
            analysisFrequency[(size_t) j] = (float) j + d * (float) N / ((float) H * vocoderTwoPi);
        }
        lastPhase[(size_t) j] = phase;
    }

    const auto ratio = std::pow (2.0f, pitchParam->getRealValue() / 12.0f);
    std::fill (synthMagnitude.begin(), synthMagnitude.end(), 0.0f);
    std::fill (synthFrequency.begin(), synthFrequency.end(), 0.0f);
    std::fill (transform.begin(), transform.end(), 0.0f);
    for (int j = 0; j < half; ++j)
    {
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
        const auto phi = m == 0.0f ? 0.0f : wrapPhase (synthFrequency[(size_t) j] * expected + phaseSum[(size_t) j]);
        transform[(size_t) (2 * j)] = m * std::cos (phi);
        transform[(size_t) (2 * j + 1)] = m * std::sin (phi);
        phaseSum[(size_t) j] = phi;
    }

    fft->performRealOnlyInverseTransform (transform.data());

    // Overlap-add: the frame starts at the next sample the ring hands out.
    for (int i = 0; i < N; ++i)
    {
        auto& slot = outputRing[(size_t) ((ringRead + i) % N)];
        slot += transform[(size_t) i] * window[(size_t) i];
    }
}
