#pragma once

#include "ParameterValueObject.h"
#include "ParameterChangeDispatcher.h"
#include "ThreadUtils.h"
#include "modulation/MidiLearner.h"

/** The program's one kind of parameter: a host parameter, a MIDI-learn target, a listener
    of the shared value object that holds its value, and a timer that closes host change
    gestures.

    Host ID = the name given at construction with version hint 907; host name = the label.
    The value and its ranges live in the value object; the parameter adds the host-facing
    normalised view, inversion, modulation and ramp offsets, gestures, host notification
    and its saved state.

    Threads: applyValue runs on the audio thread (MIDI learn, modulation), on the message
    thread (controls) and on the host's automation thread. Whatever it causes beyond the
    value itself (host value notifications, change messages, the "paramState" tree) reaches
    the message thread through the ParameterChangeDispatcher (inside a VST3 host whose
    thread is not JUCE's message thread, the host hears it in the next block instead:
    tellHostFromBlock); nothing on the audio path
    allocates, posts a message or takes a lock other than the value object's short
    listener lock. Configuration (ranges, units, linking, state loading) happens on the
    message thread or on a load thread while the owner is not processing. */
class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter,
                  public ParameterValueObject::Listener,
                  public juce::Value::Listener,
                  public juce::Timer
{
public:
    /** A parameter with a value object of its own whose unquantised ranges are range. */
    MidiParam (const juce::String& paramName, juce::NormalisableRange<float> range);
    /** A linked parameter sharing the source's value object; an empty name takes the
        source's identifier. */
    MidiParam (const juce::String& paramName, MidiParam* source);
    explicit MidiParam (MidiParam* source);
    ~MidiParam() override;

    /** The identifier becomes the name reduced to A-Z, a-z, 0-9 and "_" (unchanged when
        nothing remains); an empty label becomes the name. */
    void setParamName (const juce::String& newName);
    /** The identifier; "invalid" when it is empty. The type of the parameter's state
        children. */
    juce::String getParamName() const { return identifier.isEmpty() ? juce::String ("invalid") : identifier; }

    //==============================================================================
    // juce::AudioProcessorParameter, in the host interface's order.
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    bool isDiscrete() const override { return false; }
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isOrientationInverted() const override { return isInverted(); }
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return isMeta; }
    juce::String getCurrentValueAsText() const override;
    /** The active default range of the value object: the host range. */
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    //==============================================================================
    // MidiLearner.
    /** Applies a MIDI value 0..1 inside a change gesture, following the button mode. Audio
        thread. */
    void setValueFromMidi (float value, double time) override;
    int getMidiValue() override { return (int) (getValue() * 127.0f); }

    //==============================================================================
    /** The path by which hosts, controls, MIDI and modulation set a value: normalised is the
        host-facing value 0..1 (inversion applies); time is recorded for time-stamped
        parameters. Any thread. */
    void applyValue (float normalised, bool notify, double time = 0.0);
    /** Sets the value in real units. */
    void setRealValue (float real);
    /** The value as a position 0..1 of the host range. */
    float getNormalisedValue() const;
    float getRealValue() const { return getValueObject()->getValue(); }
    /** x clamped to 0..1 and raised to the host range's skew: a linear fraction as a host
        position. */
    float applySkew (float x) const;
    void setSkew (double skew);
    void setSkewForCentre (float centre);

    /** Narrows (or widens) the active range to min..max and re-applies the value. */
    void setRange (float min, float max);
    /** Both ranges of the active record, without re-applying the value. */
    void setFullRange (float min, float max);
    void setModeRange (int modeNumber, const juce::NormalisableRange<float>& range, bool showBaseKey);
    /** Sets the units; "meas" is refused while the parameter has no beat mode. */
    void setUnits (const juce::String& units);
    void setDefault (float x, bool isNormalised);
    void setBaseKey (int key);
    void setPitchQuantisation (int mask);
    void setBeatQuantisation (int index);
    float quantise (float x) const;

    const juce::NormalisableRange<float>& getCurrentRange() const { return getValueObject()->getCurrentRange(); }
    float getCurrentRangeStart() const { return getCurrentRange().start; }
    float getCurrentRangeEnd() const { return getCurrentRange().end; }
    const juce::NormalisableRange<float>& getDefaultRange() const { return getValueObject()->getDefaultRange(); }
    juce::String getUnits() const { return getValueObject()->getUnits(); }
    /** Never null. The object itself stays alive at least one grace period after a relink. */
    ParameterValueObject* getValueObject() const noexcept { return valueObject.load (std::memory_order_acquire); }

    //==============================================================================
    /** Sets the modulators' normalised offset and re-applies the value. Audio thread. */
    void setModOffset (float offset);
    float getModOffset() const noexcept { return getValueObject()->modOffset.load (std::memory_order_relaxed); }
    /** True when the value object's modulation amounts do not add up to 0. */
    bool isModulated() const noexcept { return getValueObject()->hasModulation(); }

    void setEnabled (bool shouldBeEnabled);
    /** Enabled, or in a gesture. */
    bool isEnabled() const noexcept;
    bool isInGesture() const noexcept { return getValueObject()->isGestureOpen(); }

    /** Opens a change gesture: tells the host directly on this thread while
        hostGesturesDirect, else from the message thread. Any thread. */
    void beginGesture();
    /** Closes it: directly while hostGesturesDirect, else 100 ms after the last change. */
    void endGesture();
    /** Sends the value to the host and the parameter's listeners, later, on the message
        thread or in the top processor's next block (tellHostFromBlock); a value off 0 that
        is back at 0 by then is sent first, so no press is lost. Any thread. */
    void notifyHost() noexcept;
    /** Tells the host a value that waits for a block: while JUCE's message thread is not
        the host's (host_thread), plug-in-made values reach the host through the process
        call, which reports what the parameter holds once the host's own changes of that
        call are in. A press that ended before the block is told first, the value a block
        later. Audio thread, from the top processor's block. */
    void tellHostFromBlock();
    /** Drops a value waiting for a block: the host has just read every value. Any thread. */
    void forgetValueForBlock() noexcept { waitsForBlock.set (false); }
    /** True while some parameter of the process has a value waiting for a block, so a block
        with none looks at no parameter. Any thread. */
    static bool anyValueWaitsForBlock() noexcept { return valuesWaitingForBlock().load (std::memory_order_acquire) > 0; }

    //==============================================================================
    // Ramp: an offset that moves towards an end over a number of samples (audio thread).

    /** Starts a ramp of the offset from its current position to endOffset over numSamples,
        around the normalised base. Audio thread, or while the owner is not processing. */
    void startRamp (float base, float endOffset, int numSamples, bool oneShot);
    /** Moves the ramp by a block; a no-op when idle. Audio thread, once per block. */
    void advanceRamp (int numSamples);
    bool isRamping() const noexcept { return rampBase.load (std::memory_order_relaxed) >= 0.0f; }
    /** False while no parameter of the process has a ramp to advance, so a block may skip
        advanceRamp for all of them. Any thread. */
    static bool anyRampActive() noexcept { return activeRamps().load (std::memory_order_acquire) > 0; }
    float getRampOffset() const noexcept { return rampOffset.load (std::memory_order_relaxed); }

    //==============================================================================
    /** Shares another parameter's value object (copying its label when asked), or, with
        null, takes a fresh one and an empty label. Message thread. */
    void linkTo (MidiParam* other, bool copyLabel);
    /** Moves this parameter to another value object; the old one is released only after a
        grace period. Message thread. */
    void setValueObject (ParameterValueObject* newObject);

    /** Toggle (1) or momentary (2) button on a whole-number 0..1 range. */
    void setButtonMode (bool momentary);
    void setChoiceNames (const juce::StringArray& names, bool notText);
    /** The name at index (count - 1) * x, truncated; empty without names. */
    juce::String getChoiceName (float x) const;
    void setDisplayStyle (const juce::String& style) { displayStyle = style; }

    //==============================================================================
    // State.

    /** Writes the parameter's state child (type = identifier) into parent. */
    void saveState (juce::ValueTree parent) const;
    /** Reads it back; a missing child or value applies the default. Message thread or a
        load thread that may be asked to stop. */
    void loadState (juce::ValueTree parent);
    /** Writes the value of the host's last edit into the parameter's state child in parent. */
    void saveHostEdit (juce::ValueTree parent) const;

    /** A point on the process-wide order of host edits and state loads. Any thread. */
    static juce::uint64 nextEditStamp() noexcept { return editClock().fetch_add (1, std::memory_order_acq_rel) + 1; }
    /** True when the host (setValue) set this parameter after the given stamp. Any thread. */
    bool hostEditedSince (juce::uint64 stamp) const noexcept { return hostEditStamp.load (std::memory_order_acquire) > stamp; }
    /** Applies the value of the host's last edit again (after a state has overwritten it). */
    void reapplyHostEdit();
    /** Writes the settings-file entry: "inverted", and the state for persistence 1 and 2. */
    void saveMidiMap (juce::ValueTree settings);
    /** Reads the settings-file entry and the MIDI map stored beside it. */
    void loadMidiMap (juce::ValueTree settings);

    /** The "paramState" tree: its "value" follows the host value on the message thread. */
    juce::ValueTree getParamState() const;

    /** True once a processor has handed this parameter to the host, which then owns it. */
    bool isOwnedByHost() const noexcept { return ownedByHost; }
    void markOwnedByHost() noexcept { ownedByHost = true; }

    /** True when gestures reach the host from the calling thread; false for hosts that
        take them only from the message thread, which then closes them 100 ms after the
        last change. Set once by the processor's prepare step, never set back. */
    static std::atomic<bool> hostGesturesDirect;

    //==============================================================================
    bool isMeta = false;
    juce::StringArray choiceNames;
    bool choiceNamesNotText = false;
    /** 0: saved in every session tree; 1: in session trees written with the session marker
        and in the settings file; 2: in the settings file only. */
    int persistence = 0;
    /** "1/" beat values as fractions, ":1" or "1:" ratios, empty plain. */
    juce::String displayStyle;
    /** 0 continuous, 1 toggle, 2 momentary. */
    std::atomic<int> buttonMode { 0 };
    /** Buttons give the parameter a distinct colour while it is off. */
    bool highlightWhenOff = false;
    /** This processor's modulators leave the parameter alone. A flag of the parameter, not
        of its value object, so a linked parameter can refuse modulation while the one it
        shares the value with still takes it. Set before processing starts. */
    bool modulationDisabled = false;
    /** Called at the end of every applyValue, on its thread. */
    std::function<void()> onValueApplied;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiParam)

