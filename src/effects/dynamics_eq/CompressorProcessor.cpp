#include "CompressorProcessor.h"
#include "core/Decibels.h"
#include "ui/effect_editors/GenericEffectUI.h"
#include <cmath>
#include <cstring>

namespace
{
    bool approximatelyEqual (float a, float b) noexcept
    {
        return std::abs (a - b) <= 1.0e-6f * juce::jmax (1.0f, std::abs (a), std::abs (b));
    }

    float blockRms (const float* d, int n) noexcept
    {
        if (n <= 0)
            return 0.0f;
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            s += (double) d[i] * d[i];
        return (float) std::sqrt (s / n);
    }

    // The detector's per-sample level in dB and gain, without library calls: polynomial
    // logarithm and exponential accurate to a few units in the last place of a float
    // (far below any audible or displayed difference), so the block does not pay two
    // transcendental calls per sample and channel.

    /** Natural logarithm of a positive, normal x. */
    inline float fastLog (float x) noexcept
    {
        juce::uint32 bits;
        std::memcpy (&bits, &x, sizeof (bits));
        int e = (int) ((bits >> 23) & 0xffu) - 126;
        bits = (bits & 0x807fffffu) | 0x3f000000u; // mantissa in [0.5, 1)
        float m;
        std::memcpy (&m, &bits, sizeof (m));
        if (m < 0.70710678f)
        {
            --e;
            m = m + m - 1.0f;
        }
        else
        {
            m = m - 1.0f;
        }
        const float z = m * m;
        float y = 7.0376836292e-2f;
        y = y * m - 1.1514610310e-1f;
        y = y * m + 1.1676998740e-1f;
        y = y * m - 1.2420140846e-1f;
        y = y * m + 1.4249322787e-1f;
        y = y * m - 1.6668057665e-1f;
        y = y * m + 2.0000714765e-1f;
        y = y * m - 2.4999993993e-1f;
        y = y * m + 3.3333331174e-1f;
        y = y * m * z;
        const float fe = (float) e;
        y += -2.12194440e-4f * fe;
        y += -0.5f * z;
        return m + y + 0.693359375f * fe;
    }

    /** e^x for x in about -88..88. */
    inline float fastExp (float x) noexcept
    {
        x = juce::jlimit (-87.0f, 88.0f, x);
        const float t = x * 1.44269504088896341f + 0.5f;
        int k = (int) t;
        if ((float) k > t)
            --k;
        const float fk = (float) k;
        x -= fk * 0.693359375f;
        x -= fk * -2.12194440e-4f;
        const float z = x * x;
        float y = 1.9875691500e-4f;
        y = y * x + 1.3981999507e-3f;
        y = y * x + 8.3334519073e-3f;
        y = y * x + 4.1665795894e-2f;
        y = y * x + 1.6666665459e-1f;
        y = y * x + 5.0000001201e-1f;
        y = y * z + x + 1.0f;
        const auto scale = (juce::uint32) (k + 127) << 23;
        float p;
        std::memcpy (&p, &scale, sizeof (p));
        return y * p;
    }

    /** gainToDb with fastLog. */
    inline float levelToDb (float gain) noexcept
    {
        return gain > 0.0f ? std::max (-100.0f, 8.68588963806503655f * fastLog (gain)) : -100.0f;
    }

    /** 10^(dB / 20) with fastExp. */
    inline float dbToLevel (float dB) noexcept { return fastExp (0.115129254649702284f * dB); }

    struct ParamInfo
    {
        const char* name;
        float start, end, initial;
        bool hasDefault;
        float resetDefault;
        const char* units;
        const char* label;
    };
}

// ---- small helpers ---------------------------------------------------------------------

void CompressorProcessor::GainSmoother::setTarget (float t) noexcept
{
    if (! approximatelyEqual (t, target))
        rampTo (t, stepsToTarget);
}

void CompressorProcessor::ShortWindow::setSize (int n) noexcept
{
    n = juce::jlimit (1, (int) ring.size(), n);
    if (n == size)
        return;
    size = n;
    pos = 0;
    ring.fill (0.0f);
}

