#include "GraphicEQProcessor.h"
#include "core/Constants.h"
#include "ui/effect_editors/GainUI.h"
#include <juce_dsp/juce_dsp.h>
#include <cmath>

namespace
{
    constexpr float butterworthQ = 0.70710677f;

    std::array<float, 5> normalise (const std::array<float, 6>& c) noexcept
    {
        if (c[3] == 0.0f)
            return {};
        const float inv = 1.0f / c[3];
        return { c[0] * inv, c[1] * inv, c[2] * inv, c[4] * inv, c[5] * inv };
    }

    std::complex<double> stageResponse (const std::array<float, 5>& c, double f, double fs) noexcept
    {
        const double w = juce::MathConstants<double>::twoPi * f / fs;
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
        return ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z2) / (1.0 + (double) c[3] * z1 + (double) c[4] * z2);
    }

    float toGain (float dB) noexcept { return dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f; }
}

void GraphicEQProcessor::Biquad::process (const Coeffs& c, float* d, int n) noexcept
{
    float a = s1, b = s2;
    for (int i = 0; i < n; ++i)
    {
        const float x = d[i];
        const float y = c[0] * x + a;
        a = c[1] * x - c[3] * y + b;
        b = c[2] * x - c[4] * y;
        d[i] = y;
    }
    s1 = std::abs (a) <= 1.0e-8f ? 0.0f : a;
    s2 = std::abs (b) <= 1.0e-8f ? 0.0f : b;
}

GraphicEQProcessor::GraphicEQProcessor()
    : InternalPlugin (stereoBuses())
{
    typeId = graphicEqTypeId;
    autoLoadDefault = false;

    mixParam->getValueObject()->setDefault (1.0f, true);
    mixParam->applyValue (1.0f, false);
    addParam (new MidiParam (mixParam));

    qParam = new MidiParam ("Q", juce::NormalisableRange<float> (0.0f, 1.0f));
    qParam->setFullRange (0.1f, 20.0f);
    qParam->setRange (0.1f, 20.0f);
    qParam->setSkewForCentre (butterworthQ);
    qParam->setRealValue (butterworthQ);
    qParam->setDefault (butterworthQ, false);
    addParam (qParam);

    for (int b = 0; b < numBands; ++b)
    {
        const int f = getBandLabelFrequency (b);
        auto* p = new MidiParam (juce::String (b) + "Band " + juce::String (f), juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setFullRange (-100.0f, 20.0f);
        p->setRange (-100.0f, 20.0f);
        p->setSkewForCentre (0.0f);
        p->setUnits ("dB");
        p->setLabel ("Freq " + juce::String (f));
        p->setRealValue (0.0f);
        // The stored default is the linear fraction of 0.8333333 dB (normalised 0.8402778).
        p->setDefault (0.8333333f, false);
        bandParams[(size_t) b] = addParam (p);
    }

    for (auto& d : designs)
        d = std::make_unique<Design>();

    registerParameters();
    startTimer (100);
}

GraphicEQProcessor::~GraphicEQProcessor()
{
    stopTimer();
    stopLoadSave();
}

juce::Component* GraphicEQProcessor::createUI() { return new GainUI (*this); }

void GraphicEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

double GraphicEQProcessor::getCrossoverFrequency (int b)
{
    return melSpectrumRange.convertFrom0to1 ((float) (juce::jlimit (0, numCrossovers - 1, b) + 1) / (float) numBands);
}

int GraphicEQProcessor::getBandLabelFrequency (int b)
{
    return (int) melSpectrumRange.convertFrom0to1 ((float) (b + 1) / (float) numBands);
}

void GraphicEQProcessor::prepare (double newSampleRate, int newBlockSize)
{
    setPlayConfigDetails (2, 2, newSampleRate, newBlockSize);
    sampleRate = (int) newSampleRate;
    rampLength = (int) std::floor (0.01 * sampleRate);
    capacity = juce::jmax (64, newBlockSize);
    sumBuffer.setSize (2, capacity, false, true, true);
    bandBuffer.setSize (2, capacity, false, true, true);

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        band.target = toGain (bandParams[(size_t) b]->getValueObject()->getValue());
        band.current = band.target;
        band.remaining = 0;
    }

    rebuildBandFilters();
    pickUpDesign();
    computeResponse();
    analyser.prepare (newSampleRate, newBlockSize);
}

void GraphicEQProcessor::rebuildBandFilters()
{
    if (sampleRate <= 0)
        return;

    const juce::ScopedLock sl (writerLock);
    const float q = juce::jlimit (0.01f, 20.0f, qParam->getValueObject()->getValue());
    lastRequestedQ = q;
    auto& d = *designs[(size_t) backIndex];
    d.sampleRate = sampleRate;
    d.q = q;
    using AC = juce::dsp::IIR::ArrayCoefficients<float>;
    for (int c = 0; c < numCrossovers; ++c)
    {
        const auto f = (float) getCrossoverFrequency (c);
        d.lowPass[(size_t) c] = normalise (AC::makeLowPass ((double) sampleRate, f, q));
        d.highPass[(size_t) c] = normalise (AC::makeHighPass ((double) sampleRate, f, q));
    }
    for (int p = 0; p < numResponsePoints; ++p)
    {
        const double f = getResponseFrequency (p);
        for (int b = 0; b < numBands; ++b)
        {
            std::complex<double> h (1.0, 0.0);
            if (b < numCrossovers)
                h *= stageResponse (d.lowPass[(size_t) b], f, sampleRate);
            if (b > 0)
                h *= stageResponse (d.highPass[(size_t) b - 1], f, sampleRate);
            d.bandResponse[(size_t) b][(size_t) p] = std::complex<float> ((float) h.real(), (float) h.imag());
        }
    }

    backIndex = middleIndex.exchange (backIndex | newDesignFlag, std::memory_order_acq_rel) & ~newDesignFlag;
    ++numRebuilds;
}

