#include "ChorusProcessor.h"
#include "core/Constants.h"

ChorusProcessor::ChorusProcessor() : InternalPlugin (stereoBuses())
{
    typeId = chorusTypeId;
    lfo.autoLoadDefault = false;

    addParam (new MidiParam ("Mix", mixParam));

    freq = addParam (new MidiParam (lfo.getFreqParam()));
    freq->setLabel ("Freq");
    juce::NormalisableRange<float> bars (1.0f / 8.0f, 2.0f);
    bars.skew = skewForCentre (0.5f, bars.start, bars.end);
    freq->setModeRange (ParameterValueObject::beatMode, bars, false);
    freq->setBeatQuantisation (5);
    freq->setRealValue (0.25f);

    delay = addParam (new MidiParam ("Delay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    delay->setFullRange (10.0f, 40.0f);
    delay->setUnits ("ms");
    delay->setDefault (0.5f, true);
    delay->applyValue (0.5f, true);

    depth = addParam (new MidiParam (lfo.getAmpParam()));
    depth->setLabel ("Depth");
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

    registerParameters();
}

ChorusProcessor::~ChorusProcessor()
{
    stopLoadSave();
}

juce::Component* ChorusProcessor::createUI()
{
    // The chorus's own editor replaces this plain panel.
    auto* c = new juce::Component();
    c->setSize (400, 200);
    return c;
}

void ChorusProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void ChorusProcessor::prepare (double newSampleRate, int newBlockSize)
{
    setPlayConfigDetails (2, 2, newSampleRate, newBlockSize);
    capacity = juce::jmax (1, newBlockSize);
    if (wetBuffer.getNumSamples() != capacity)
        wetBuffer.setSize (2, capacity);
    wetBuffer.clear();
    if (lfoBlock.getNumSamples() != capacity)
        lfoBlock.setSize (2, capacity);
    lfoBlock.clear();
    line.prepare (newSampleRate, (int) newSampleRate, capacity);
    lfo.autoLoadDefault = false;
    lfo.prepareToPlay (newSampleRate, capacity);
}

void ChorusProcessor::loadExtraState (juce::ValueTree tree)
{
    lfo.loadExtraState (tree);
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

void ChorusProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (enabledParam->getRealValue() == 0.0f)
        return;

    processInParts (buffer, capacity, [&] (juce::AudioBuffer<float>& part) { processChunk (part, midi); });
}

void ChorusProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    const int n = buffer.getNumSamples();
    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    if (n <= 0 || numChannels == 0)
        return;

    const auto delaySamples = (float) (delay->getRealValue() * getSampleRate() / 1000.0);
    const auto target = depth->getNormalisedValue() * delaySamples;

    wetBuffer.setSize (2, n, false, false, true);
    wetBuffer.clear();
    line.write (buffer, n);

    const bool stereoSweep = stereo->getRealValue() != 0.0f;
    auto& generator = *lfo.getGenerator();
    if (generator.stereo.load() != stereoSweep)
        generator.stereo = stereoSweep;

    if (lfo.getPlayHead() == nullptr)
        lfo.setPlayHead (getPlayHead());
    lfoBlock.setSize (2, n, false, false, true);
    lfo.processBlock (lfoBlock, midi);

    // One voice per side, so that "Stereo" can switch without a jump in either read.
    for (int ch = 0; ch < 2; ++ch)
    {
        float* wet[1] = { wetBuffer.getWritePointer (ch) };
        juce::AudioBuffer<float> side (wet, 1, n);
        const auto* m = lfoBlock.getReadPointer (stereoSweep ? ch : 0);
        line.read (ch, m, target, 0.0f, side, ch, 1, n);
    }
    line.advance (n);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        buffer.applyGain (ch, 0, n, 0.7f);
        buffer.addFrom (ch, 0, wetBuffer, ch, 0, n, 0.7f);
    }
}
