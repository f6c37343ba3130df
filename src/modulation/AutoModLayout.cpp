/*
 * Draws one centred line naming a processor's parameter and its modulator slot; refreshUI counts
 * and requests a repaint, and paint looks the parameter up anew, leaving its name empty when
 * processor or parameter is null.
 */
#include "AutoModLayout.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/StyleSheet.h"

AutoModLayout::AutoModLayout (InternalPlugin* p, int index) : parameterIndex (index), processor (p)
{
    setSize (600, 400);
}

void AutoModLayout::refreshUI()
{
    ++refreshCount;
    repaint();
}

void AutoModLayout::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::textColourId));
    auto* param = processor != nullptr ? processor->getParam (parameterIndex) : nullptr;
    // The slot index starts at 0, so slot 0 is shown as modulator 1.
    g.drawText ((param != nullptr ? param->getName (40) : juce::String()) + "  modulator " + juce::String (selectedModulator + 1),
                getLocalBounds().reduced (10), juce::Justification::centredTop, true);
}
