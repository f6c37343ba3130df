/*
 * Turns an LFO into pitch movement: each block goes into a delay line and is read back at a delay
 * the LFO sweeps, and the result replaces the input. The constructor holds the LFO's level and
 * shares its rate and skew as this effect's own parameters.
 */
#include "VibratoProcessor.h"
#include "ui/effect_editors/VibratoUI.h"

VibratoProcessor::VibratoProcessor() : LfoSweptEffect (vibratoTypeId, 2.0)
{
    enabledParam->setRealValue (1.0f);
    skipWhileOff = true;

    auto& generator = *lfo.getGenerator();
    generator.setWaveType (0);
    generator.requestRender();
    holdLfoLevel();
    generator.stereo = false;
    generator.useBlep = false;
    generator.requestRender();

    delay = addDelayParam();

    depth = addParam (new MidiParam ("Depth", juce::NormalisableRange<float> (0.0f, 1.0f)));
    depth->setFullRange (0.0f, 100.0f);
    depth->setUnits ("%");
    depth->setDefault (0.5f, true);
    depth->setRealValue (50.0f);

    freq = addLfoParam (lfo.getFreqParam(), "Freq");
    freq->applyValue (0.1f, true);
    setBarsRange (*freq, 1.0f / 64.0f, 2.0f, 0.25f);
    freq->setBeatQuantisation (5);
    freq->setRealValue (0.25f);

    skew = addLfoParam (lfo.getWarpParam(), "Skew");

    lfo.refreshUnits();
    registerParameters();
}

VibratoProcessor::~VibratoProcessor()
{
    stopLoadSave();
}

void VibratoProcessor::loadExtraState (juce::ValueTree tree)
{
    lfo.loadExtraState (tree);
    // The LFO's stored state includes a volume, which loading puts back, so the level has to be
    // held again afterwards.
    holdLfoLevel();
}

void VibratoProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    const int n = buffer.getNumSamples();
    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    const auto target = sweepDepth (*delay, *depth);
    startWet (buffer, n);

    runLfo (n, midi);

    // LFO channel 0 drives both sides. With d at 480 samples the delay runs from 0 (m = 1) to 960
    // (m = -1).
    line.read (0, lfoBlock.getReadPointer (0), target, 0.0f, wetBuffer, 0, 2, n);
    line.advance (n);

    for (int ch = 0; ch < numChannels; ++ch)
        buffer.copyFrom (ch, 0, wetBuffer, ch, 0, n);
}

juce::Component* VibratoProcessor::createUI()
{
    return new VibratoUI (this);
}