void GraphicEQProcessor::pickUpDesign() noexcept
{
    if ((middleIndex.load (std::memory_order_acquire) & newDesignFlag) == 0)
        return;
    frontIndex = middleIndex.exchange (frontIndex, std::memory_order_acq_rel) & ~newDesignFlag;
}

void GraphicEQProcessor::parameterValueChanged (int index, float)
{
    if (getParam (index) == qParam && juce::MessageManager::existsAndIsCurrentThread())
        rebuildBandFilters();
}

void GraphicEQProcessor::timerCallback()
{
    // Host automation changes "Q" without telling listeners.
    if (sampleRate > 0 && juce::jlimit (0.01f, 20.0f, qParam->getValueObject()->getValue()) != lastRequestedQ)
        rebuildBandFilters();
}

std::complex<double> GraphicEQProcessor::getDesignedResponse (double f) const
{
    const double fs = sampleRate > 0 ? (double) sampleRate : 44100.0;
    const float q = juce::jlimit (0.01f, 20.0f, qParam->getValueObject()->getValue());
    using AC = juce::dsp::IIR::ArrayCoefficients<float>;
    std::complex<double> sum;
    for (int b = 0; b < numBands; ++b)
    {
        std::complex<double> h (toGain (bandParams[(size_t) b]->getValueObject()->getValue()), 0.0);
        if (b < numCrossovers)
            h *= stageResponse (normalise (AC::makeLowPass (fs, (float) getCrossoverFrequency (b), q)), f, fs);
        if (b > 0)
            h *= stageResponse (normalise (AC::makeHighPass (fs, (float) getCrossoverFrequency (b - 1), q)), f, fs);
        sum += h;
    }
    return sum;
}

void GraphicEQProcessor::computeResponse() noexcept
{
    const auto& d = *designs[(size_t) frontIndex];
    std::array<float, numResponsePoints> values;
    for (int p = 0; p < numResponsePoints; ++p)
    {
        std::complex<float> sum;
        for (int b = 0; b < numBands; ++b)
            sum += bands[(size_t) b].target * d.bandResponse[(size_t) b][(size_t) p];
        values[(size_t) p] = std::abs (sum);
    }
    response.write (values.data());
}

void GraphicEQProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() == 0 || capacity == 0)
        return;

    const int before = frontIndex;
    pickUpDesign();
    bool changed = before != frontIndex;

    std::array<float, numBands> s {}, e {};
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        const float target = toGain (bandParams[(size_t) b]->getValueObject()->getValue());
        if (std::abs (target - band.target) > 1.0e-7f * juce::jmax (1.0f, std::abs (target)))
        {
            band.target = target;
            band.remaining = rampLength;
            if (rampLength > 0)
                band.step = (target - band.current) / (float) rampLength;
            else
                band.current = target;
            changed = true;
        }
        s[(size_t) b] = band.current;
        if (band.remaining > n)
        {
            band.current += band.step * (float) n;
            band.remaining -= n;
        }
        else
        {
            band.current = band.target;
            band.remaining = 0;
        }
        e[(size_t) b] = band.current;
    }
    if (changed)
        computeResponse();

    for (int start = 0; start < n; start += capacity)
        processChunk (buffer, start, juce::jmin (capacity, n - start), n, s, e);

    analyser.process (buffer, midi);
}

void GraphicEQProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int len, int total,
                                       const std::array<float, numBands>& s, const std::array<float, numBands>& e)
{
    const int channels = juce::jmin (2, buffer.getNumChannels());
    const auto& d = *designs[(size_t) frontIndex];
    sumBuffer.clear (0, len);

    for (int b = 0; b < numBands; ++b)
    {
        const float g0 = s[(size_t) b] + (e[(size_t) b] - s[(size_t) b]) * (float) start / (float) total;
        const float g1 = s[(size_t) b] + (e[(size_t) b] - s[(size_t) b]) * (float) (start + len) / (float) total;
        auto& band = bands[(size_t) b];
        if (s[(size_t) b] == 0.0f && e[(size_t) b] == 0.0f)
        {
            // A silent band is skipped; it starts again from rest when it comes back.
            for (int ch = 0; ch < 2; ++ch)
            {
                band.lowPass[(size_t) ch].reset();
                band.highPass[(size_t) ch].reset();
            }
            continue;
        }
        for (int ch = 0; ch < channels; ++ch)
        {
            float* w = bandBuffer.getWritePointer (ch);
            juce::FloatVectorOperations::copy (w, buffer.getReadPointer (ch, start), len);
            if (b < numCrossovers)
                band.lowPass[(size_t) ch].process (d.lowPass[(size_t) b], w, len);
            if (b > 0)
                band.highPass[(size_t) ch].process (d.highPass[(size_t) b - 1], w, len);
            sumBuffer.addFromWithRamp (ch, 0, w, len, g0, g1);
        }
    }

    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, start, sumBuffer, ch, 0, len);
}
