/*
 * Mixes the input with a copy of itself read from a delay line, at a delay that an LFO sweeps.
 * Each block computes the sweep depth, runs the LFO, reads one voice per side into the wet buffer,
 * then moves the line on once and mixes. The stereo switch lives in two places, the parameter and
 * the generator's flag; the constructor, the state load, the parameter callback and the block path
 * each bring the flag into line with the parameter.
 */
#include "ChorusProcessor.h"
#include "ui/effect_editors/ChorusUI.h"

ChorusProcessor::ChorusProcessor() : LfoSweptEffect (chorusTypeId, 1.0)
{
    skipWhileOff = true;

    freq = addLfoParam (lfo.getFreqParam(), "Freq");
    setBarsRange (*freq, 1.0f / 8.0f, 2.0f, 0.5f);
    freq->setBeatQuantisation (5);
    freq->setRealValue (0.25f);

    delay = addDelayParam();

    depth = addLfoParam (lfo.getAmpParam(), "Depth");
    depth->applyValue (0.5f, true);

    stereo = addParam (new MidiParam ("Stereo", juce::NormalisableRange<float> (0.0f, 1.0f)));
    stereo->setButtonMode (false);
    stereo->setUnits ("");
    stereo->setDefault (0.0f, true);
    stereo->setRealValue (0.0f);

    // The generator's inverted second channel follows the switch, so a fresh chorus
    // sweeps both sides together, as its switch shows.
    lfo.getGenerator()->stereo = false;
    lfo.refreshUnits();

    markerLength = juce::jmax (1, line.getLength());
    registerParameters();
}

ChorusProcessor::~ChorusProcessor()
{
    // Belongs in this destructor rather than a base one, because a running load uses this class's
    // members.
    stopLoadSave();
}

void ChorusProcessor::loadExtraState (juce::ValueTree tree)
{
    lfo.loadExtraState (tree);
    // Set after the LFO's state, so that depth reads 0..100 % whatever range that state leaves
    // behind.
    depth->getValueObject()->setRange (0.0f, 100.0f);
    depth->setRange (0.0f, 100.0f);
    depth->setUnits ("%");
    lfo.getGenerator()->stereo = stereo->getRealValue() != 0.0f;
    lfo.refreshUnits();
}

void ChorusProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);
    if (parameterIndex == stereo->getParameterIndex())
        lfo.getGenerator()->stereo = newValue != 0.0f;
}

void ChorusProcessor::publishMarker() noexcept
{
    markerLength.store (juce::jmax (1, line.getLength()), std::memory_order_relaxed);
    markerWrite.store (line.writePhase, std::memory_order_relaxed);
    markerRead.store ((float) line.getVoice (0).readPosition, std::memory_order_relaxed);
}

void ChorusProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    const int n = buffer.getNumSamples();
    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    const auto target = sweepDepth (*delay, *depth);
    startWet (buffer, n);

    const bool stereoSweep = stereo->getRealValue() != 0.0f;
    auto& generator = *lfo.getGenerator();
    if (generator.stereo.load() != stereoSweep)
        generator.stereo = stereoSweep;

    runLfo (n, midi);

    // One voice per side, so that "Stereo" can switch without a jump in either read.
    for (int ch = 0; ch < 2; ++ch)
    {
        float* wet[1] = { wetBuffer.getWritePointer (ch) };
        juce::AudioBuffer<float> side (wet, 1, n);
        const auto* m = lfoBlock.getReadPointer (stereoSweep ? ch : 0);
        line.read (ch, m, target, 0.0f, side, ch, 1, n);
    }
    // Both sides read from the same write position, so the line moves on once, after the loop.
    line.advance (n);
    publishMarker();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Two unrelated signals of equal level keep about their power (2 x 0.49 = 0.98); two
        // identical ones come out 1.4 times as large.
        buffer.applyGain (ch, 0, n, 0.7f);
        buffer.addFrom (ch, 0, wetBuffer, ch, 0, n, 0.7f);
    }
}

juce::Component* ChorusProcessor::createUI()
{
    return new ChorusUI (this);
}
