#include "TremoloProcessor.h"
#include "ui/effect_editors/TremoloUI.h"

TremoloProcessor::TremoloProcessor() : LfoEffect (tremoloTypeId)
{
    enabledParam->setRealValue (1.0f);

    auto& generator = *lfo.getGenerator();
    generator.setWaveType (0);
    generator.useBlep = true;
    generator.requestRender();

    depth = addLfoParam (lfo.getAmpParam(), "Depth");
    depth->setRealValue (8.0f);

    freq = addLfoParam (lfo.getFreqParam(), "Freq");
    freq->applyValue (0.1f, true);
    setBarsRange (*freq, 1.0f / 256.0f, 0.5f, 0.25f);
    freq->setBeatQuantisation (5);
    freq->setRealValue (0.1f);

    skew = addLfoParam (lfo.getWarpParam(), "Skew");

    generator.stereo = false;
    lfo.refreshUnits();

    registerParameters();
}

TremoloProcessor::~TremoloProcessor()
{
    stopLoadSave();
}

void TremoloProcessor::loadExtraState (juce::ValueTree tree)
{
    lfo.loadExtraState (tree);
    lfo.refreshUnits();
}

void TremoloProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    const int n = buffer.getNumSamples();
    runLfo (n, midi);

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

juce::Component* TremoloProcessor::createUI()
{
    return new TremoloUI (this);
}
