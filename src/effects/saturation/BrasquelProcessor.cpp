/*
 * Equalises the signal, then optionally saturates it and low-passes it. process works on a
 * two-channel copy in that fixed order, each optional stage having its own switch, and copies the
 * result back. The equaliser's parameters are exposed as this processor's own, and the states of
 * the equaliser and the compressor are saved inside this one's. prepare has to run before process,
 * because it sets the low-pass coefficients and prepares the inner processors.
 */
#include "BrasquelProcessor.h"
#include "core/EmbeddedState.h"
#include "ui/effect_editors/BrasquelProcessorUI.h"
#include <cmath>

namespace
{
    // process takes any value other than 0 as on.
    MidiParam* makeToggle (const juce::String& name, const juce::String& label, float initial, juce::Colour colour)
    {
        auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setButtonMode (false);
        p->setRealValue (initial);
        p->setLabel (label);
        p->getValueObject()->setColour (colour.getARGB(), false);
        return p;
    }
}

BrasquelProcessor::BrasquelProcessor() : InternalPlugin (stereoBuses())
{
    typeId = brasquelTypeId;
    enabledParam->setRealValue (0.0f);

    // process looks up its switches by position, so the order of these calls matters. The bands
    // come last and can grow in number without moving the others.
    addParam (new MidiParam (enabledParam));
    addParam (new MidiParam (mixParam))->setDefault (1.0f, true);
    addParam (makeToggle ("Use Limiter", "Limit", 0.0f, juce::Colour (0xFF008080).withBrightness (0.5f)));
    addParam (new MidiParam ("Q", equaliser.getQParam()));
    addParam (makeToggle ("Filter Mix", "Filter", 1.0f, juce::Colour (0xFF800080).withBrightness (0.3f)))->setDefault (1.0f, true);
    for (int b = 0; b < GraphicEQProcessor::numBands; ++b)
        addParam (new MidiParam (equaliser.getBandParam (b)));

    equaliser.autoLoadDefault = false;
    compressor.autoLoadDefault = false;
    compressor.getParamAt (CompressorProcessor::autoReleaseIndex)->setRealValue (1.0f);
    compressor.getParamAt (CompressorProcessor::attackIndex)->setRealValue (0.25f);
    compressor.getParamAt (CompressorProcessor::softClipIndex)->setRealValue (1.0f);
    compressor.getParamAt (CompressorProcessor::autoMakeupIndex)->setRealValue (1.0f);

    registerParameters();
}

BrasquelProcessor::~BrasquelProcessor()
{
    stopLoadSave();
}

juce::Component* BrasquelProcessor::createUI() { return new BrasquelProcessorUI (this); }

void BrasquelProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    equaliser.setPlayHead (newPlayHead);
}

void BrasquelProcessor::prepare (double newSampleRate, int newBlockSize)
{
    setPlayConfigDetails (2, 2, newSampleRate, newBlockSize);
    const int n = juce::jmax (1, newBlockSize);
    // Room for the longest block the block path hands over, once, here.
    workBuffer.setSize (2, 4 * n, false, true, true);
    // Shrinks the size but keeps the memory, so process can resize up to 4 * n without allocating.
    workBuffer.setSize (2, n, false, true, true);

    equaliser.autoLoadDefault = false;
    compressor.autoLoadDefault = false;
    compressor.prepareToPlay (newSampleRate, n);
    equaliser.prepareToPlay (newSampleRate, n);

    const auto lowPass = juce::IIRCoefficients::makeLowPass (newSampleRate, lowPassHz);
    // Each channel has its own filter because a filter remembers past samples. The reset clears
    // what an earlier run left behind.
    for (auto& f : lowPassFilters)
    {
        f.setCoefficients (lowPass);
        f.reset();
    }
}

void BrasquelProcessor::saveExtraState (juce::ValueTree tree)
{
    // loadExtraState looks the states up under these same names; renaming one here alone would
    // lose it on loading.
    saveEmbeddedStates (tree, { { "compressor", &compressor }, { "eq", &equaliser } });
}

void BrasquelProcessor::loadExtraState (juce::ValueTree tree)
{
    loadEmbeddedStates (tree, { { "compressor", &compressor }, { "eq", &equaliser } });
}

float BrasquelProcessor::saturate (float x) noexcept
{
    static const float tanhOne = std::tanh (1.0f);
    const float y = std::tanh (x) / tanhOne;
    return juce::jlimit (-1.0f, 1.0f, 1.5f * (y - y * y * y / 3.0f));
}

void BrasquelProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int nch = juce::jmin (2, buffer.getNumChannels());
    if (n <= 0 || nch <= 0)
        return;
    const bool limiterOn = getParam (useLimiterIndex)->getNormalisedValue() != 0.0f;
    const bool filterOn = getParam (filterMixIndex)->getNormalisedValue() != 0.0f;

    if (workBuffer.getNumSamples() != n)
        workBuffer.setSize (2, n, false, true, true);
    // A mono block fills channel 0 alone, yet the stages below work on both; clearing keeps old
    // samples out of channel 1.
    workBuffer.clear();
    for (int ch = 0; ch < nch; ++ch)
        workBuffer.copyFrom (ch, 0, buffer, ch, 0, n);

    // Comes before the saturation, so a boosted band also drives the curve harder.
    equaliser.processBlock (workBuffer, midi);

    if (limiterOn)
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* d = workBuffer.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                d[i] = saturate (d[i]);
        }

    // Follows the saturation, so it also reduces the high harmonics that the curve adds.
    if (filterOn)
        for (int ch = 0; ch < 2; ++ch)
            lowPassFilters[(size_t) ch].processSamples (workBuffer.getWritePointer (ch), n);

    // Channels beyond the second are left as they came in.
    for (int ch = 0; ch < nch; ++ch)
        buffer.copyFrom (ch, 0, workBuffer, ch, 0, n);
}
