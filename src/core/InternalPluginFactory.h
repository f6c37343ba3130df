#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

class InternalPlugin;

/** A new built-in effect of that type id, its parameters registered; nullptr for an id
    the factory does not make. */
InternalPlugin* createInternalPlugin (int typeId);

/** Every type id createInternalPlugin makes an effect for, in no particular order. */
std::vector<int> getInternalPluginTypeIds();

/** Adds the 20 built-in effects, in menu order, to a known-plug-in list. */
void addInternalPluginTypes (juce::KnownPluginList& list);

/** The built-in effect list: display name and type id, in menu order. */
struct BuiltInEffectEntry
{
    const char* name;
    int typeId;
};
extern const std::array<BuiltInEffectEntry, 20> builtInEffects;