private:
    friend class ParameterChangeDispatcher;

    enum PendingWork : juce::uint32
    {
        writeTree = 1,
        tellHost = 2,
        sendChange = 4,
        gestureBegan = 8,
        gestureEnded = 16,
        syncMirrors = 32
    };

    void valueObjectChanged (ParameterValueObject* source) override;
    void valueChanged (juce::Value& value) override;
    void timerCallback() override;

    void subscribe (ParameterValueObject* vo);
    void unsubscribe (ParameterValueObject* vo);
    /** Queues work for the message thread. Any thread, lock-free. */
    void defer (juce::uint32 work) noexcept;
    /** Does now what can be done now on the message thread, else defers it. */
    void doOrDefer (juce::uint32 work);
    /** The queued work, on the message thread. */
    void handlePendingWork();
    void runMessageThreadWork (juce::uint32 work);
    void writeParamStateValue();
    /** Applies a value given as the non-inverted position (the value object's base). */
    void applyBaseValue (float base, bool notify) { applyValue (isInverted() ? 1.0f - base : base, notify); }
    bool isRegistered() const noexcept { return getParameterIndex() != -1; }
    void openHostGesture();
    void scheduleHostGestureEnd();

    juce::SharedResourcePointer<ParameterChangeDispatcher> dispatcher;
    ParameterValueObject::Ptr valueObjectRef;
    std::atomic<ParameterValueObject*> valueObject { nullptr };

    mutable juce::CriticalSection paramStateLock;
    juce::ValueTree paramState { "paramState" };

    std::atomic<float> rampBase { -1.0f };
    std::atomic<float> rampOffset { 0.0f };
    float rampEnd = 0.0f;
    int rampSamplesLeft = 0;
    float rampIncrement = 0.0f;
    bool rampOneShot = false;
    static std::atomic<int>& activeRamps() noexcept;
    /** Set while a ramp has something to advance; counted in activeRamps. */
    CountedFlag rampCounted { activeRamps() };

    static std::atomic<juce::uint64>& editClock() noexcept;
    /** When and to what the host last set the parameter (setValue). */
    std::atomic<juce::uint64> hostEditStamp { 0 };
    std::atomic<float> hostEditValue { 0.0f };

    std::atomic<int> lastSetTime { -1 };
    std::atomic<float> lastInput { -1.0f };

    /** The host has been told a gesture began and not yet that it ended (message thread,
        deferred gestures only). */
    bool hostGestureOpen = false;
    bool ownedByHost = false;

    // Dispatcher queue links; see ParameterChangeDispatcher.
    std::atomic<juce::uint32> pendingWork { 0 };
    /** The last value off 0 notified and not yet sent to the listeners; 0 when none. */
    std::atomic<float> unheardPress { 0.0f };
    static std::atomic<int>& valuesWaitingForBlock() noexcept;
    /** A value for the host waits for the next block (tellHostFromBlock). */
    CountedFlag waitsForBlock { valuesWaitingForBlock() };
    std::atomic<bool> queued { false };
    MidiParam* nextQueued = nullptr;

    JUCE_DECLARE_NON_COPYABLE (MidiParam)
};
