/*
 * Runs a block through an overdrive chain: pre gain, a power curve, weighted harmonics 2 to 5, the
 * inner equaliser and compressor, then post gain. Everything after the pre gain happens in a
 * two-channel work buffer that is copied back at the end. The four generators only record which
 * order each Dist control stands for; one shared oversampler does the conversion for them all. The
 * band gains, Threshold and Ratio are built on the inner processors' own parameters, so process
 * never copies them across. Call prepare first, so that the scratch buffers are allocated before
 * audio runs.
 */
#include "OverdriveProcessor.h"
#include "core/Decibels.h"
#include "core/RangedParam.h"
#include "core/EmbeddedState.h"
#include "ui/effect_editors/OverdriveUI.h"
#include <cmath>

namespace
{
    // Builds a parameter of this processor on top of one taken from the inner equaliser or
    // compressor, with a label of its own.
    MidiParam* linked (const juce::String& name, MidiParam* source, const juce::String& label)
    {
        auto* p = new MidiParam (name, source);
        p->setLabel (label);
        return p;
    }

    // The normalised position of 0 dB on -100..24 before the skew.
    constexpr float preGainDefault = 100.0f / 124.0f;
}

OverdriveProcessor::OverdriveProcessor() : InternalPlugin (stereoBuses())
{
    scopeQueue = new LockFreeQueue();
    // A new instance starts switched off, and process then returns at once.
    enabledParam->setRealValue (0.0f);
    typeId = overdriveTypeId;

    paramPtrs[enabledIndex] = addParam (new MidiParam (enabledParam));
    paramPtrs[mixIndex] = addParam (new MidiParam (mixParam));
    paramPtrs[mixIndex]->setDefault (1.0f, true);

    paramPtrs[preGainIndex] = addParam (makeRangedParam ("Pre Gain", -100.0f, 24.0f, 0.0f, "dB"));
    shapePreGain();

    paramPtrs[fattenIndex] = addParam (makeRangedParam ("Fatten", 0.0f, 100.0f, 0.0f, "%"));
    paramPtrs[fattenIndex]->setSkewForCentre (25.0f);

    const char* distNames[] = { "Dist B", "Dist C", "Dist D", "Dist E" };
    for (int k = 0; k < numHarmonics; ++k)
        paramPtrs[(size_t) (distBIndex + k)] = addParam (makeRangedParam (distNames[k], 0.0f, 100.0f, 0.0f, "%"));

    const std::pair<const char*, const char*> bands[] = { { "Low", "Lo" }, { "Mid", "Mid" }, { "Mid Hi", "Mid-Hi" }, { "Hi", "Hi" } };
    for (int b = 0; b < MultiBandEQProcessor::numBands; ++b)
        paramPtrs[(size_t) (lowIndex + b)] = addParam (linked (bands[b].first, equaliser.getBandGainParam (b), bands[b].second));

    paramPtrs[thresholdIndex] = addParam (linked ("Threshold", compressor.getParamAt (CompressorProcessor::thresholdIndex), "Threshold"));
    paramPtrs[ratioIndex] = addParam (linked ("Ratio", compressor.getParamAt (CompressorProcessor::ratioIndex), "Ratio"));

    paramPtrs[gainIndex] = addParam (makeRangedParam ("Gain", 0.0f, 24.0f, 0.0f, "dB"));
    paramPtrs[gainIndex]->setLabel ("Post Gain");

    // Slot k gets order k + 2, so Dist B to Dist E stand for orders 2 to 5.
    for (int k = 0; k < numHarmonics; ++k)
        harmonics[(size_t) k].setOrder (k + 2);

    compressor.autoLoadDefault = false;
    equaliser.autoLoadDefault = false;
    // Auto release, attack and soft clip have no parameter on this processor; they are set here
    // and travel with the compressor's saved state.
    compressor.getParamAt (CompressorProcessor::autoReleaseIndex)->setRealValue (1.0f);
    compressor.getParamAt (CompressorProcessor::attackIndex)->setRealValue (0.25f);
    compressor.getParamAt (CompressorProcessor::softClipIndex)->setRealValue (1.0f);

    registerParameters();
}

OverdriveProcessor::~OverdriveProcessor()
{
    stopLoadSave();
}

// Needs paramPtrs[preGainIndex] to be filled already. Without the skew 0 dB would sit at 100 / 124
// = 0.806 of the travel; centring it gives cut and boost half each. Called again after a state is
// loaded.
void OverdriveProcessor::shapePreGain()
{
    auto* p = paramPtrs[preGainIndex];
    p->setUnits ("dB");
    p->getValueObject()->setRange (-100.0f, 24.0f);
    p->setRange (-100.0f, 24.0f);
    p->setSkewForCentre (0.0f);
    p->setDefault (preGainDefault, true);
}

juce::Component* OverdriveProcessor::createUI() { return new OverdriveUI (this); }

void OverdriveProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    equaliser.setPlayHead (newPlayHead);
}

