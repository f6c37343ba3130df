#include "engine/SamplePlayerEffectsHost.h"
#include "engine/SamplePlayer.h"

SamplePlayerEffectsHost::SamplePlayerEffectsHost (SamplePlayer& owner)
    : pad (owner)
{
    for (auto* source : pad.getParams())
        addParam (new MidiParam (source->getParamName(), source));
}

SamplePlayerEffectsHost::~SamplePlayerEffectsHost() = default;

juce::StringArray SamplePlayerEffectsHost::getModuleNames()
{
    return { "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Effects Rack", "Automation", "ADSR" };
}

void SamplePlayerEffectsHost::grabOwnerFocus()
{
    pad.grabFocus();
}

MidiParam* SamplePlayerEffectsHost::getParam (int id)
{
    auto& strip = pad.getOutputNode();
    if (id < 1100)
        return &strip.getVolume();
    if (id < 1200)
        return id == 1102 ? &strip.getPan() : &strip.getVolume();
    if (id < 2000)
        return nullptr;
    if (id < 3000)
        return EffectsHost::getParam (id);
    return nullptr;
}

juce::String SamplePlayerEffectsHost::getParamName (int id)
{
    if (id >= 1000 && id < 2000)
        return id == 1101 ? "Volume" : (id == 1102 ? "Pan" : "none");
    return EffectsHost::getParamName (id);
}
