#pragma once

#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/OB_Slider.h"
#include <memory>
#include <vector>

class InternalPlugin;
class WaveGeneratorGraph;

/** What every built-in effect's editor shares: the processor it edits (not owned; it
    outlives the editor) and the knob list, one OB_Slider per processor parameter in the
    processor's order, so that knob i is bound to parameter i.

    Layout: a subclass's resized brackets its placements with beginKnobLayout / placeKnob /
    endKnobLayout; a knob not placed in a pass gets zero size and is hidden, so it takes no
    mouse input while its parameter keeps working. A missing index (a processor with fewer
    parameters) is skipped everywhere. Message thread only. */
class EffectEditor : public ColorShiftingComponent
{
public:
    explicit EffectEditor (InternalPlugin& processor);
    ~EffectEditor() override;

    /** Knob i, or null when there is none. */
    OB_Slider* getKnob (int index) const noexcept { return knobs[index]; }
    int getNumKnobs() const noexcept { return knobs.size(); }
    /** Shortens knob i's caption (OB_Slider::setDisplayName); nothing for a missing index. */
    void setKnobCaption (int index, const juce::String& caption);

    InternalPlugin& getProcessor() const noexcept { return processor; }

    /** A graph of the LFO driving the parameter: InternalPlugin::assignModulator (1, p)
        returns the LFO the processor gave the parameter, or assigns one when the user removed
        it. Null when the parameter takes no modulation. The caller binds its axes. */
    static std::unique_ptr<WaveGeneratorGraph> createLfoGraph (InternalPlugin& processor, MidiParam* parameter);

protected:
    /** Creates knobs for the parameters first .. first + count - 1 (count -1: to the last),
        style as given, added visible; an index already holding a knob is left alone. */
    void createKnobs (int style = 7, int first = 0, int count = -1);

    /** Starts a layout pass: every knob counts as unplaced until placeKnob reaches it. */
    void beginKnobLayout();
    /** Gives knob i its bounds and shows it; nothing for a missing index. Truncating to whole
        pixels is the caller's. */
    void placeKnob (int index, juce::Rectangle<int> bounds);
    /** Ends the pass: knobs left unplaced get zero size and are hidden. */
    void endKnobLayout();

    InternalPlugin& processor;
    juce::OwnedArray<OB_Slider> knobs;

private:
    std::vector<bool> placed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectEditor)
};
