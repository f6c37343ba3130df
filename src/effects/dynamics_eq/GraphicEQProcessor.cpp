/*
 * Filters the audio through a chain of peaking sections whose gains follow the band parameters.
 * Trigonometry that depends on sample rate and "Q" is computed ahead by rebuildBandFilters and
 * handed over through three design slots, while process turns a design plus the momentary gain
 * into coefficients. Gain changes therefore need no new design, just a glide in process. Whenever
 * a design or target gain changes, the chain's magnitude curve is recomputed and published, and
 * the analyser sees the filtered result. In prepare, a design must be built and picked up before
 * the curve is computed.
 */
#include "GraphicEQProcessor.h"
#include "core/Constants.h"
#include "ui/effect_editors/GraphicEQUI.h"
#include <cmath>

namespace
{
    constexpr float butterworthQ = 0.70710677f;
    // Gains glide by re-designing the moving bands every few samples.
    constexpr int rampChunk = 16;

    // The bottom of the range becomes exactly zero, and 0 dB gives exactly 1, which the equality
    // tests that skip idle bands rely on.
    float toGain (float dB) noexcept { return dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f; }

    std::complex<double> stageResponse (const std::array<double, 5>& c, double f, double fs) noexcept
    {
        const double w = juce::MathConstants<double>::twoPi * f / fs;
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
        return (c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2);
    }

    /** |H|^2 of a normalised section at a point given cos w and cos 2w. */
    double stagePower (const std::array<double, 5>& c, double cos1, double cos2) noexcept
    {
        // Squared magnitude of b0 + b1/z + b2/z^2 on the unit circle: neighbouring coefficients
        // pair with cos w, the outer two with cos 2w. With both cosines stored in the design, no
        // trigonometry is needed here.
        const double num = c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + 2.0 * (c[0] * c[1] + c[1] * c[2]) * cos1
                           + 2.0 * c[0] * c[2] * cos2;
        const double den = 1.0 + c[3] * c[3] + c[4] * c[4] + 2.0 * (c[3] + c[3] * c[4]) * cos1 + 2.0 * c[4] * cos2;
        return den > 0.0 ? num / den : 0.0;
    }
}

void GraphicEQProcessor::Biquad::process (const Coeffs& c, float* d, int n) noexcept
{
    // Transposed direct form II: two state values carry the history, so it survives from one call
    // to the next even when the coefficients change between chunks.
    double a = s1, b = s2;
    for (int i = 0; i < n; ++i)
    {
        const double x = d[i];
        const double y = c[0] * x + a;
        a = c[1] * x - c[3] * y + b;
        b = c[2] * x - c[4] * y;
        d[i] = (float) y;
    }
    s1 = a;
    s2 = b;
}

void GraphicEQProcessor::Biquad::flushDenormals() noexcept
{
    // A decaying tail would otherwise shrink into denormal numbers, which can be very slow to
    // compute with.
    if (std::abs (s1) <= 1.0e-8)
        s1 = 0.0;
    if (std::abs (s2) <= 1.0e-8)
        s2 = 0.0;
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
    // Started last, because its callback reads qParam and may write into the designs.
    upkeepPoll.start();
}

GraphicEQProcessor::~GraphicEQProcessor()
{
    // Stopped first, so no poll callback can reach members that are about to be destroyed.
    upkeepPoll.stop();
    stopLoadSave();
}

juce::Component* GraphicEQProcessor::createUI() { return new GraphicEQUI (this); }

void GraphicEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

double GraphicEQProcessor::getBandFrequency (int b)
{
    return melSpectrumRange.convertFrom0to1 ((float) (juce::jlimit (0, numBands - 1, b) + 1) / (float) numBands);
}

int GraphicEQProcessor::getBandLabelFrequency (int b)
{
    return (int) melSpectrumRange.convertFrom0to1 ((float) (b + 1) / (float) numBands);
}

double GraphicEQProcessor::getBandQ (int b)
{
    b = juce::jlimit (0, numBands - 1, b);
    const double f = getBandFrequency (b);
    // The outer bands mirror the spacing to their one neighbour.
    const double below = b > 0 ? getBandFrequency (b - 1) : f * f / getBandFrequency (1);
    const double above = b < numBands - 1 ? getBandFrequency (b + 1) : f * f / getBandFrequency (numBands - 2);
    // Centre divided by bandwidth, with the edges at the geometric midpoints. Neighbours at f/2
    // and 2f give edges at 0.707f and 1.414f, hence a Q of about 1.414.
    return f / (std::sqrt (f * above) - std::sqrt (f * below));
}

