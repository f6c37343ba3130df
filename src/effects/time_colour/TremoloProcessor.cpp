#include "TremoloProcessor.h"
#include "SweptDelayLine.h"
#include "core/Constants.h"

TremoloProcessor::TremoloProcessor() : InternalPlugin (stereoBuses())
{
    typeId = tremoloTypeId;
    enabledParam->setRealValue (1.0f);
    lfo.autoLoadDefault = false;

    auto& generator = *lfo.getGenerator();
    generator.setWaveType (0);
    generator.useBlep = true;
    generator.requestRender();

    addParam (new MidiParam ("Mix", mixParam));

    depth = addParam (new MidiParam (lfo.getAmpParam()));
    depth->setLabel ("Depth");
    depth->setRealValue (8.0f);

    freq = addParam (new MidiParam (lfo.getFreqParam()));
    freq->setLabel ("Freq");
    freq->applyValue (0.1f, true);
    juce::NormalisableRange<float> bars (1.0f / 256.0f, 0.5f);
    bars.skew = skewForCentre (0.25f, bars.start, bars.end);
    freq->setModeRange (ParameterValueObject::beatMode, bars, false);
    freq->setBeatQuantisation (5);
    freq->setRealValue (0.1f);

    skew = addParam (new MidiParam (lfo.getWarpParam()));
    skew->setLabel ("Skew");

    generator.stereo = false;
    lfo.refreshUnits();

    registerParameters();
}

TremoloProcessor::~TremoloProcessor()
{
    stopLoadSave();
}

juce::Component* TremoloProcessor::createUI()
{
    // The tremolo's own editor replaces this plain panel.
    auto* c = new juce::Component();
    c->setSize (400, 200);
    return c;
}

void TremoloProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void TremoloProcessor::prepare (double newSampleRate, int newBlockSize)
{
    setPlayConfigDetails (2, 2, newSampleRate, newBlockSize);
    capacity = juce::jmax (1, newBlockSize);
    if (lfoBlock.getNumSamples() != capacity)
        lfoBlock.setSize (2, capacity);
    lfoBlock.clear();
    lfo.autoLoadDefault = false;
    lfo.prepareToPlay (newSampleRate, capacity);
}

void TremoloProcessor::loadExtraState (juce::ValueTree tree)
{
    lfo.loadExtraState (tree);
    lfo.refreshUnits();
}

void TremoloProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processInParts (buffer, capacity, [&] (juce::AudioBuffer<float>& part) { processChunk (part, midi); });
}

void TremoloProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    const int n = buffer.getNumSamples();
    if (lfo.getPlayHead() == nullptr)
        lfo.setPlayHead (getPlayHead());

    lfoBlock.setSize (2, n, false, false, true);
    lfo.processBlock (lfoBlock, midi);

    // The LFO's level is the depth, so its channels hold a x shape; its level ramps across
    // the block, and 1 - a ramps with it so that a depth change moves the whole gain
    // smoothly instead of stepping its constant part.
    const auto a = depth->getNormalisedValue();
    const auto a0 = lastDepth;
    const auto slope = (a - a0) / (float) n;
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        const auto* m = lfoBlock.getReadPointer (ch);
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            x[i] *= 0.5f * (m[i] + 1.0f - (a0 + slope * (float) i));
    }
    lastDepth = a;
}