float CompressorProcessor::ShortWindow::rms() const noexcept
{
    float s = 0.0f;
    for (int i = 0; i < size; ++i)
        s += ring[(size_t) i] * ring[(size_t) i];
    return std::sqrt (s / (float) size);
}

float CompressorProcessor::ShortWindow::peak() const noexcept
{
    float m = 0.0f;
    for (int i = 0; i < size; ++i)
        m = juce::jmax (m, std::abs (ring[(size_t) i]));
    return m;
}

void CompressorProcessor::LongRms::allocate (int n)
{
    n = juce::jmax (1, n);
    if (n > capacity)
    {
        ring.allocate ((size_t) n, true);
        capacity = n;
    }
    size = juce::jmin (size, capacity);
    pos = count = 0;
    sum = 0.0;
    juce::FloatVectorOperations::clear (ring.get(), capacity);
}

void CompressorProcessor::LongRms::setSize (int n) noexcept
{
    n = juce::jlimit (1, juce::jmax (1, capacity), n);
    if (n == size)
        return;
    size = n;
    pos = count = 0;
    sum = 0.0;
}

void CompressorProcessor::LongRms::push (float x) noexcept
{
    if (capacity == 0)
        return;
    const double sq = (double) x * x;
    if (count == size)
        sum -= (double) ring[pos];
    else
        ++count;
    ring[pos] = (float) sq;
    sum += sq;
    if (++pos >= size)
        pos = 0;
}

float CompressorProcessor::LongRms::rms() const noexcept
{
    return count > 0 ? (float) std::sqrt (juce::jmax (0.0, sum) / count) : 0.0f;
}

// ---- construction ----------------------------------------------------------------------

CompressorProcessor::CompressorProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                                       .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    typeId = compressorTypeId;
    autoLoadDefault = false;
    detectorEq.autoLoadDefault = false;
    detectorEq.detectorOnly = true;
    enabledParam->setRealValue (1.0f);

    paramPtrs[enabledIndex] = addParam (new MidiParam (enabledParam));
    paramPtrs[mixIndex] = addParam (new MidiParam (mixParam));
    mixParam->setRealValue (mixParam->getCurrentRangeEnd());

    const ParamInfo paramInfos[] = {
        { "PreGain",     0.0f,   20.0f,   0.0f,  false, 0.0f,  "dB", "Pre" },
        { "Threshold",  -60.0f,  0.0f,   -15.0f, true, -12.0f, "dB", "" },
        { "Ratio",       0.1f,   1.0f,    0.5f,  false, 0.0f,  "",   "" },
        { "Attack",      0.01f,  400.0f,  1.0f,  false, 0.0f,  "ms", "" },
        { "Release",     0.1f,   5000.0f, 50.0f, true,  50.0f, "ms", "" },
        { "Knee",        0.0f,   1.0f,    0.5f,  true,  0.5f,  "",   "" },
        { "Lookahead",   0.0f,   10.0f,   0.0f,  false, 0.0f,  "ms", "" },
        { "PostGain",   -80.0f,  24.0f,   0.0f,  true,  0.0f,  "dB", "Post" },
    };

    for (auto& s : paramInfos)
    {
        auto* p = new MidiParam (s.name, juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setFullRange (s.start, s.end);
        p->setRange (s.start, s.end);
        p->setUnits (s.units);
        if (*s.label != 0)
            p->setLabel (s.label);
        p->setRealValue (s.initial);
        if (s.hasDefault)
            p->setDefault (s.resetDefault, false);
        paramPtrs[(size_t) (preGainIndex + (int) (&s - paramInfos))] = addParam (p);
    }

    // The skews change only the host mapping, never the stored values.
    getParamAt (attackIndex)->setSkew (0.1);
    getParamAt (releaseIndex)->setSkewForCentre (50.0f);
    getParamAt (postGainIndex)->setSkewForCentre (0.0f);

    auto makeToggle = [this] (ParamIndex index, const char* name, const char* label, bool on,
                              bool hasDefault, bool resetOn, juce::uint32 colour) {
        auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        if (*label != 0)
            p->setLabel (label);
        p->setButtonMode (false);
        if (colour != 0)
            p->getValueObject()->setColour (colour, false);
        p->setRealValue (on ? 1.0f : 0.0f);
        if (hasDefault)
            p->setDefault (resetOn ? 1.0f : 0.0f, true);
        paramPtrs[(size_t) index] = addParam (p);
        return p;
    };

    auto makePlain = [this] (ParamIndex index, const char* name, float end, const char* units, bool whole) {
        auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setFullRange (0.0f, end);
        p->setRange (0.0f, end);
        p->setUnits (units);
        if (whole)
            p->getValueObject()->integerValues = true;
        p->setRealValue (0.0f);
        p->setDefault (0.0f, true);
        paramPtrs[(size_t) index] = addParam (p);
        return p;
    };

    makeToggle (autoMakeupIndex, "AutoMakeup", "Auto", false, true, false, 0xFF800080);
    makeToggle (sidechainIndex, "Sidechain", "", false, true, false, 0);
    makePlain (midSideModeIndex, "Mid Side Mode", 4.0f, "", true);
    makePlain (stereoLinkIndex, "Stereo Link", 100.0f, "%", false);
    makeToggle (autoReleaseIndex, "AutoRelease", "Auto", false, true, false, 0xFF800080);
    makeToggle (usePeakIndex, "Use Peak", "Peak", false, true, true, 0xFFF5F5F5);
    makePlain (softClipIndex, "Soft Clip", 100.0f, "%", false)->getValueObject()->setColour (0xFFFFFF00, false);
    makePlain (saturationIndex, "Saturation", 100.0f, "%", false);
    makePlain (tanhSaturationIndex, "TanH Saturation", 100.0f, "%", false);
    for (auto i : { softClipIndex, saturationIndex, tanhSaturationIndex })
        getParamAt (i)->setEnabled (false);

    // Switches the detector equaliser.
    {
        auto* p = new MidiParam ("Enable EQ", detectorEq.getEnabledParam());
        p->setLabel ("Enable EQ");
        p->buttonMode = 1;
        paramPtrs[enableEqIndex] = addParam (p);
    }

    gainQueue = new LockFreeQueue();
    envelopeQueue = new LockFreeQueue();
    operatingPointQueue = new LockFreeQueue();
    inputHistoryQueue = new LockFreeQueue();
    outputHistoryQueue = new LockFreeQueue();

    registerParameters();
    startTimer (100);
}

