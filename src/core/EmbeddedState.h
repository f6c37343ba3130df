#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <initializer_list>
#include <utility>

class InternalPlugin;

/** The child of that name where an effect keeps an inner section's state; the tree itself
    when there is none (states written before the sections had children of their own). */
juce::ValueTree childOrTree (const juce::ValueTree& tree, const juce::Identifier& name);

/** Inner processors an effect embeds whole in its extra state, each under a child name. */
using EmbeddedProcessors = std::initializer_list<std::pair<const char*, InternalPlugin*>>;

/** Writes each processor's embedded state into the child of its name (created when missing).
    Message thread. */
void saveEmbeddedStates (juce::ValueTree tree, EmbeddedProcessors processors);

/** Reads each processor's embedded state from the child of its name, else from the tree
    itself. Message thread. */
void loadEmbeddedStates (const juce::ValueTree& tree, EmbeddedProcessors processors);