void GraphicEQProcessor::designBand (int b, double fs, float q, double& cosW, double& alpha) noexcept
{
    // Bands above the rate's reach sit just below Nyquist.
    const double f = juce::jmin (getBandFrequency (b), 0.475 * fs);
    const double w = juce::MathConstants<double>::twoPi * f / fs;
    cosW = std::cos (w);
    // The "Q" parameter acts as a factor relative to its default: at 0.7071 the band keeps its own
    // Q, at 1.4142 the Q doubles and alpha halves.
    alpha = std::sin (w) / (2.0 * getBandQ (b) * (double) q / (double) butterworthQ);
}

GraphicEQProcessor::Coeffs GraphicEQProcessor::designPeak (double cosW, double alpha, double gain) noexcept
{
    double b0, b2, a0, a2;
    if (gain >= 1.0)
    {
        // At the centre the response is the ratio of the alpha terms, (alpha * A) / (alpha / A) =
        // gain. A gain of 4 gives A = 2, so 2 alpha over alpha / 2.
        const double A = std::sqrt (gain);
        b0 = 1.0 + alpha * A;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a2 = 1.0 - alpha / A;
    }
    else
    {
        // Here the denominator doesn't depend on the gain, which keeps the width fixed and avoids
        // dividing by A when the gain is 0. The centre ratio is again alpha * gain / alpha = gain.
        b0 = 1.0 + alpha * gain;
        b2 = 1.0 - alpha * gain;
        a0 = 1.0 + alpha;
        a2 = 1.0 - alpha;
    }
    const double inv = 1.0 / a0;
    return { b0 * inv, -2.0 * cosW * inv, b2 * inv, -2.0 * cosW * inv, a2 * inv };
}

void GraphicEQProcessor::prepare (double newSampleRate, int newBlockSize)
{
    setPlayConfigDetails (2, 2, newSampleRate, newBlockSize);
    sampleRate = (int) newSampleRate;
    // Ten milliseconds in samples, for example 480 at 48000 Hz.
    rampLength = (int) std::floor (0.01 * sampleRate);

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        band.target = toGain (bandParams[(size_t) b]->getValueObject()->getValue());
        // Starting on the target means playback begins at the set gains, without a glide.
        band.current = band.target;
        band.remaining = 0;
        for (auto& f : band.filters)
            f.reset();
    }

    // Order matters: the rebuild publishes a design, the pick-up makes it the front one, and the
    // response is then computed from it.
    rebuildBandFilters();
    pickUpDesign();
    computeResponse();
    analyser.prepare (newSampleRate, newBlockSize);
}

void GraphicEQProcessor::rebuildBandFilters()
{
    if (sampleRate <= 0)
        return;

    // Two writers at once would fill the same back slot; the audio thread doesn't take this lock.
    const juce::ScopedLock sl (writerLock);
    const float q = juce::jlimit (0.01f, 20.0f, qParam->getValueObject()->getValue());
    lastRequestedQ = q;
    auto& d = *designs[(size_t) backIndex];
    d.sampleRate = sampleRate;
    d.q = q;
    for (int b = 0; b < numBands; ++b)
        designBand (b, d.sampleRate, q, d.cosW[(size_t) b], d.alpha[(size_t) b]);
    for (int p = 0; p < numResponsePoints; ++p)
    {
        const double w = juce::MathConstants<double>::twoPi * getResponseFrequency (p) / d.sampleRate;
        d.cos1[(size_t) p] = std::cos (w);
        d.cos2[(size_t) p] = std::cos (2.0 * w);
    }

    // Swaps the finished slot with the middle one and marks it new; the flag, 4, lies above the
    // indices 0 to 2. With back 1 and middle 2, middle becomes 5 and back becomes 2. If the
    // previous design was never picked up, its slot comes back here to be overwritten, so the
    // newest wins.
    backIndex = middleIndex.exchange (backIndex | newDesignFlag, std::memory_order_acq_rel) & ~newDesignFlag;
    ++numRebuilds;
}

void GraphicEQProcessor::pickUpDesign() noexcept
{
    // Without this test, a block with nothing new would swap the current design for an older one.
    if ((middleIndex.load (std::memory_order_acquire) & newDesignFlag) == 0)
        return;
    frontIndex = middleIndex.exchange (frontIndex, std::memory_order_acq_rel) & ~newDesignFlag;
}

void GraphicEQProcessor::parameterValueChanged (int index, float)
{
    // Designing takes a lock and does heavy maths, so changes arriving on other threads are left
    // to the poll.
    if (getParam (index) == qParam && juce::MessageManager::existsAndIsCurrentThread())
        rebuildBandFilters();
}

bool GraphicEQProcessor::upkeepDue() const noexcept
{
    // Must clamp exactly as rebuildBandFilters does before storing the value, or the two would
    // never match and rebuilds would repeat. The initial -1 lies outside the clamp, so it counts
    // as due.
    return sampleRate.load() > 0 && juce::jlimit (0.01f, 20.0f, qParam->getValueObject()->getValue()) != lastRequestedQ.load();
}