CompressorProcessor::~CompressorProcessor()
{
    stopTimer();
    stopLoadSave();
}

juce::Component* CompressorProcessor::createUI() { return new GenericEffectUI (*this); }

void CompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    detectorEq.setPlayHead (newPlayHead);
}

// ---- preparing and latency -------------------------------------------------------------

void CompressorProcessor::prepare (double newSampleRate, int newBlockSize)
{
    ownSampleRate = (float) newSampleRate;
    detectorEq.prepareToPlay (newSampleRate, newBlockSize);
    {
        // A fresh band glides in from all-zero coefficients; that glide rings far above the
        // signal and would hold the envelope up for the whole release time. Let it finish on
        // silence before any audio reaches the detector.
        juce::AudioBuffer<float> silence (2, 256);
        for (int done = 0; done < (int) (0.03 * newSampleRate); done += 256)
        {
            silence.clear();
            detectorEq.processBands (silence);
        }
    }
    const int ringLength = juce::jmax (1, (int) (newSampleRate * 0.5));
    if (lookaheadRing.getNumSamples() != ringLength || lookaheadRing.getNumChannels() != 2)
    {
        lookaheadRing.setSize (2, ringLength);
        lookaheadRing.clear();
        ringWritePos = 0;
    }

    // Chunks never reach past the look-ahead's room in the ring.
    capacity = juce::jlimit (1, juce::jmax (1, ringLength / 2), juce::jmax (64, newBlockSize));
    detectorBuffer.setSize (2, capacity, false, true, true);
    dryBuffer.setSize (2, capacity, false, true, true);
    // Room for twice the prepared size; the block path hands over at most the prepared size.
    sidechainCopy.setSize (2, juce::jmax (1, 2 * newBlockSize), false, true, true);
    for (auto& g : gains)
        g.allocate ((size_t) capacity, true);

    const int w = juce::jmax (1, (int) (newSampleRate / 10000.0));
    for (auto& m : detectorMeters)
        m.setSize (w);
    const auto shared = juce::jmax (newSampleRate, getSharedData().sampleRate.load());
    for (auto& m : historyMeters)
        m.allocate (2 * (int) (shared / 100.0) + 2);

    postGain.reset ((int) std::floor (0.2 * newSampleRate));

    if (juce::MessageManager::existsAndIsCurrentThread())
        updateLatency();
    else
        latencyCheckDue = true;
}

