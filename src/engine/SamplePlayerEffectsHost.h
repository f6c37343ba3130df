#pragma once

#include "engine/EffectsHost.h"

class SamplePlayer;

/** A pad's own effects chain. Its parameter list mirrors every pad parameter (linked
    copies in the pad's order), so the chain's MIDI-map step serves the pad's mappings too,
    and the mixer ids resolve to the pad's output strip. */
class SamplePlayerEffectsHost : public EffectsHost
{
public:
    explicit SamplePlayerEffectsHost (SamplePlayer& pad);
    ~SamplePlayerEffectsHost() override;

    juce::StringArray getModuleNames() override;
    /** The module views belong to the pad views; until they exist there are none. */
    juce::Component* createModule (int) override { return nullptr; }
    void grabOwnerFocus() override;

    /** Ids below 1100 and 1100..1199 (but 1102, "Pan") give "Volume"; 1200..1999 none;
        2000..2999 the slots' effects; 3000 and up none. */
    MidiParam* getParam (int id) override;
    juce::String getParamName (int id) override;

    SamplePlayer& getPad() noexcept { return pad; }
    /** The linked copy of pad parameter index, or null. */
    MidiParam* getLinkedParam (int index) const { return juce::isPositiveAndBelow (index, params.size()) ? params.getUnchecked (index) : nullptr; }

private:
    SamplePlayer& pad;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerEffectsHost)
};
