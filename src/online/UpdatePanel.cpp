#include "UpdatePanel.h"
#include "ui/widgets/StyleSheet.h"

UpdatePanel::UpdatePanel (juce::ValueTree installedVersions) : versions (installedVersions)
{
    setSize (420, 400);
}

void UpdatePanel::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText ("Installed: " + juce::String (versions.getNumChildren()), getLocalBounds().reduced (10),
                juce::Justification::centredTop, true);
}