int CompressorProcessor::getLookaheadSamples() const noexcept
{
    return juce::jmax (0, (int) (paramValue (lookaheadIndex) * (float) sharedData->sampleRate.load() * 0.001f));
}

void CompressorProcessor::updateLatency()
{
    const int n = (int) (paramValue (lookaheadIndex) * (float) getSharedData().sampleRate.load() / 1000.0f);
    if (n != getLatencySamples())
        setLatencySamples (n);
}

void CompressorProcessor::parameterValueChanged (int, float)
{
    // Hosts may call this from their automation thread; the latency is reported from the
    // message thread only.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        updateLatency();
        sendChangeMessage();
    }
    else
    {
        latencyCheckDue = true;
    }
}

void CompressorProcessor::timerCallback()
{
    // Host automation reaches the value without telling any listener: look now and then.
    const bool due = latencyCheckDue.exchange (false);
    const int before = getLatencySamples();
    updateLatency();
    if (due || before != getLatencySamples())
        sendChangeMessage();
}

// ---- state -----------------------------------------------------------------------------

void CompressorProcessor::saveExtraState (juce::ValueTree tree)
{
    tree.setProperty ("compressorMode", compressorMode.load(), nullptr);
    tree.setProperty ("midCompBy", midCompBy.load(), nullptr);
    tree.setProperty ("sideCompBy", sideCompBy.load(), nullptr);
    tree.setProperty ("useMidSideMode", useMidSideMode.load(), nullptr);
    detectorEq.saveExtraState (tree);

    // The detector bands' settings, apart from the compressor's own parameter names.
    auto eq = tree.getOrCreateChildWithName ("detectorEq", nullptr);
    for (auto* p : detectorEq.getParams())
        p->saveState (eq);
}

void CompressorProcessor::loadExtraState (juce::ValueTree tree)
{
    compressorMode = juce::jlimit (0, 3, (int) tree.getProperty ("compressorMode", 0));
    midCompBy = juce::jlimit (0, 2, (int) tree.getProperty ("midCompBy", 0));
    sideCompBy = juce::jlimit (0, 2, (int) tree.getProperty ("sideCompBy", 0));
    useMidSideMode = (bool) tree.getProperty ("useMidSideMode", false);
    if (auto eq = tree.getChildWithName ("detectorEq"); eq.isValid())
        for (auto* p : detectorEq.getParams())
            p->loadState (eq);
    detectorEq.loadExtraState (tree);
}

// ---- gain computer ---------------------------------------------------------------------

float CompressorProcessor::gainReductionDb (float L, float T, float R, float K, int mode) noexcept
{
    auto hard = [T, R, mode] (float level) noexcept -> float {
        switch (mode)
        {
            case 0: return level > T ? (level - T) * R : 0.0f;
            case 1: return T > level ? -(T - level) * R : 0.0f;
            case 2: return T > level ? (T - level) * R : 0.0f;
            case 3: return level > T ? (T - level) * R : 0.0f;
            default: return 0.0f;
        }
    };

    if (K != 0.0f && K - 0.1f > std::abs (L - T))
    {
        // Quadratic Bezier through the curve's ends at T -/+ K and the corner at T.
        const float a = T - K, b = T + K;
        const float ga = hard (juce::jmax (-100.0f, a));
        const float gb = hard (juce::jmax (-100.0f, b));
        const float w = juce::jlimit (0.0f, 1.0f, (L - a) / (2.0f * K));
        return ((1.0f - w) * (a + ga) + w * T) * (1.0f - w) + ((1.0f - w) * T + w * (b + gb)) * w - L;
    }
    return hard (L);
}

