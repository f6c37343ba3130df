#pragma once

#include "core/PacedPoll.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <atomic>
#include <functional>
#include "core/ThreadUtils.h"

class MidiLearnDispatcher;

/** A float the audio thread may write while another thread copies the entry holding it. */
struct RelaxedFloat
{
    RelaxedFloat (float v = 0.0f) noexcept : value (v) {}
    RelaxedFloat (const RelaxedFloat& other) noexcept : value (other.load()) {}
    RelaxedFloat& operator= (const RelaxedFloat& other) noexcept { return *this = other.load(); }
    RelaxedFloat& operator= (float v) noexcept
    {
        value.store (v, std::memory_order_relaxed);
        return *this;
    }
    operator float() const noexcept { return load(); }
    float load() const noexcept { return value.load (std::memory_order_relaxed); }

private:
    std::atomic<float> value;
};

/** One MIDI mapping of a parameter. */
struct MidiMapEntry
{
    /** Input device the message came from; empty matches any device. */
    juce::String device;
    /** The learned message (note or controller). */
    juce::MidiMessage message;
    int deviceMode = 0;
    /** The learned message's value: the raw controller value 0..127, a note's velocity / 127. */
    float value = 0.0f;
    /** Value of the last incoming message that matched this mapping; -1 before any. */
    RelaxedFloat lastValue { -1.0f };
    /** The mapping places the value inside one 1/127 step instead of setting it. */
    bool fine = false;
};

/** The MIDI-learn side of a parameter: its identifier (the key of its state children),
    its short label, the inverted flag, the learning switch and the list of MIDI mappings.

    The map is stored in a state tree under a child named after the identifier, which holds
    "inverted" and a "midiMap" child with one "mapEntry" per mapping, newest first.

    Threads: processMidi runs on the audio thread; everything else on the message thread
    (loadMappings also on a load thread). The list is guarded by a spin lock that writers
    hold only to swap in a list they built beforehand, so the audio thread never waits
    behind an allocation and never walks a list that is being freed; writers build their
    lists one at a time under settingsTreeLock, and the list is only written through them
    (readers get a copy), so the count hasMappings reads stays true. A learning completed
    on the audio thread is handed to the message thread, which adds the mapping, edits the
    tree, shows the notice and sends the change message. */
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    MidiLearner();
    ~MidiLearner() override;

    /** Applies a value 0..1 from a mapped message; time is the sample position in the block.
        Audio thread. Does nothing here. */
    virtual void setValueFromMidi (float /*value*/, double /*time*/) {}
    /** The value as a MIDI value 0..127. */
    virtual int getMidiValue() { return 0; }

    /** Stores the label; while the identifier is still "none", a non-empty label also
        becomes the identifier (reduced to A-Z, a-z, 0-9 and "_"). */
    void setLabel (const juce::String& newLabel);
    const juce::String& getLabelText() const noexcept { return label; }

    /** While set, the parameter applies 1 - v for every value v it is given. */
    void setInverted (bool shouldInvert) noexcept { inverted.store (shouldInvert); }
    bool isInverted() const noexcept { return inverted.load (std::memory_order_relaxed); }

    bool isLearning() const noexcept { return learning.load(); }
    /** Any thread: the list's length is kept apart for the threads that do not take its lock. */
    bool hasMappings() const noexcept { return mappingCount.load (std::memory_order_acquire) > 0; }
    /** True when some mapping's last value is exactly 1 (a momentary button held at full).
        Inside processMidi, which holds the list lock. */
    bool hasMappingAtFull() const noexcept;

    /** Audio thread: completes an armed learning with the first note or controller, and
        drives the parameter from the buffer's messages that match its mappings. current is
        the parameter's normalised value, or -1 when the caller has none. Returns true when
        a value was applied. */
    bool processMidi (const juce::MidiBuffer& midi, const juce::String& device, float current);

    /** True while some learner holds a captured learning that the dispatcher could not
        take; only then does processMidi do anything with an empty buffer, so callers may
        skip their learners for a block without MIDI otherwise. Any thread. */
    static bool anyLearningAwaitsRetry() noexcept { return learningsAwaitingRetry().load (std::memory_order_acquire) > 0; }

    /** Arms learning, shows " Waiting for Midi " and sends a change message. Message thread. */
    void startLearning();
    /** Removes every mapping (also from the tree) and disarms learning. Message thread. */
    void clearMappings();
    /** Appends a copy, records it first in the tree's "midiMap" and sends a change message.
        Message thread. */
    void addMapping (const MidiMapEntry& entry);
    /** Sets the fine flag of every mapping of that controller or note number, any channel. */
    void setMappingFine (const juce::MidiMessage& message, bool fine);

    /** Adopts the tree as the learner's state and adds the mappings stored under its child
        named after the identifier; a stored duplicate is skipped. Message or load thread. */
    void loadMappings (juce::ValueTree tree);

    /** The "Midi Learn" menu: 221 add, 222 clear, then one item per mapping, newest first,
        with the id firstMappingMenuId + the mapping's index. */
    juce::PopupMenu getMidiMenu() const;
    /** For buttons: re-arms while armed, else shows the menu when the press is a right
        click (told by the press's own event: the live button state of a quick tap may
        already read released). Returns true when the click was consumed. */
    bool showMidiMenu (juce::Component* target, bool rightClick);

    /** Ids of the mapping lines start here, clear of the parameter menu's own items. */
    static constexpr int firstMappingMenuId = 1000;
    static constexpr int learnMenuId = 221;
    static constexpr int clearMenuId = 222;

    /** A mapping built from an incoming message (controller: the raw value). */
    static MidiMapEntry entryFromMessage (const juce::MidiMessage& m, const juce::String& device);
    /** "NoteOn", "Control", "Program", "PitchWheel" or empty. */
    static juce::String getTypeName (const juce::MidiMessage& m);

    /** Controller value / 127; note-on velocity / 127; program number; pitch-bend position
        / 16129; 0 for anything else, note-offs included. */
    static float messageToValue (const juce::MidiMessage& m) noexcept;
    /** Same length and either note messages of the same channel and note, or the same first
        two bytes. */
    static bool messagesMatch (const juce::MidiMessage& a, const juce::MidiMessage& b) noexcept;

    /** Where the learn notices go (message thread). Defaults to the program's notice window;
        tests replace it. */
    static std::function<void (const juce::String&)>& noticeSink();
    /** Guards the settings trees that learners and processors edit from several threads. */
    static juce::CriticalSection& settingsTreeLock();

    /** The state tree the map is written into (shared with its owner once loaded). */
    juce::ValueTree getLearnState() const { return learnState; }

    juce::String identifier { "none" };
    juce::String label;
    /** A copy of the mappings, oldest first, taken under settingsTreeLock, which every
        writer holds: a view never walks a list a load thread is swapping. Not on the audio
        thread. */
    juce::Array<MidiMapEntry> getMappings() const;

