/*
 * Binds incoming MIDI notes and controllers to a value and lets the user teach those bindings.
 * While learning, processMidi copies the first suitable message into fixed storage and posts the
 * learner to a dispatcher; dispatchNow later completes it, building the mapping and saving it in
 * the settings tree. Otherwise processMidi looks each message up in the mapping list and sets the
 * value. Edits work on a copy of the list under the settings lock and swap it in under a spin
 * lock, always in that order, so the MIDI side waits for no more than the swap.
 */
#include "MidiLearner.h"
#include <thread>
#include <utility>
#include "core/Constants.h"
#include "ui/widgets/DisplayWindow.h"

namespace
{
    // With true, both tests also accept a note-on of velocity 0, so every note message counts
    // whichever way a device signals release.
    bool isNoteMessage (const juce::MidiMessage& m) noexcept { return m.isNoteOn (true) || m.isNoteOff (true); }

    juce::MidiMessage rebuildMessage (const juce::ValueTree& entry, float value)
    {
        const auto type = entry.getProperty ("type").toString();
        // The saved channel may be 0, meaning none, which the MIDI factory functions do not
        // accept; it becomes channel 1.
        const int channel = juce::jlimit (1, 16, (int) entry.getProperty ("channel", 0));
        const int number = (int) entry.getProperty ("number", 0) & 0x7f;

        // The velocity is restored from the 0..1 value: 0.25 gives 32. Controllers take their
        // value from a property of their own instead.
        if (type == "NoteOn")
            return juce::MidiMessage::noteOn (channel, number, (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (value * 127.0f)));
        if (type == "Control")
            return juce::MidiMessage::controllerEvent (channel, number, (int) entry.getProperty ("controllerValue", 0) & 0x7f);
        if (type == "Program")
            return juce::MidiMessage::programChange (channel, number);
        return {};   // pitch wheel and unknown types: a message nothing matches
    }

    juce::ValueTree makeEntryTree (const MidiMapEntry& e)
    {
        juce::ValueTree t ("mapEntry");
        const auto& m = e.message;
        t.setProperty ("device", e.device, nullptr);
        t.setProperty ("type", MidiLearner::getTypeName (m), nullptr);
        t.setProperty ("channel", m.getRawDataSize() > 0 && m.getRawData()[0] < 0xf0 ? m.getChannel() : 0, nullptr);
        // The second byte is the note, controller or program number, so one property serves these
        // types and rebuildMessage can read it back.
        t.setProperty ("number", m.getRawDataSize() > 1 ? (int) m.getRawData()[1] : 0, nullptr);
        t.setProperty ("midiValueNormalized", (double) e.value, nullptr);
        t.setProperty ("deviceMode", e.deviceMode, nullptr);
        t.setProperty ("fine", e.fine, nullptr);
        if (m.isController())
        {
            t.setProperty ("controllerNumber", m.getControllerNumber(), nullptr);
            t.setProperty ("controllerValue", m.getControllerValue(), nullptr);
        }
        return t;
    }

    // Looser than messagesMatch: the channel is ignored, so controller 7 on channel 1 and on
    // channel 2 count as the same control.
    bool sameControl (const juce::MidiMessage& a, const juce::MidiMessage& b)
    {
        if (a.isController() && b.isController())
            return a.getControllerNumber() == b.getControllerNumber();
        if (isNoteMessage (a) && isNoteMessage (b))
            return a.getNoteNumber() == b.getNoteNumber();
        return false;
    }
}

// ---- dispatcher ------------------------------------------------------------------------

MidiLearnDispatcher::MidiLearnDispatcher() { poll.start(); }

MidiLearnDispatcher::~MidiLearnDispatcher() { poll.stop(); }

bool MidiLearnDispatcher::post (MidiLearner& learner) noexcept
{
    // The flag keeps a learner in at most one slot; a second post while it waits is already
    // served.
    if (learner.queued.exchange (true))
        return true;
    for (auto& slot : table)
    {
        // Reset for each slot, because a failed exchange overwrites it with the slot's occupant.
        MidiLearner* expected = nullptr;
        if (slot.compare_exchange_strong (expected, &learner))
        {
            // Set after the slot is filled. The other way round, a walk could clear the flag, pass
            // the still empty slot and leave the learner waiting with no flag set.
            anyPosted.store (true);
            return true;
        }
    }
    // The table is full: the flag is taken back so that a later post can try again.
    learner.queued = false;
    return false;
}

