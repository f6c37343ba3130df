#include "engine/SamplePlayerMidiAdaptor.h"
#include "engine/SamplePlayer.h"

SamplePlayerMidiAdaptor::SamplePlayerMidiAdaptor (SamplePlayer& owner)
    : pad (owner)
{
    for (auto* p : pad.getParams())
        p->addListener (this);
}

SamplePlayerMidiAdaptor::~SamplePlayerMidiAdaptor()
{
    for (auto* p : pad.getParams())
        p->removeListener (this);
}

void SamplePlayerMidiAdaptor::parameterValueChanged (int parameterIndex, float value)
{
    // The host index of a pad parameter is its index in the pad's list, with the base's
    // own parameters first; the list index is what the reactions address.
    const auto& list = pad.getParams();
    int index = parameterIndex;
    if (! juce::isPositiveAndBelow (index, list.size()) || list.getUnchecked (index)->getParameterIndex() != parameterIndex)
    {
        index = -1;
        for (int i = 0; i < list.size(); ++i)
            if (list.getUnchecked (i)->getParameterIndex() == parameterIndex)
            {
                index = i;
                break;
            }
    }
    if (index >= 0)
        pad.handleParameterChange (index, value);
}