protected:
    /** The first matching mapping (ordinary ones only unless fine) gets the message's value
        as its last value; true when one matched. Call with the list lock held. */
    bool findMapping (const juce::MidiMessage& m, const juce::String& device, bool fine) noexcept;

    juce::ValueTree learnState { "settings" };
    std::atomic<bool> inverted { false };
    float lastValue = -1.0f;

private:
    friend class MidiLearnDispatcher;

    /** Message thread: turns a learning captured on the audio thread into a mapping. */
    void completeCapturedLearning();
    /** Swaps in a new list under the list lock; the old one is freed after it. */
    void replaceMappings (juce::Array<MidiMapEntry>& newList);
    bool isValidIdentifier() const;
    /** Hands a captured learning to the dispatcher and notes whether it must try again. */
    void postCaptured() noexcept;
    static std::atomic<int>& learningsAwaitingRetry() noexcept;

    std::atomic<bool> learning { false };
    /** 1 while a captured learning waits for the message thread. */
    std::atomic<bool> captured { false };
    std::atomic<bool> queued { false };
    /** Set while a captured learning waits for a retry; counted in learningsAwaitingRetry. */
    CountedFlag awaitingRetry { learningsAwaitingRetry() };
    juce::uint8 capturedBytes[3] {};
    std::atomic<int> capturedSize { 0 };
    juce::String capturedDevice;
    juce::StringArray devices;

    juce::Array<MidiMapEntry> mappingList;
    mutable juce::SpinLock listLock;
    std::atomic<int> mappingCount { 0 };
    juce::SharedResourcePointer<MidiLearnDispatcher> dispatcher;

    JUCE_DECLARE_NON_COPYABLE (MidiLearner)
};

/** Carries learnings completed on the audio thread to the message thread: a fixed table of
    learner pointers filled without locks or allocation and drained by a paced poll (every
    10 ms while learnings come; after a quiet spell its watcher looks every 50 ms). */
class MidiLearnDispatcher
{
public:
    MidiLearnDispatcher();
    ~MidiLearnDispatcher();

    /** Queues a learner; false when the table is full (the learner retries next block).
        Any thread, lock-free. */
    bool post (MidiLearner& learner) noexcept;
    /** Takes a learner that is being destroyed out of the table. Not the audio thread. */
    void forget (MidiLearner& learner);
    /** Completes every queued learning now. Message thread. */
    void dispatchNow();

    static constexpr int tableSize = 256;

private:
    /** dispatchNow when anything was posted; answers whether anything was. */
    bool dispatchPosted();

    std::array<std::atomic<MidiLearner*>, tableSize> table {};
    /** Set by post, cleared by the drain: an empty table is not walked. */
    std::atomic<bool> anyPosted { false };
    juce::CriticalSection drainLock;
    PacedPoll poll { [this] { return dispatchPosted(); }, [this] { return anyPosted.load(); } };
};
