#include "PresetSavePanel.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/StyleSheet.h"

PresetSavePanel::PresetSavePanel (InternalPlugin* p) : processor (p)
{
    setSize (400, 300);
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText ("Save a preset of " + (processor != nullptr ? processor->getName() : juce::String()), getLocalBounds().reduced (10),
                juce::Justification::centredTop, true);
}