void GraphicEQProcessor::upkeep()
{
    // Host automation changes "Q" without telling listeners.
    if (sampleRate > 0 && juce::jlimit (0.01f, 20.0f, qParam->getValueObject()->getValue()) != lastRequestedQ)
        rebuildBandFilters();
}

std::complex<double> GraphicEQProcessor::getDesignedResponse (double f) const
{
    // Before prepare has set a rate, 44100 Hz stands in. Sections are designed locally from the
    // parameters, so the exchange slots aren't touched.
    const double fs = sampleRate > 0 ? (double) sampleRate : 44100.0;
    const float q = juce::jlimit (0.01f, 20.0f, qParam->getValueObject()->getValue());
    std::complex<double> h (1.0, 0.0);
    for (int b = 0; b < numBands; ++b)
    {
        double cosW, alpha;
        designBand (b, fs, q, cosW, alpha);
        h *= stageResponse (designPeak (cosW, alpha, toGain (bandParams[(size_t) b]->getValueObject()->getValue())), f, fs);
    }
    return h;
}

void GraphicEQProcessor::computeResponse() noexcept
{
    const auto& d = *designs[(size_t) frontIndex];
    std::array<double, numResponsePoints> power;
    power.fill (1.0);
    for (int b = 0; b < numBands; ++b)
    {
        // Uses the target rather than the gliding gain, so one computation per change is enough.
        const float g = bands[(size_t) b].target;
        if (g == 1.0f)
            continue;
        const auto c = designPeak (d.cosW[(size_t) b], d.alpha[(size_t) b], g);
        for (int p = 0; p < numResponsePoints; ++p)
            power[(size_t) p] *= stagePower (c, d.cos1[(size_t) p], d.cos2[(size_t) p]);
    }
    std::array<float, numResponsePoints> values;
    for (int p = 0; p < numResponsePoints; ++p)
        values[(size_t) p] = (float) std::sqrt (power[(size_t) p]);
    response.write (values.data());
}

void GraphicEQProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() == 0 || sampleRate <= 0)
        return;

    const int before = frontIndex;
    pickUpDesign();
    // The exchange always returns a different slot from the one given up, so a changed index is
    // proof of a new design.
    bool changed = before != frontIndex;
    const auto& d = *designs[(size_t) frontIndex];
    const int channels = juce::jmin (2, buffer.getNumChannels());

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        const float target = toGain (bandParams[(size_t) b]->getValueObject()->getValue());
        // The tolerance grows with gains above 1, so rounding noise doesn't restart the glide.
        if (std::abs (target - band.target) > 1.0e-7f * juce::jmax (1.0f, std::abs (target)))
        {
            band.target = target;
            band.remaining = rampLength;
            // Measured from the current gain, so a change in mid-glide continues without a jump.
            if (rampLength > 0)
                band.step = (target - band.current) / (float) rampLength;
            else
                band.current = target;
            changed = true;
        }
        const float s = band.current;
        // With 480 samples remaining and blocks of 256, the first block leaves 224; the second
        // lands exactly on the target at its end, which also discards accumulated rounding error.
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
        const float e = band.current;

        if (s == 1.0f && e == 1.0f)
        {
            // A band at 0 dB is the identity; from rest it stays at rest.
            for (auto& f : band.filters)
                f.reset();
            continue;
        }

        const double cosW = d.cosW[(size_t) b], alpha = d.alpha[(size_t) b];
        // A steady gain needs one set of coefficients for the whole block.
        if (s == e)
        {
            const auto c = designPeak (cosW, alpha, e);
            for (int ch = 0; ch < channels; ++ch)
                band.filters[(size_t) ch].process (c, buffer.getWritePointer (ch), n);
        }
        else
        {
            for (int start = 0; start < n; start += rampChunk)
            {
                const int len = juce::jmin (rampChunk, n - start);
                // Each chunk takes the gain at its midpoint. Going from 1 to 2 over 64 samples,
                // the first chunk of 16 uses 1 + 8/64 = 1.125.
                const double g = s + (double) (e - s) * ((double) start + 0.5 * len) / (double) n;
                const auto c = designPeak (cosW, alpha, juce::jmax (0.0, g));
                for (int ch = 0; ch < channels; ++ch)
                    band.filters[(size_t) ch].process (c, buffer.getWritePointer (ch, start), len);
            }
        }
        for (auto& f : band.filters)
            f.flushDenormals();
    }
    // Runs after the loop, once all bands hold their new targets.
    if (changed)
        computeResponse();

    analyser.process (buffer, midi);
}
