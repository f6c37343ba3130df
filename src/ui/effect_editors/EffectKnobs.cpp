/*
 * Creates one slider per parameter in index order; the list owns the sliders, while the owner
 * component shows them and positions them through place.
 */
#include "EffectKnobs.h"
#include "core/InternalPlugin.h"

EffectKnobs::EffectKnobs (juce::Component& owner, InternalPlugin& processor, int count)
{
    const int n = count < 0 ? processor.getNumParams() : juce::jmin (count, processor.getNumParams());
    for (int i = 0; i < n; ++i)
        owner.addAndMakeVisible (knobs.add (new OB_Slider (processor.getParam (i))));
}

void EffectKnobs::place (int i, juce::Rectangle<int> bounds) const
{
    // OwnedArray returns null for an index out of range, negative ones included.
    if (auto* k = knobs[i])
        k->setBounds (bounds);
}

juce::Rectangle<int> EffectKnobs::boundsOf (int i) const
{
    auto* k = knobs[i];
    return k != nullptr ? k->getBounds() : juce::Rectangle<int>();
}

void EffectKnobs::refreshNameLabels() const
{
    for (auto* k : knobs)
        k->refreshNameLabel();
}
