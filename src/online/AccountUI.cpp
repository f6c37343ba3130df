#include "AccountUI.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/StyleSheet.h"

AccountUI::AccountUI (InternalPlugin* p) : processor (p)
{
    setSize (420, 500);
}

void AccountUI::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText ("Account of " + (processor != nullptr ? processor->getName() : juce::String()), getLocalBounds().reduced (10),
                juce::Justification::centredTop, true);
}
