#include "TavrinProcessor.h"
#include "Constants.h"
#include "ui/pads/Tavrin_Editor.h"

TavrinProcessor::TavrinProcessor() : InternalPlugin (stereoBuses())
{
    typeId = 30;
    armToRecord = true;

    addCommand ("Rec New Loop", 0xFFFF0000, 2);
    addCommand ("Stack New Loop", 0xFFFF0000, 2);
    addCommand ("Add New Loop", 0xFF808080, 2);
    addCommand ("Rec Current Loop", 0xFFFF0000, 1);
    addCommand ("Play Current Loop", 0xFF008000, 2);
    addCommand ("Stop Current Loop", 0xFF0000FF, 2);
    addCommand ("Stack Current Loop", 0xFFFF0000, 1);
    addCommand ("Clear Current Loop", 0xFF808080, 2);

    auto* masterSync = addCommand ("Master Sync", 0xFFFFD700, 1);
    masterSync->setLabel ("Sync to DAW");
    masterSync->getValueObject()->setDefault (1.0f, true);
    masterSync->applyValue (1.0f, false);

    juce::NormalisableRange<float> decayRange (-120.0f, 0.0f);
    decayRange.skew = skewForCentre (-12.0f, -120.0f, 0.0f);
    auto* stackDecay = addParam (new MidiParam ("Stack Decay", decayRange));
    stackDecay->getValueObject()->units = "dB";
    stackDecay->getValueObject()->setDefault (0.95f, true);
    stackDecay->setRealValue (-6.0f);

    auto* next = addCommand ("Next Loop", 0xFFD3D3D3, 2);
    auto* previous = addCommand ("Previous Loop", 0xFFD3D3D3, 2);
    next->isMeta = previous->isMeta = false;

    registerParameters();
}

TavrinProcessor::~TavrinProcessor() = default;

MidiParam* TavrinProcessor::addCommand (const juce::String& name, juce::uint32 colour, int buttonMode)
{
    auto* p = addParam (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->buttonMode = buttonMode;
    p->isMeta = true;
    p->getValueObject()->integerValues = true;
    p->getValueObject()->colour = colour;
    return p;
}

void TavrinProcessor::prepare (double, int) {}

void TavrinProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
        inputLevel[ch].store (buffer.getRMSLevel (ch, 0, buffer.getNumSamples()));
    // The pad grid joins here; until then the input passes through as the thru signal.
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
        outputLevel[ch].store (buffer.getRMSLevel (ch, 0, buffer.getNumSamples()));
}

juce::Component* TavrinProcessor::createUI()
{
    return new Tavrin_Editor (*this);
}