namespace
{
    /** The learner whose learning the message thread is completing outside the drain lock;
        guarded by that lock (the dispatcher is one per process). */
    MidiLearner* midiLearnerBeingCompleted = nullptr;
}

// Called from the learner's destructor. It first empties any slot holding the learner, then waits
// if another thread is just completing it. The message thread does not wait, since it may itself
// be inside that completion and would block forever.
void MidiLearnDispatcher::forget (MidiLearner& learner)
{
    const juce::ScopedLock sl (drainLock);
    for (auto& slot : table)
    {
        auto* expected = &learner;
        slot.compare_exchange_strong (expected, nullptr);
    }
    // From another thread, a learning of this learner being completed ends before it goes.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        while (midiLearnerBeingCompleted == &learner)
        {
            // The lock is released while yielding because dispatchNow needs it to clear the
            // pointer this loop watches.
            const juce::ScopedUnlock unlocked (drainLock);
            std::this_thread::yield();
        }
    }
}

bool MidiLearnDispatcher::dispatchPosted()
{
    // Saves taking the lock when nothing was posted. A true result means a walk was made, not that
    // a mapping came of it.
    if (! anyPosted.load())
        return false;
    dispatchNow();
    return true;
}

void MidiLearnDispatcher::dispatchNow()
{
    const juce::ScopedLock sl (drainLock);
    // Cleared before the walk: a learner posted during it sets the flag again.
    anyPosted.store (false);
    for (auto& slot : table)
    {
        if (slot.load (std::memory_order_acquire) == nullptr)
            continue;
        if (auto* learner = slot.exchange (nullptr))
        {
            // Reset before completion, so a capture that follows during it can be posted again.
            learner->queued = false;
            // Completed outside the lock: it takes the settings and list locks, which a thread
            // destroying learners (whose destructors take this lock) may hold.
            auto* outer = std::exchange (midiLearnerBeingCompleted, learner);
            {
                const juce::ScopedUnlock unlocked (drainLock);
                learner->completeCapturedLearning();
            }
            midiLearnerBeingCompleted = outer;
        }
    }
}

// ---- learner ---------------------------------------------------------------------------

MidiLearner::MidiLearner() = default;

MidiLearner::~MidiLearner()
{
    // Done while the members still exist, since a completion running on another thread may be
    // using them.
    dispatcher->forget (*this);
}

std::atomic<int>& MidiLearner::learningsAwaitingRetry() noexcept
{
    static std::atomic<int> count { 0 };
    return count;
}

void MidiLearner::postCaptured() noexcept
{
    // A full table is not an error: the capture stays in place, and the next processMidi call
    // posts it again, even with an empty buffer.
    awaitingRetry.set (! dispatcher->post (*this));
}

// Returned by reference so that the sink can be replaced or emptied; callers here test it before
// use.
std::function<void (const juce::String&)>& MidiLearner::noticeSink()
{
    static std::function<void (const juce::String&)> sink = [] (const juce::String& text) { showDisplayMessage (text); };
    return sink;
}

// One lock for every learner, because several may keep their children in the same settings tree.
// It is taken before listLock, and code holding listLock must not ask for it.
juce::CriticalSection& MidiLearner::settingsTreeLock()
{
    static juce::CriticalSection lock;
    return lock;
}

void MidiLearner::setLabel (const juce::String& newLabel)
{
    label = newLabel;
    // The identifier names the saved child, so it is derived from the label just once; later label
    // changes leave it alone and the saved mappings can still be found.
    if (label.isNotEmpty() && identifier == "none")
        identifier = toIdentifierCharacters (label);
}

bool MidiLearner::hasMappingAtFull() const noexcept
{
    for (auto& entry : mappingList)
        if (entry.lastValue == 1.0f)
            return true;
    return false;
}

juce::String MidiLearner::getTypeName (const juce::MidiMessage& m)
{
    if (m.getRawDataSize() == 0)
        return {};
    const auto status = m.getRawData()[0];
    // Note-offs share the name of note-ons, so a mapping learned from a key release is rebuilt as
    // a note-on and still matches that key.
    if (status >= 0x80 && status <= 0x9f)
        return "NoteOn";
    if (status >= 0xb0 && status <= 0xbf)
        return "Control";
    if (status >= 0xc0 && status <= 0xcf)
        return "Program";
    if (status >= 0xe0 && status <= 0xef)
        return "PitchWheel";
    return {};
}

