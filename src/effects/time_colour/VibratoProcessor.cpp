#include "VibratoProcessor.h"
#include "core/Constants.h"

VibratoProcessor::VibratoProcessor() : InternalPlugin (stereoBuses())
{
    typeId = vibratoTypeId;
    enabledParam->setRealValue (1.0f);
    lfo.autoLoadDefault = false;

    auto& generator = *lfo.getGenerator();
    generator.setWaveType (0);
    generator.requestRender();
    holdLfoLevel();
    generator.stereo = false;
    generator.useBlep = false;
    generator.requestRender();

    addParam (new MidiParam ("Mix", mixParam));

    delay = addParam (new MidiParam ("Delay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    delay->setFullRange (10.0f, 40.0f);
    delay->setUnits ("ms");
    delay->setDefault (0.5f, true);
    delay->applyValue (0.5f, true);

    depth = addParam (new MidiParam ("Depth", juce::NormalisableRange<float> (0.0f, 1.0f)));
    depth->setFullRange (0.0f, 100.0f);
    depth->setUnits ("%");
    depth->setDefault (0.5f, true);
    depth->setRealValue (50.0f);

    freq = addParam (new MidiParam (lfo.getFreqParam()));
    freq->setLabel ("Freq");
    freq->applyValue (0.1f, true);
    juce::NormalisableRange<float> bars (1.0f / 64.0f, 2.0f);
    bars.skew = skewForCentre (0.25f, bars.start, bars.end);
    freq->setModeRange (ParameterValueObject::beatMode, bars, false);
    freq->setBeatQuantisation (5);
    freq->setRealValue (0.25f);

    skew = addParam (new MidiParam (lfo.getWarpParam()));
    skew->setLabel ("Skew");

    lfo.refreshUnits();
    registerParameters();
}

VibratoProcessor::~VibratoProcessor()
{
    stopLoadSave();
}

juce::Component* VibratoProcessor::createUI()
{
    // The vibrato's own editor replaces this plain panel.
    auto* c = new juce::Component();
    c->setSize (400, 200);
    return c;
}

void VibratoProcessor::holdLfoLevel()
{
    auto* amp = lfo.getAmpParam();
    amp->getValueObject()->setRange (0.0f, 1.0f);
    amp->setRange (0.0f, 1.0f);
    amp->setUnits ("");
    amp->setRealValue (1.0f);
    lfo.refreshUnits();
}

void VibratoProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void VibratoProcessor::prepare (double newSampleRate, int newBlockSize)
{
    setPlayConfigDetails (2, 2, newSampleRate, newBlockSize);
    capacity = juce::jmax (1, newBlockSize);
    if (wetBuffer.getNumSamples() != capacity)
        wetBuffer.setSize (2, capacity);
    wetBuffer.clear();
    if (lfoBlock.getNumSamples() != capacity)
        lfoBlock.setSize (2, capacity);
    lfoBlock.clear();
    line.prepare (newSampleRate, (int) (2.0 * newSampleRate), capacity);
    lfo.autoLoadDefault = false;
    lfo.prepareToPlay (newSampleRate, capacity);
}

void VibratoProcessor::loadExtraState (juce::ValueTree tree)
{
    lfo.loadExtraState (tree);
    holdLfoLevel();
}

void VibratoProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (enabledParam->getRealValue() == 0.0f)
        return;

    processInParts (buffer, capacity, [&] (juce::AudioBuffer<float>& part) { processChunk (part, midi); });
}

void VibratoProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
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

    if (lfo.getPlayHead() == nullptr)
        lfo.setPlayHead (getPlayHead());
    lfoBlock.setSize (2, n, false, false, true);
    lfo.processBlock (lfoBlock, midi);

    line.read (0, lfoBlock.getReadPointer (0), target, 0.0f, wetBuffer, 0, 2, n);
    line.advance (n);

    for (int ch = 0; ch < numChannels; ++ch)
        buffer.copyFrom (ch, 0, wetBuffer, ch, 0, n);
}