float CompressorProcessor::detectorGain (float envelope, float threshold, float ratio, float kneeDb, int mode) noexcept
{
    const float d = gainReductionDb (levelToDb (envelope), threshold, ratio, kneeDb, mode);
    return d == 0.0f ? 1.0f : (-d > -100.0f ? dbToLevel (-d) : 0.0f);
}

CompressorProcessor::Settings CompressorProcessor::readSettings() const noexcept
{
    return { paramValue (thresholdIndex), paramValue (ratioIndex), paramValue (kneeIndex) * 24.0f,
             compressorMode.load (std::memory_order_relaxed) };
}

float CompressorProcessor::computeGainReduction (float x) const noexcept
{
    const auto s = readSettings();
    return gainReductionDb (gainToDb (x), s.threshold, s.ratio, s.knee, s.mode);
}

// ---- processing ------------------------------------------------------------------------

bool CompressorProcessor::isPlaying() const noexcept
{
    const auto pos = sharedData->playHead.getPosition();
    return pos.hasValue() && pos->getIsPlaying();
}

void CompressorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (processInPieces (buffer, midi))
        return;
    // The block path hands the effect only the main pair; keep the side-chain for it.
    sidechainSamples = 0;
    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() > 2 && n <= sidechainCopy.getNumSamples())
    {
        for (int k = 0; k < 2; ++k)
            sidechainCopy.copyFrom (k, 0, buffer, juce::jmin (2 + k, buffer.getNumChannels() - 1), 0, n);
        sidechainSamples = n;
    }
    InternalPlugin::processBlock (buffer, midi);
    sidechainSamples = 0;
}

void CompressorProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (paramValue (enabledIndex) == 0.0f)
        return;
    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() == 0 || capacity == 0)
        return;

    juce::ScopedNoDenormals noDenormals;
    for (int start = 0; start < n; start += capacity)
        processChunk (buffer, start, juce::jmin (capacity, n - start));
}

void CompressorProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n)
{
    const int numChannels = buffer.getNumChannels();
    const int mainChannels = juce::jmin (2, numChannels);
    float* out[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (mainChannels - 1, start) };

    // Detector source: the side-chain when it is switched on and present.
    const bool useSidechain = paramValue (sidechainIndex) != 0.0f;
    const float* src[2] = { out[0], out[1] };
    bool sourceIsMain = true;
    if (useSidechain && numChannels > 2)
    {
        src[0] = buffer.getReadPointer (2, start);
        src[1] = buffer.getReadPointer (juce::jmin (3, numChannels - 1), start);
        sourceIsMain = false;
    }
    else if (useSidechain && sidechainSamples >= start + n)
    {
        src[0] = sidechainCopy.getReadPointer (0, start);
        src[1] = sidechainCopy.getReadPointer (1, start);
        sourceIsMain = false;
    }

    // Make-up compares the main signal's level before and after the whole effect.
    const float inputRms[2] = { blockRms (out[0], n), blockRms (out[1], n) };

    // PreGain once on every channel it reaches.
    const float pre = dbToGain (paramValue (preGainIndex));
    if (pre != 1.0f)
        for (int ch = 0; ch < mainChannels; ++ch)
            juce::FloatVectorOperations::multiply (out[ch], pre, n);
    const float sourceGain = sourceIsMain ? 1.0f : pre;

    // Into the look-ahead ring.
    const int ringLength = lookaheadRing.getNumSamples();
    for (int k = 0; k < 2; ++k)
    {
        const int first = juce::jmin (n, ringLength - ringWritePos);
        lookaheadRing.copyFrom (k, ringWritePos, out[k], first);
        if (first < n)
            lookaheadRing.copyFrom (k, 0, out[k] + first, n - first);
    }

    // Detector signal.
    {
        float* d0 = detectorBuffer.getWritePointer (0);
        float* d1 = detectorBuffer.getWritePointer (1);
        if (useMidSideMode.load (std::memory_order_relaxed))
        {
            for (int i = 0; i < n; ++i)
            {
                const float a = src[0][i] * sourceGain, b = src[1][i] * sourceGain;
                d0[i] = a + b;
                d1[i] = b - a;
            }
        }
        else
        {
            const float u = 1.0f - juce::jlimit (0.0f, 1.0f, paramValue (stereoLinkIndex) / 100.0f);
            for (int i = 0; i < n; ++i)
            {
                const float a = src[0][i] * sourceGain, b = src[1][i] * sourceGain;
                const float m = 0.5f * (a + b), d = 0.5f * (b - a);
                d0[i] = m - d * u;
                d1[i] = m + d * u;
            }
        }
    }

    if (paramValue (enableEqIndex) != 0.0f)
        runDetectorEq (n);

    const bool playing = isPlaying();
    computeGains (n, readSettings(), playing);

    // Delayed signal out of the ring.
    const int delay = juce::jlimit (0, ringLength - n, getLookaheadSamples());
    const int readPos = (ringWritePos + ringLength - delay) % ringLength;
    for (int k = 0; k < 2; ++k)
    {
        float* dry = dryBuffer.getWritePointer (k);
        const int first = juce::jmin (n, ringLength - readPos);
        juce::FloatVectorOperations::copy (dry, lookaheadRing.getReadPointer (k, readPos), first);
        if (first < n)
            juce::FloatVectorOperations::copy (dry + first, lookaheadRing.getReadPointer (k, 0), n - first);
    }
    ringWritePos = (ringWritePos + n) % ringLength;

    // Gains.
    const float* dryL = dryBuffer.getReadPointer (0);
    const float* dryR = dryBuffer.getReadPointer (1);
    if (useMidSideMode.load (std::memory_order_relaxed))
    {
        const int midBy = midCompBy.load (std::memory_order_relaxed);
        const int sideBy = sideCompBy.load (std::memory_order_relaxed);
        const float* gm = (midBy == 0 || midBy == 1) ? gains[(size_t) midBy].get() : nullptr;
        const float* gs = (sideBy == 0 || sideBy == 1) ? gains[(size_t) sideBy].get() : nullptr;
        for (int i = 0; i < n; ++i)
        {
            float mid = 0.5f * (dryL[i] + dryR[i]);
            float side = 0.5f * (dryR[i] - dryL[i]);
            if (gm != nullptr)
                mid *= gm[i];
            if (gs != nullptr)
                side *= gs[i];
            const float l = mid - side, r = mid + side;
            out[0][i] = l;
            if (mainChannels > 1)
                out[1][i] = r;
        }
    }
    else
    {
        for (int ch = 0; ch < mainChannels; ++ch)
            juce::FloatVectorOperations::multiply (out[ch], dryBuffer.getReadPointer (ch), gains[(size_t) ch].get(), n);
    }

    // Level history while the transport runs.
    const int historyPeriod = (int) (getSharedData().sampleRate.load() / (double) meterRate);
    if (playing && historyPeriod > 0)
    {
        for (auto& m : historyMeters)
            m.setSize (2 * historyPeriod);
        const float* o0 = out[0];
        const float* o1 = out[mainChannels - 1];
        auto historyDb = [] (float rms) { return rms > 0.0f ? juce::jlimit (-60.0f, 20.0f, gainToDb (rms)) : -60.0f; };
        for (int i = 0; i < n; ++i)
        {
            historyMeters[0].push (0.5f * std::abs (dryL[i]) + 0.5f * std::abs (dryR[i]));
            historyMeters[1].push (0.5f * std::abs (o0[i]) + 0.5f * std::abs (o1[i]));
            if (historyCount == 0)
            {
                inputHistoryQueue->pushValue (historyDb (historyMeters[0].rms()));
                outputHistoryQueue->pushValue (historyDb (historyMeters[1].rms()));
            }
            historyCount = historyCount + 1 < historyPeriod ? historyCount + 1 : (historyCount + 1) % historyPeriod;
        }
    }

    // Output gain: once, either the make-up or "PostGain".
    if (paramValue (autoMakeupIndex) >= 0.5f)
    {
        float product = 1.0f;
        bool measured = true;
        for (int k = 0; k < 2; ++k)
        {
            const float o = blockRms (out[juce::jmin (k, mainChannels - 1)], n);
            const float in = inputRms[juce::jmin (k, mainChannels - 1)];
            if (o == 0.0f)
                measured = false;
            else
                product *= in / o;
        }
        if (measured)
            postGain.setTarget (std::sqrt (product));
    }
    else
    {
        postGain.setTarget (dbToGain (paramValue (postGainIndex)));
    }
    const auto [g0, g1] = postGain.advance (n);
    for (int ch = 0; ch < mainChannels; ++ch)
    {
        if (g0 == g1)
            juce::FloatVectorOperations::multiply (out[ch], g1, n);
        else
            for (int i = 0; i < n; ++i)
                out[ch][i] *= g0 + (g1 - g0) * (float) i / (float) n;
    }

    if (audition.load (std::memory_order_relaxed))
        for (int ch = 0; ch < mainChannels; ++ch)
            juce::FloatVectorOperations::copy (out[ch], detectorBuffer.getReadPointer (ch), n);
}