MidiMapEntry MidiLearner::entryFromMessage (const juce::MidiMessage& m, const juce::String& device)
{
    MidiMapEntry e;
    e.device = device;
    e.message = m;
    if (m.isController())
        e.value = (float) m.getControllerValue();
    else if (m.isNoteOn (false))
        e.value = (float) m.getVelocity() / 127.0f;
    else if (m.isProgramChange())
        e.value = (float) m.getProgramChangeNumber();
    else if (m.isPitchWheel())
        e.value = (float) m.getPitchWheelValue() / 16129.0f;
    return e;
}

float MidiLearner::messageToValue (const juce::MidiMessage& m) noexcept
{
    if (m.isController())
        return (float) m.getControllerValue() / 127.0f;
    if (m.isNoteOn (false))
        return (float) m.getVelocity() / 127.0f;
    if (m.isProgramChange())
        return (float) m.getProgramChangeNumber();
    if (m.isPitchWheel())
        return (float) m.getPitchWheelValue() / 16129.0f;
    // Note-offs and note-ons of velocity 0 end here, so releasing a mapped key yields 0.
    return 0.0f;
}

// Compares what identifies a control and ignores its value: controller 7 at 10 matches controller
// 7 at 90 on the same channel. Note-on and note-off of one key match too, so a release finds the
// mapping its press used. Messages under two bytes are refused before the second byte is read.
bool MidiLearner::messagesMatch (const juce::MidiMessage& a, const juce::MidiMessage& b) noexcept
{
    if (a.getRawDataSize() != b.getRawDataSize() || a.getRawDataSize() < 2)
        return false;
    if (isNoteMessage (a) && isNoteMessage (b))
        return a.getChannel() == b.getChannel() && a.getNoteNumber() == b.getNoteNumber();
    return a.getRawData()[0] == b.getRawData()[0] && a.getRawData()[1] == b.getRawData()[1];
}

// The caller holds listLock. The first match wins and remembers its value; an empty device accepts
// entries of any device. With fine set, coarse entries are admitted as well, so processMidi asks
// for coarse ones first.
bool MidiLearner::findMapping (const juce::MidiMessage& m, const juce::String& device, bool fine) noexcept
{
    for (auto& entry : mappingList)
    {
        if (! fine && entry.fine)
            continue;
        if (device.isNotEmpty() && device != entry.device)
            continue;
        if (messagesMatch (entry.message, m))
        {
            entry.lastValue = messageToValue (m);
            return true;
        }
    }
    return false;
}

bool MidiLearner::processMidi (const juce::MidiBuffer& midi, const juce::String& device, float current)
{
    lastValue = current;

    // A learning the dispatcher could not take last time tries again.
    if (captured.load() && ! queued.load())
        postCaptured();
    else if (awaitingRetry.isSet())
        awaitingRetry.set (false); // cleared or completed meanwhile

    if (midi.isEmpty())
        return false;

    // The list is read only under its lock: the message thread swaps in a new one.
    bool applied = false;
    // Held for the whole loop, including the setValueFromMidi calls. The spin lock is not
    // re-entrant, so nothing reached from there may replace the mappings.
    const juce::SpinLock::ScopedLockType sl (listLock);
    if (! learning.load (std::memory_order_relaxed) && mappingList.isEmpty())
        return false;

    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        const auto size = metadata.numBytes;
        if (size < 1)
            continue;
        // The mask drops the channel, leaving note-off, note-on and controller messages; other
        // types neither complete a learning nor drive the value.
        const auto status = data[0] & 0xf0;
        if (! (status == 0x80 || status == 0x90 || status == 0xb0))
            continue;

        // The plain loads come first to spare an exchange per message. A capture not yet consumed
        // blocks a new one, so its bytes are not overwritten, and the exchange lets one message
        // alone end the learning.
        if (learning.load() && ! captured.load() && learning.exchange (false))
        {
            // Kept in fixed storage; the message thread makes the mapping of it.
            const auto n = juce::jmin (3, size);
            for (int i = 0; i < n; ++i)
                capturedBytes[i] = data[i];
            capturedSize = n;
            if (capturedDevice != device)
                capturedDevice = device;
            // Set last: once it is true, the completing thread may read the bytes, size and device
            // written above.
            captured = true;
            postCaptured();
            continue;   // the message that completes learning drives nothing
        }

        const auto m = metadata.getMessage();
        float newValue;
        if (findMapping (m, device, false))
        {
            newValue = lastValue = messageToValue (m);
        }
        else if (findMapping (m, device, true))
        {
            // The coarse step of the value last set, then the fine position inside it.
            const auto coarse = std::floor (lastValue * 127.0f + 1.0e-3f) / 127.0f;
            newValue = coarse + messageToValue (m) / 127.0f;
        }
        else
        {
            continue;
        }

        setValueFromMidi (newValue, (double) metadata.samplePosition);
        applied = true;
    }
    return applied;
}