void OverdriveProcessor::prepare (double newSampleRate, int newBlockSize)
{
    setPlayConfigDetails (2, 2, newSampleRate, newBlockSize);
    const int n = juce::jmax (1, newBlockSize);

    // The block path hands over up to four prepared blocks: allocate for that once here,
    // so that a longer block later only shortens the buffers.
    juce::AudioBuffer<float> longest (2, 4 * n);
    // A new AudioBuffer holds undefined samples, hence the clear. For n = 512 this run of 2048
    // samples makes the engine size its oversampled buffer to 8192 per channel, and the reset also
    // drops any filter state from earlier playback.
    longest.clear();
    harmonicMix.process (longest, { 1.0f, 1.0f, 1.0f, 1.0f });
    harmonicMix.reset();
    for (auto* b : { &harmonicSum, &workBuffer })
    {
        b->setSize (2, 4 * n, false, true, true);
        b->setSize (2, n, false, true, true);
    }

    compressor.autoLoadDefault = false;
    equaliser.autoLoadDefault = false;
    compressor.prepareToPlay (newSampleRate, n);
    equaliser.prepareToPlay (newSampleRate, n);
}

void OverdriveProcessor::saveExtraState (juce::ValueTree tree)
{
    // These two names are the keys loadExtraState uses as well, so both lists must change
    // together.
    saveEmbeddedStates (tree, { { "compressor", &compressor }, { "eq", &equaliser } });
}

void OverdriveProcessor::loadExtraState (juce::ValueTree tree)
{
    loadEmbeddedStates (tree, { { "compressor", &compressor }, { "eq", &equaliser } });
    shapePreGain();
}

void OverdriveProcessor::fatten (int n) noexcept
{
    const float f = paramPtrs[fattenIndex]->getNormalisedValue();
    if (f == 0.0f)
        return;
    // The exponent falls from 1 towards 0.34 as f goes to 1, which lifts quiet samples most. At f
    // = 0.5 it is 0.67, and 0.25 becomes about 0.395, while 0 and 1 stay where they are.
    const float p = 1.0f - 0.66f * f;
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* d = workBuffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const float x = d[i];
            // A negative base with a fractional exponent gives NaN, so the power is taken of the
            // magnitude and the sign put back.
            const float y = std::pow (std::abs (x), p);
            d[i] = x < 0.0f ? -y : y;
        }
    }
}

void OverdriveProcessor::addHarmonics (int n) noexcept
{
    // The generators' harmonics add linearly, so one conversion shaped by the weighted sum
    // of their polynomials gives the sum of their outputs at a quarter of the work.
    HarmonicOversampler::Weights weights {};
    bool any = false;
    for (int k = 0; k < numHarmonics; ++k)
    {
        // Orders outside 2 to 5 have no slot in the weights and are skipped. Dist B at 0.5 and
        // Dist E at 0.25, with the others at 0, give { 0.5, 0, 0, 0.25 }.
        const float a = paramPtrs[(size_t) (distBIndex + k)]->getNormalisedValue();
        const int order = harmonics[(size_t) k].getOrder();
        if (a == 0.0f || order < 2 || order > 5)
            continue;
        weights[(size_t) (order - 2)] += a;
        any = true;
    }
    if (! any)
        return;
    // The conversion replaces its input, so it works on a copy and the unshaped signal stays in
    // workBuffer for the harmonics to be added to.
    for (int ch = 0; ch < 2; ++ch)
        harmonicSum.copyFrom (ch, 0, workBuffer, ch, 0, n);
    harmonicMix.process (harmonicSum, weights);
    for (int ch = 0; ch < 2; ++ch)
        workBuffer.addFrom (ch, 0, harmonicSum, ch, 0, n);
}

void OverdriveProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Returns before the pre gain, so a switched-off processor leaves the buffer as it came.
    if (enabledParam->getValueObject()->getValue() == 0.0f)
        return;
    const int n = buffer.getNumSamples();
    const int nch = juce::jmin (2, buffer.getNumChannels());
    if (n <= 0 || nch <= 0)
        return;

    // Every buffer is written in full below, so none keeps its content: a resize within
    // the allocation never allocates.
    if (workBuffer.getNumSamples() != n)
        for (auto* b : { &harmonicSum, &workBuffer })
            b->setSize (2, n, false, true, true);

    buffer.applyGain (dbToGain (paramPtrs[preGainIndex]->getRealValue()));

    for (int ch = 0; ch < nch; ++ch)
        workBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
    // A mono block leaves nothing stale in the second channel for the shaping and the
    // stereo-linked compressor to pick up.
    if (nch < 2)
        workBuffer.clear (1, 0, n);

    // The order shapes the sound: the harmonics are made from the fattened signal, and the
    // equaliser and compressor then act on the signal and its harmonics together.
    fatten (n);
    addHarmonics (n);

    equaliser.processBlock (workBuffer, midi);
    compressor.processBlock (workBuffer, midi);

    workBuffer.applyGain (dbToGain (paramPtrs[gainIndex]->getRealValue()));

    const auto* l = workBuffer.getReadPointer (0);
    const auto* r = workBuffer.getReadPointer (1);
    for (int k = 0; k < (n - scopeOffset) / scopeDecimation; ++k)
    {
        const int j = scopeOffset % scopeDecimation + scopeDecimation * k;
        scopeQueue->pushValue (0.5f * l[j] + 0.5f * r[j]);
    }
    scopeOffset = (scopeOffset + n) % scopeDecimation;

    // For a mono buffer only the first work channel goes back; the second was there just for the
    // stereo stages.
    for (int ch = 0; ch < nch; ++ch)
        buffer.copyFrom (ch, 0, workBuffer, ch, 0, n);
}
