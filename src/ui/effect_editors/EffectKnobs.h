#pragma once

#include "ui/widgets/OB_Slider.h"

class InternalPlugin;

/** An editor's knob list: knob i on the processor's parameter i, each a visible child of the
    editor. Knobs a layout never places keep zero size and stay unseen, while their
    parameters keep working. Message thread. */
class EffectKnobs
{
public:
    /** Knobs for parameters 0 .. count - 1 (all of them for -1), added to owner. */
    EffectKnobs (juce::Component& owner, InternalPlugin& processor, int count = -1);

    /** Knob i, or null when the processor has no parameter i. */
    OB_Slider* operator[] (int i) const noexcept { return knobs[i]; }
    int size() const noexcept { return knobs.size(); }

    /** Sets knob i's bounds; nothing for a missing knob. */
    void place (int i, juce::Rectangle<int> bounds) const;
    /** The bounds of knob i (empty for a missing knob). */
    juce::Rectangle<int> boundsOf (int i) const;

    /** OB_Slider::refreshNameLabel on every knob. */
    void refreshNameLabels() const;

    juce::OwnedArray<OB_Slider>& getList() noexcept { return knobs; }

private:
    juce::OwnedArray<OB_Slider> knobs;
};
