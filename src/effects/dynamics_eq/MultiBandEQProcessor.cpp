/*
 * Splits the input into four bands at fixed crossovers, scales each band by a ramped gain and sums
 * them, keeping a magnitude curve of the sum up to date alongside. prepare designs the filters and
 * tabulates each band's complex response, so a gain change later needs just a new weighted sum of
 * that table. process works out the gain ramps once for the whole block, and processChunk filters
 * and mixes pieces that fit the scratch buffers. The analyser receives the finished output.
 * prepare has to run first, since process returns while capacity is 0.
 */
#include "MultiBandEQProcessor.h"
#include "core/Constants.h"
#include "ui/effect_editors/MultiBandEQ_UI.h"
#include <cmath>

namespace
{
    constexpr float bandEdgeQ = 0.70710677f;
}

MultiBandEQProcessor::MultiBandEQProcessor()
    : InternalPlugin (stereoBuses())
{
    typeId = multiBandEqTypeId;
    autoLoadDefault = false;
    addParam (new MidiParam (mixParam));

    const char* names[] = { "Low", "Mid", "Mid Hi", "Hi" };
    // The order of the names ties each gain to its band: bandGain[k] scales bands[k], from the
    // lowest band up.
    for (int k = 0; k < numBands; ++k)
    {
        auto* p = new MidiParam (names[k], juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setFullRange (-80.0f, 6.0f);
        p->setRange (-80.0f, 6.0f);
        p->setSkewForCentre (0.0f);
        p->setUnits ("dB");
        p->setRealValue (0.0f);
        p->setDefault (0.0f, false);
        bandGain[(size_t) k] = addParam (p);
    }

    auto makeFrequency = [this] (const char* name, float hz) {
        auto* p = new MidiParam (name, melSpectrumRange);
        p->setUnits ("Hz");
        p->setRealValue (hz);
        return addParam (p);
    };
    // Shown to the host and the editor; the crossovers themselves are fixed.
    freqLo = makeFrequency ("Freq Lo", 200.0f);
    freqHi = makeFrequency ("Freq Hi", 8000.0f);

    for (auto& b : bands)
    {
        b.first.filterType = FilterBand::lowPass;
        b.second.filterType = FilterBand::highPass;
        b.first.order = 2;
        b.second.order = 2;
    }

    registerParameters();
}

MultiBandEQProcessor::~MultiBandEQProcessor() { stopLoadSave(); }

juce::Component* MultiBandEQProcessor::createUI() { return new MultiBandEQ_UI (this); }

void MultiBandEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

// Clamps k to 0 .. 2, so k = 1 takes the middle of the range and anything above 2 gives the top
// crossover. The result does not depend on freqLo or freqHi.
double MultiBandEQProcessor::getCrossoverFrequency (int k)
{
    // The mel range's values at 1/4, 1/2 and 3/4, taken as mel numbers.
    const double m = melSpectrumRange.convertFrom0to1 (0.25f * (float) (juce::jlimit (0, 2, k) + 1));
    return melToHz (m);
}

// Counting from p + 1 puts the last point exactly on the top of the range and the first one a step
// above its bottom.
double MultiBandEQProcessor::getResponseFrequency (int p)
{
    return melSpectrumRange.convertFrom0to1 ((float) (p + 1) / (float) numResponsePoints);
}

void MultiBandEQProcessor::prepare (double newSampleRate, int newBlockSize)
{
    // Kept for getDesignedResponse, which has to evaluate the filters at the rate they were
    // designed for.
    designRate = newSampleRate;
    const float fs = (float) newSampleRate;
    const float f1 = (float) getCrossoverFrequency (0), f2 = (float) getCrossoverFrequency (1),
                f3 = (float) getCrossoverFrequency (2);

    for (auto& b : bands)
    {
        b.first.prepare (fs);
        b.second.prepare (fs);
    }
    // Band k has its low-pass at crossover k and its high-pass at crossover k - 1, so neighbours
    // share a frequency: band 1 lies between f1 and f2. The lowest band gets no high-pass design
    // and the highest no low-pass design.
    bands[0].first.design (fs, f1, bandEdgeQ, 1.0f);
    bands[1].first.design (fs, f2, bandEdgeQ, 1.0f);
    bands[1].second.design (fs, f1, bandEdgeQ, 1.0f);
    bands[2].first.design (fs, f3, bandEdgeQ, 1.0f);
    bands[2].second.design (fs, f2, bandEdgeQ, 1.0f);
    bands[3].second.design (fs, f3, bandEdgeQ, 1.0f);

    {
        // A fresh design glides in from all-zero coefficients and rings on the way; let it
        // arrive on silence so the first audio meets the finished crossovers.
        juce::AudioBuffer<float> silence (2, 256);
        // Covers at least 30 ms: at 96 kHz that is 2880 samples, or twelve passes of 256.
        for (int done = 0; done < (int) (0.03 * newSampleRate); done += 256)
            for (auto& b : bands)
            {
                silence.clear();
                b.first.process (silence);
                b.second.process (silence);
            }
    }

    // The table depends just on the rate and the fixed crossovers, so it is built here once. It
    // stores complex values because the bands overlap, and their phases decide how they add up.
    for (int p = 0; p < numResponsePoints; ++p)
    {
        const double f = getResponseFrequency (p);
        for (int k = 0; k < numBands; ++k)
        {
            auto& b = bands[(size_t) k];
            std::complex<double> h (1.0, 0.0);
            if (b.first.enabled.load())
                h *= b.first.getComplexResponse (f, newSampleRate);
            if (b.second.enabled.load())
                h *= b.second.getComplexResponse (f, newSampleRate);
            bandResponse[(size_t) k][(size_t) p] = std::complex<float> ((float) h.real(), (float) h.imag());
        }
    }

    // Gain changes ramp over 10 ms, 441 samples at 44.1 kHz.
    rampLengths = (int) std::floor (0.01 * newSampleRate);
    for (int k = 0; k < numBands; ++k)
    {
        auto& ramp = bands[(size_t) k].gain;
        const float dB = bandGain[(size_t) k]->getValueObject()->getValue();
        // Values at or below -100 dB count as silence. The bottom of the parameter's range, -80
        // dB, still gives a gain of 0.0001.
        ramp.target = dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f;
        ramp.settle();
    }

    capacity = juce::jmax (64, newBlockSize);
    // Two channels per band: band k uses channels 2k and 2k + 1, as the pointer offsets in
    // processChunk expect.
    bandBuffer.setSize (2 * numBands, capacity, false, true, true);
    sumBuffer.setSize (2, capacity, false, true, true);
    analyser.prepare (newSampleRate, newBlockSize);
    // Has to follow the table and the gain targets, as it reads both.
    computeResponse();
}

// Evaluates the filters directly at any frequency, in double precision, where computeResponse is
// bound to the tabulated points. It takes the gains from the parameters, so it shows a new setting
// before process has picked it up.
std::complex<double> MultiBandEQProcessor::getDesignedResponse (double frequency) const
{
    std::complex<double> sum;
    for (int k = 0; k < numBands; ++k)
    {
        auto& b = bands[(size_t) k];
        const float dB = bandGain[(size_t) k]->getValueObject()->getValue();
        std::complex<double> h (dB > -100.0f ? std::pow (10.0, 0.05 * dB) : 0.0, 0.0);
        if (b.first.enabled.load())
            h *= b.first.getComplexResponse (frequency, designRate);
        if (b.second.enabled.load())
            h *= b.second.getComplexResponse (frequency, designRate);
        sum += h;
    }
    return sum;
}

// Weights the bands by their gain targets, not by the ramps' present values, so the curve shows
// the final setting while the audio is still gliding there.
void MultiBandEQProcessor::computeResponse() noexcept
{
    std::array<float, numResponsePoints> values;
    for (int p = 0; p < numResponsePoints; ++p)
    {
        std::complex<float> sum;
        for (int k = 0; k < numBands; ++k)
            sum += bands[(size_t) k].gain.target * bandResponse[(size_t) k][(size_t) p];
        values[(size_t) p] = std::abs (sum);
    }
    response.write (values.data());
}

void MultiBandEQProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() == 0 || capacity == 0)
        return;

    std::array<float, numBands> s {}, e {};
    bool changed = false;
    for (int k = 0; k < numBands; ++k)
    {
        auto& ramp = bands[(size_t) k].gain;
        const float dB = bandGain[(size_t) k]->getValueObject()->getValue();
        const float target = dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f;
        // The tolerance keeps rounding differences from restarting a ramp. It grows with gains
        // above 1: for a target of 2 it is 2e-7.
        if (std::abs (target - ramp.target) > 1.0e-7f * juce::jmax (1.0f, std::abs (target)))
        {
            ramp.setTarget (target, rampLengths);
            changed = true;
        }
        // Advances the ramp by the whole block at once, which is why processChunk has to
        // interpolate between the two ends.
        auto [from, to] = ramp.advance (n);
        // Gains this small become exactly 0.
        s[(size_t) k] = std::abs (from) <= 1.0e-8f ? 0.0f : from;
        e[(size_t) k] = std::abs (to) <= 1.0e-8f ? 0.0f : to;
    }
    // Waits until all the targets are updated, so one pass covers several changed bands.
    if (changed)
        computeResponse();

    for (int start = 0; start < n; start += capacity)
        processChunk (buffer, start, juce::jmin (capacity, n - start), n, s, e);

    analyser.process (buffer, midi);
}

void MultiBandEQProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int len, int total,
                                         const std::array<float, numBands>& s, const std::array<float, numBands>& e)
{
    const int channels = juce::jmin (2, buffer.getNumChannels());
    // Refers to the caller's samples without copying them. All four bands read from it, so buffer
    // must not be written before the final copy.
    const juce::AudioBuffer<float> input (buffer.getArrayOfWritePointers(), channels, start, len);
    auto* const* p = bandBuffer.getArrayOfWritePointers();
    juce::AudioBuffer<float> work[numBands] = { juce::AudioBuffer<float> (p, channels, len),
                                                juce::AudioBuffer<float> (p + 2, channels, len),
                                                juce::AudioBuffer<float> (p + 4, channels, len),
                                                juce::AudioBuffer<float> (p + 6, channels, len) };

    // The outer bands (one crossover each) and the inner ones (two each) run in pairs.
    constexpr int pairs[2][2] = { { 0, 3 }, { 1, 2 } };
    for (const auto& pair : pairs)
    {
        auto& a = bands[(size_t) pair[0]];
        auto& b = bands[(size_t) pair[1]];
        FilterBand* seriesA[] = { &a.first, &a.second };
        FilterBand* seriesB[] = { &b.first, &b.second };
        // On success both bands of the pair are already in work. Otherwise each band is done on
        // its own below, which relies on the failed call having left the filter states alone.
        if (FilterBand::processSettledInParallel (seriesA, 2, seriesB, 2, input, work[pair[0]], work[pair[1]]))
            continue;
        for (const int k : pair)
        {
            auto& band = bands[(size_t) k];
            auto& out = work[k];
            // The filters below work in place, so each band needs its own copy of the input.
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, 0, input, ch, 0, len);
            // The band's two crossover filters in one pass once they are settled.
            FilterBand* series[] = { &band.first, &band.second };
            if (! FilterBand::processSettledInSeries (series, 2, out, false))
            {
                band.first.process (out);
                band.second.process (out);
            }
        }
    }

    sumBuffer.clear (0, len);
    for (int k = 0; k < numBands; ++k)
    {
        // The chunk's part of the block's gain ramp: from 1 to 0.5 over 1000 samples, a chunk of
        // 488 starting at 512 runs from 0.744 to 0.5. The same formula gives one chunk's end and
        // the next one's start, so they join without a step.
        const float g0 = s[(size_t) k] + (e[(size_t) k] - s[(size_t) k]) * (float) start / (float) total;
        const float g1 = s[(size_t) k] + (e[(size_t) k] - s[(size_t) k]) * (float) (start + len) / (float) total;
        for (int ch = 0; ch < channels; ++ch)
            sumBuffer.addFromWithRamp (ch, 0, work[k].getReadPointer (ch), len, g0, g1);
    }

    // The input is overwritten here, after the last band has read it. Channels beyond the second
    // are left as they came.
    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, start, sumBuffer, ch, 0, len);
}