void MidiLearner::completeCapturedLearning()
{
    // clearMappings may have withdrawn the capture while the learner was still in the table; there
    // is nothing to do then.
    if (! captured.load())
        return;
    const auto size = capturedSize.load();
    const juce::MidiMessage m (capturedBytes, size);
    const auto device = capturedDevice;
    // Released after the copies are made, because from here on processMidi may write the next
    // capture over them.
    captured = false;

    addMapping (entryFromMessage (m, device));
    if (auto& sink = noticeSink())
        sink ("Mapped " + device + m.getDescription());
}

// The caller prepares the new list beforehand, so no allocation happens under the spin lock. Its
// array comes back empty.
void MidiLearner::replaceMappings (juce::Array<MidiMapEntry>& newList)
{
    {
        const juce::SpinLock::ScopedLockType sl (listLock);
        mappingList.swapWith (newList);
        mappingCount.store (mappingList.size(), std::memory_order_release);
    }
    newList.clear();   // the old list, freed outside the lock
}

void MidiLearner::startLearning()
{
    learning = true;
    if (auto& sink = noticeSink())
        sink (" Waiting for Midi ");
    sendChangeMessage();
}

void MidiLearner::clearMappings()
{
    // Learning and capture are cancelled first, so a learner still queued in the dispatcher
    // completes without adding a mapping.
    learning = false;
    captured = false;
    awaitingRetry.set (false);
    const juce::ScopedLock sl (settingsTreeLock());
    juce::Array<MidiMapEntry> empty;
    replaceMappings (empty);
    devices.clear();

    auto own = learnState.getOrCreateChildWithName (identifier.isNotEmpty() ? identifier : juce::String ("none"), nullptr);
    own.getOrCreateChildWithName ("midiMap", nullptr).removeAllChildren (nullptr);
}

void MidiLearner::addMapping (const MidiMapEntry& entry)
{
    {
        const juce::ScopedLock sl (settingsTreeLock());
        // Edits go to a copy, and the live list is exchanged whole by replaceMappings.
        auto list = mappingList;
        list.add (entry);
        replaceMappings (list);
        learning = false;
        devices.addIfNotAlreadyThere (entry.device);

        auto own = learnState.getOrCreateChildWithName (identifier.isNotEmpty() ? identifier : juce::String ("none"), nullptr);
        // Saved at the front, although the list grows at its end: after learning A and then B, a
        // reload reads B before A.
        own.getOrCreateChildWithName ("midiMap", nullptr).addChild (makeEntryTree (entry), 0, nullptr);
    }
    // Sent after the settings lock is released.
    sendChangeMessage();
}

// Changes the flag in the live list and in the saved tree, so it survives a reload. One call
// affects every entry for that note or controller number, whatever its channel or device.
void MidiLearner::setMappingFine (const juce::MidiMessage& message, bool fine)
{
    const juce::ScopedLock sl (settingsTreeLock());
    auto list = mappingList;
    bool changed = false;
    for (auto& e : list)
    {
        if (sameControl (e.message, message))
        {
            e.fine = fine;
            changed = true;
        }
    }
    if (! changed)
        return;
    replaceMappings (list);

    // Looked up without creating anything: if no child was saved, the tree is invalid and the loop
    // has no entries to visit.
    auto map = learnState.getChildWithName (identifier).getChildWithName ("midiMap");
    const auto number = message.getRawDataSize() > 1 ? (int) message.getRawData()[1] : -1;
    for (auto child : map)
    {
        const auto type = child.getProperty ("type").toString();
        const bool isControl = type == "Control" && message.isController()
                               && (int) child.getProperty ("controllerNumber", child.getProperty ("number", -1)) == number;
        const bool isNote = type == "NoteOn" && isNoteMessage (message) && (int) child.getProperty ("number", -1) == number;
        if (isControl || isNote)
            child.setProperty ("fine", fine, nullptr);
    }
}

