/*
 * Paints a rounded bar with the processor's modulator count, read anew at each paint; one
 * modulator gets the singular, and a null processor reads as "0 modulators".
 */
#include "ModToolbar.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/StyleSheet.h"

ModToolbar::ModToolbar (InternalPlugin* p) : processor (p) { setName ("ModToolbar"); }

void ModToolbar::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::surfaceColourId));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (findColour (StyleSheet::textColourId));
    const int n = processor != nullptr ? processor->getNumModulators() : 0;
    g.drawText (juce::String (n) + (n == 1 ? " modulator" : " modulators"), getLocalBounds().reduced (8, 0),
                juce::Justification::centredLeft, true);
}
