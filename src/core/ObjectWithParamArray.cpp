#include "ObjectWithParamArray.h"

ObjectWithParamArray::~ObjectWithParamArray()
{
    // Parameters handed to the host belong to the JUCE processor, which deletes them itself.
    for (int i = params.size(); --i >= 0;)
        if (! params.getUnchecked (i)->isOwnedByHost())
            delete params.getUnchecked (i);
    params.clear();
    groups.clear();
}

juce::String ObjectWithParamArray::findGroupName (int index) const
{
    juce::String name;
    for (auto& g : groups)
        if (g.first <= index && index <= g.last)
            name = g.name;
    return name;
}

MidiParam* ObjectWithParamArray::getOrCreateParam (int index)
{
    while (index >= params.size())
        params.add (new MidiParam ("Parameter" + juce::String (params.size()), juce::NormalisableRange<float> (0.0f, 1.0f)));
    return getParam (index);
}