bool MidiLearner::isValidIdentifier() const
{
    return identifier.isNotEmpty() && identifier.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:#@$%");
}

void MidiLearner::loadMappings (juce::ValueTree tree)
{
    // An unusable identifier leaves both the list and the attached settings tree as they were.
    if (! isValidIdentifier())
        return;

    {
        const juce::ScopedLock sl (settingsTreeLock());
        // Loading adds to the present mappings and does not replace them.
        auto list = mappingList;
        learnState = tree;
        // Read only: a reload must leave the loaded state as it was saved.
        const auto map = tree.getChildWithName (identifier).getChildWithName ("midiMap");

        for (auto entryTree : map)
        {
            if (! entryTree.hasType ("mapEntry"))
                continue;

            MidiMapEntry e;
            e.device = entryTree.getProperty ("device").toString();
            e.deviceMode = entryTree.getProperty ("deviceMode", 0);
            e.value = (float) (double) entryTree.getProperty ("midiValueNormalized", 0.0);
            // The value must be read before this, since a note's velocity is rebuilt from it.
            e.message = rebuildMessage (entryTree, e.value);
            e.fine = entryTree.getProperty ("fine", false);

            bool duplicate = false;
            for (auto& existing : list)
                duplicate = duplicate || (messagesMatch (existing.message, e.message) && (existing.device.isEmpty() || existing.device == e.device));
            if (duplicate)
                continue;   // skipped; the entries after it still load

            list.add (e);
            devices.addIfNotAlreadyThere (e.device);
        }
        replaceMappings (list);
    }
}

juce::Array<MidiMapEntry> MidiLearner::getMappings() const
{
    // The callers of replaceMappings hold this lock, so the list cannot be swapped during the
    // copy.
    const juce::ScopedLock sl (settingsTreeLock());
    return mappingList;
}

juce::PopupMenu MidiLearner::getMidiMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (learnMenuId, "Add Midi Trigger");
    menu.addItem (clearMenuId, "Clear Shortcuts");
    const auto mappings = getMappings();
    if (! mappings.isEmpty())
    {
        menu.addSectionHeader ("Mapped:");
        // Runs backwards, so the last entry comes first; the id still carries the list index, with
        // three mappings giving offsets 2, 1 and 0.
        for (int i = mappings.size(); --i >= 0;)
            menu.addItem (firstMappingMenuId + i, mappings.getReference (i).message.getDescription());
    }
    return menu;
}

bool MidiLearner::showMidiMenu (juce::Component* target, bool rightClick)
{
    // During learning, either mouse button restarts it and counts as handled. Otherwise a left
    // click returns false and is left to the caller.
    if (learning.load())
    {
        startLearning();
        return true;
    }
    if (! rightClick)
        return false;

    juce::PopupMenu menu;
    menu.addItem (learnMenuId, "Add Midi Trigger");
    menu.addItem (clearMenuId, "Clear Shortcuts");
    const auto mappings = getMappings();
    if (! mappings.isEmpty())
    {
        menu.addSectionHeader ("Mapped:");
        for (int i = mappings.size(); --i >= 0;)
            menu.addColouredItem (firstMappingMenuId + i, mappings.getReference (i).message.getDescription(), juce::Colour (0xFF008000));
    }

    // The menu returns at once and answers later; if the target component is deleted meanwhile,
    // the pointer reads null and the choice is dropped.
    juce::Component::SafePointer<juce::Component> safeTarget (target);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                        [this, safeTarget] (int result)
                        {
                            if (safeTarget == nullptr)
                                return;
                            if (result == learnMenuId)
                                startLearning();
                            else if (result == clearMenuId)
                                clearMappings();
                        });
    return true;
}