void CompressorProcessor::runDetectorEq (int n)
{
    juce::AudioBuffer<float> view (detectorBuffer.getArrayOfWritePointers(), 2, n);
    detectorEq.processBands (view);
}

void CompressorProcessor::computeGains (int n, const Settings& s, bool playing)
{
    const float sr = (float) getSharedData().sampleRate.load();
    const float ca = std::exp (-1000.0f / (juce::jmax (0.001f, paramValue (attackIndex)) * sr));
    float cr = std::exp (-1000.0f / (juce::jmax (0.001f, paramValue (releaseIndex)) * sr));
    const bool peakMode = paramValue (usePeakIndex) != 0.0f;
    const bool autoRelease = paramValue (autoReleaseIndex) != 0.0f;
    const int w = juce::jmax (1, (int) (ownSampleRate / 10000.0f));
    const float G = sr / (float) meterRate;
    const int meterModulus = (int) G;

    for (int j = 0; j < 2; ++j)
    {
        auto& meter = detectorMeters[(size_t) j];
        meter.setSize (w);
        const float* x = detectorBuffer.getReadPointer (j);
        float* g = gains[(size_t) j].get();
        // The envelope first (a recursion), then its gains (independent samples that the
        // processor overlaps); channel 0 keeps its envelope in channel 1's array, which
        // is filled only afterwards, for the metering.
        float* envs = gains[1].get();
        float env = envelope[(size_t) j];

        // Only the window figures this setting reads are computed.
        const bool needRms = ! peakMode || autoRelease;
        const bool needPeak = peakMode || autoRelease;
        for (int i = 0; i < n; ++i)
        {
            meter.push (x[i]);
            const float rms = needRms ? meter.rms() : 0.0f;
            const float peak = needPeak ? meter.peak() : 0.0f;
            const float v = peakMode ? peak : rms;

            if (autoRelease && rms > 0.0f)
            {
                const float t = juce::jlimit (0.005f, 5000.0f, 20.0f * peak / rms);
                cr = std::exp (-1000.0f / (t * sr));
            }

            float c;
            switch (s.mode)
            {
                case 0: case 3: c = v > env ? ca : cr; break;
                case 1: case 2: c = env > v ? ca : cr; break;
                default: c = 0.0f; break;
            }
            env = v + c * (env - v);
            envs[i] = env;
        }

        for (int i = 0; i < n; ++i)
            g[i] = detectorGain (envs[i], s.threshold, s.ratio, s.knee, s.mode);

        if (j == 0 && meterModulus > 0)
        {
            for (int i = 0; i < n; ++i)
            {
                const float gain = g[i];
                // The counter stays below the modulus, so a compare does the modulo's work.
                meterCount = meterCount + 1 < meterModulus ? meterCount + 1 : (meterCount + 1) % meterModulus;
                meterGain = gain < meterGain ? gain : ((G - 1.0f) * meterGain + gain) / G;
                if (meterCount == 0 && playing)
                    gainQueue->pushValue (juce::jlimit (-60.0f, 60.0f, gainToDb (meterGain)));
                if (meterCount % 20 == 0)
                {
                    envelopeQueue->pushValue (envs[i]);
                    operatingPointQueue->pushValue (envs[i] * gain);
                }
            }
        }
        envelope[(size_t) j] = env;
    }
}
