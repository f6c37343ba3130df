#include "PresetBrowserLayout.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/StyleSheet.h"

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* p) : processor (p)
{
    setSize (700, 500);
}

void PresetBrowserLayout::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText ("Presets of " + (processor != nullptr ? processor->getName() : juce::String()), getLocalBounds().reduced (10),
                juce::Justification::centredTop, true);
}
