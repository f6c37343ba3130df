#pragma once

#include "engine/EffectsHost.h"
#include <memory>
#include <vector>

class SamplePlayer;

/** A pad's own effects chain. Its parameter list mirrors every pad parameter (linked
    copies in the pad's order), so the chain's MIDI-map step serves the pad's mappings too;
    it offers the pad's eight module views and resolves the mixer ids to the pad's output
    strip. */
class SamplePlayerEffectsHost : public EffectsHost
{
public:
    explicit SamplePlayerEffectsHost (SamplePlayer& pad);
    ~SamplePlayerEffectsHost() override;

    /** "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Effects Rack",
        "Automation", "ADSR": module indices 0 to 7. */
    juce::StringArray getModuleNames() override;
    /** A new view of module index, owned by the caller; null outside 0..7. Message thread. */
    juce::Component* createModule (int index) override;
    void grabOwnerFocus() override;

    /** The details row's list, owned by the caller: the framed "Mixing" and transport
        views, the chain's "Controls" panel, then one effect row per slot. Message thread. */
    std::vector<std::unique_ptr<juce::Component>> buildControlComponents() override;
    /** By position in that list: the "Mixing" and transport modules, a "Controls" panel, then
        the row of the slot at position - 3. */
    std::unique_ptr<juce::Component> createDetachedControl (int position) override;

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
