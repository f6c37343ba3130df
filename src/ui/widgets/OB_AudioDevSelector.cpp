/*
 * Passes the selector's explicit colours down to the controls nested in it, and lays the selector
 * out on its settings page.
 */
#include "OB_AudioDevSelector.h"

using namespace juce;

OB_AudioDevSelector::OB_AudioDevSelector (AudioDeviceManager& manager)
    : AudioDeviceSelectorComponent (manager, 0, 16, 0, 16, true, true, true, false)
{
}

void OB_AudioDevSelector::colourChanged()
{
    // Two levels deep: the selector's panels and their own controls.
    for (auto* child : getChildren())
    {
        copyAllExplicitColoursTo (*child);
        // Set after the copy, which would otherwise overwrite the green with an explicit thumb
        // colour of the selector.
        child->setColour (Slider::thumbColourId, Colour (0xff008000));
        for (auto* grandChild : child->getChildren())
        {
            copyAllExplicitColoursTo (*grandChild);
            grandChild->setColour (Slider::thumbColourId, Colour (0xff008000));
        }
    }
}

AudioSettingsLayout::AudioSettingsLayout (AudioDeviceManager& manager)
    : deviceManager (manager), selector (manager)
{
}

void AudioSettingsLayout::resized()
{
    selector.setColour (Label::backgroundColourId, Colour (0x00000000));
    // Makes JUCE call colourChanged() even when setColour() altered nothing, so controls created
    // since the last pass get their colours too.
    selector.sendLookAndFeelChange();
    selector.setBounds (10, 10, getWidth() - 20, getHeight() - 20);
}
