#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

/** Turns a JSON text into a value tree of the caller's type.

    Layout: an object's members are visited last to first; an object or array member
    becomes a child typed after the member's name, anything else a property of that name
    (numbers stay numbers, null stays void). An array's elements become children typed
    "object" or "array", and its scalars text properties "0", "1", ... in array order.
    A top-level array fills the target itself the same way.

    The text is read straight into the tree, accepting exactly what juce::JSON::parse accepts
    and giving the values it gives (a repeated member keeps its first place and its last
    value); no intermediate var tree is built.

    Meant to be made on the stack for one conversion; the thread is only there for callers
    that want the conversion under an outside lock. */
class JsonToJuceReader : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    JsonToJuceReader();
    ~JsonToJuceReader() override;

    /** Deepest object/array nesting accepted; deeper texts are refused, so a hostile peer
        cannot exhaust the stack. */
    static constexpr int maxDepth = 256;

    /** Parses json and adds its content to target (no undo manager; the tree's listeners
        hear of the changes). Returns false, leaving the tree untouched, when the text is
        not JSON, is not an object or array, or nests deeper than maxDepth. An empty or
        blank text adds nothing and returns true. Calling thread. */
    bool parse (const juce::String& json, juce::ValueTree& target);

    /** A lock that run() holds while it converts; nullptr for none. */
    void setOutsideLock (juce::CriticalSection* lock) noexcept { outsideLock = lock; }

    /** Converts the last parsed text into the last target again, under the outside lock. */
    void run() override;

private:
    juce::ValueTree target;
    juce::String lastText;
    juce::CriticalSection* outsideLock = nullptr;

    JUCE_DECLARE_NON_COPYABLE (JsonToJuceReader)
};
