#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <vector>

/** The shared value behind one or more linked MidiParams.

    Holds the value itself, its ranges for each of three quantisation modes (0 unquantised,
    1 beat lengths in "meas", 2 pitch in "semis"), the quantisation settings, the modulation
    amounts and offset, display attributes, a time-stamped list of recorded values and the
    listeners. Every MidiParam points to exactly one value object; linked parameters share
    one, so a change made through any of them is seen by all.

    Threads: the audio thread reads the value every block and writes it through the MIDI
    and modulation paths; the message thread configures ranges, units and quantisation.
    The value, the host-normalised base, the modulation offset, the quantisation indexes,
    the mode and every flag are atomics. Ranges, units and display attributes are changed
    on the message thread (or while the owner is not processing); the audio thread only
    reads them, and tolerates a range that changes between two blocks. Listeners run on
    the thread that changed the value, which may be the audio thread: they must neither
    allocate nor touch the user interface (MidiParam forwards its work to the message
    thread). */
class ParameterValueObject : public juce::ReferenceCountedObject,
                             private juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    enum Mode
    {
        unquantisedMode = 0,
        beatMode = 1,
        pitchMode = 2
    };

    /** The configuration of one quantisation mode. */
    struct ModeRange
    {
        ModeRange() = default;
        ModeRange (const ModeRange& other) { *this = other; }
        ModeRange& operator= (const ModeRange& other);

        /** The mode has been configured for this parameter. */
        bool available = false;
        /** The mode's full range; while the mode is active, also the range towards the host. */
        juce::NormalisableRange<float> defaultRange;
        /** The user-narrowed range inside defaultRange; values are clamped into it. */
        juce::NormalisableRange<float> currentRange;
        /** Pitch record only: the pitch class (semitones) the scale mask is relative to.
            Read by the audio thread. */
        std::atomic<int> baseKey { 0 };
        /** Pitch record only: the parameter's menu offers a base-key choice. */
        bool showBaseKey = false;
        juce::String units;
        /** The default as a linear fraction 0..1 of defaultRange (no skew applied). */
        float defaultValue = 0.0f;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Called on the thread that changed the value (possibly the audio thread): no
            allocation, no user-interface work. */
        virtual void valueObjectChanged (ParameterValueObject* source) = 0;
    };

    /** One recorded value with the time it was applied at. */
    struct TimedValue
    {
        float value;
        double time;
    };

    /** Most timed values held at once; when full, the oldest is dropped to make room, so
        recording never allocates. */
    static constexpr int maxTimedValues = 64;
    /** Modulator slots that can carry an amount; amounts of later slots read as 0. */
    static constexpr int maxModSlots = 64;

    ParameterValueObject();
    ~ParameterValueObject() override;

    //==============================================================================
    /** The effective value in real units: after range clamping, modulation and
        quantisation. What processors read. Any thread. */
    float getValue() const noexcept { return value.load (std::memory_order_relaxed); }

    /** Stores x (|x| < 1e-8 becomes 0) when it differs from the value, stamps the time and,
        when notify is true, calls the listeners on this thread. Any thread. */
    void setValue (float x, bool notify);
    /** The same with a touch time the caller has already stamped (saves a clock read). */
    void setValue (float x, bool notify, juce::uint32 stampedTime);

    /** Stores the value as setValue does and calls the listeners, without the equality test
        (used by the ramp and by quantisation changes, which test first). Any thread. */
    void storeValueAndNotify (float x);

    //==============================================================================
    // Ranges of the active mode (message thread).

    /** Start and end of both ranges of the active record; interval, skew and conversions
        stay. */
    void setRange (float start, float end);
    void setCurrentRange (float start, float end);
    const juce::NormalisableRange<float>& getCurrentRange() const noexcept { return active().currentRange; }
    /** The active record's full range: the parameter's range towards the host. */
    const juce::NormalisableRange<float>& getDefaultRange() const noexcept { return active().defaultRange; }
    void setDefaultSkew (float skew);
    /** Stores the default in the record chosen by the quantisation settings. A value that is
        not normalised is converted to the linear fraction of the active default range. */
    void setDefault (float x, bool isNormalised);
    /** The default as a linear fraction 0..1 of its record's default range. */
    float getDefault() const;
    /** The record's current range becomes its default range narrowed to start..end; only
        the fields that change are written. */
    void narrowCurrentRange (int modeNumber, float start, float end);
    /** The active record's current range becomes a copy of its default range. */
    void resetCurrentRange();
    /** Resets the current range of every record whose current range is empty or reversed. */
    void resetReversedCurrentRanges();
    /** Configures a mode: 2 pitch (units "semis", base key 0), 1 beat (units "meas"),
        0 unquantised; any other mode does nothing. */
    void setModeRange (int modeNumber, const juce::NormalisableRange<float>& range, bool showBaseKey);
    const ModeRange& getModeRange (int modeNumber) const noexcept { return modeRanges[(size_t) juce::jlimit (0, 2, modeNumber)]; }
    ModeRange& getModeRange (int modeNumber) noexcept { return modeRanges[(size_t) juce::jlimit (0, 2, modeNumber)]; }
    /** Copies all three records from another value object. */
    void copyModeRanges (const ParameterValueObject& other);

    /** (value - current.start) / (current.end - current.start); 0 for an empty range. */
    float getNormalisedInCurrentRange() const noexcept;

    //==============================================================================
    // Quantisation.

    int getMode() const noexcept { return mode.load (std::memory_order_relaxed); }
    bool isBeatMode() const noexcept { return getMode() == beatMode; }
    bool isPitchMode() const noexcept { return getMode() == pitchMode; }

    /** Snaps a real value to the beat grid, else to the scale, else returns it. Any thread. */
    float quantise (float x) const noexcept;
    void setBaseKey (int key) noexcept { modeRanges[pitchMode].baseKey.store (key, std::memory_order_relaxed); }
    int getBaseKey() const noexcept { return modeRanges[pitchMode].baseKey.load (std::memory_order_relaxed); }
    /** Sets the pitch-class mask; 1 switches pitch quantisation off. Snaps the value into the
        newly active range and notifies when it moved. Message thread. */
    void setPitchQuantisation (int mask);
    /** Sets the beat quantisation index; 0 switches it off, 6 and 9 only make the value a
        whole number. Re-applies the value clamped into the active range. Message thread. */
    void setBeatQuantisation (int index);

    //==============================================================================
    // Units and display (message thread).

    /** Sets the units shown; while unquantised, also the units that switching quantisation
        off restores. */
    void setUnits (const juce::String& newUnits);
    const juce::String& getUnits() const noexcept { return units; }

    /** The display colour with full opacity. */
    juce::Colour getColour() const noexcept { return juce::Colour (colour).withAlpha (1.0f); }
    /** Sets the display colour and the icon fills; without keepAlpha the second fill's alpha
        is scaled by 0.33. */
    void setColour (juce::uint32 argb, bool keepAlpha);
    /** which: 0 the inactive icon, 1 the active one. */
    void setIconPath (int which, const juce::Path& path);

    //==============================================================================
    // Modulation amounts (message thread writes; any thread reads).

    /** Stores the amount of a modulator slot, growing the list to at least slot + 2. */
    void setModScalar (int slot, float amount) noexcept;
    /** The amount of a modulator slot; grows the list to slot + 1 entries when shorter. */
    float getModScalar (int slot) noexcept;
    /** The amount of a slot without growing the list. Any thread. */
    float peekModScalar (int slot) const noexcept;
    int getNumModScalars() const noexcept { return numModScalars.load (std::memory_order_relaxed); }
    /** Number of slots up to and including the last non-zero amount. */
    int getNumModScalarsInUse() const noexcept;
    /** True when the amounts do not add up to 0. */
    bool hasModulation() const noexcept;

    //==============================================================================
    // Timed values (any thread, under their own short lock).

    /** Records a value at a time unless one is recorded at exactly that time; the list stays
        sorted by time. The value becomes the latest entry's. Listeners are not called. */
    void addTimedValue (float newValue, double time);
    /** Records a value at a time even when another is recorded at that time, after it: two
        presses at one block offset are two presses. Otherwise as addTimedValue. */
    void appendTimedValue (float newValue, double time);
    int getNumTimedValues() const;
    /** False while no value object of the process holds a timed value: a block without
        presses skips its lists. Any thread. */
    static bool anyTimedValuesWaiting() noexcept { return timedValuesWaiting().load (std::memory_order_acquire) > 0; }
    TimedValue getTimedValue (int index) const;
    /** Removes the first count entries (the earliest). */
    void removeTimedValues (int count);

    //==============================================================================
    // Listeners.

    /** Ignored when null or already present. Not from the audio thread. */
    void addListener (Listener* l);
    void removeListener (Listener* l);
    /** Calls every listener on this thread. */
    void callListeners();
    /** Calls the listeners later on the message thread. Not from the audio thread. */
    void callListenersAsync() { triggerAsyncUpdate(); }
    int getNumListeners() const noexcept { return listeners.size(); }
    template <typename Fn>
    void forEachListener (Fn&& fn) { listeners.call ([&] (Listener& l) { fn (l); }); }

    //==============================================================================
    // Gesture and enabled flags. The atomics are the truth; the Values mirror them on the
    // message thread for views to bind to and for linked parameters to listen to.

    bool isGestureOpen() const noexcept { return gestureOpen.load (std::memory_order_acquire); }
    /** Any thread. Returns the previous state. */
    bool setGestureOpen (bool open) noexcept { return gestureOpen.exchange (open, std::memory_order_acq_rel); }
    bool isEnabled() const noexcept { return enabledFlag.load (std::memory_order_acquire); }
    /** Any thread. Returns true when the flag changed. */
    bool setEnabledFlag (bool isOn) noexcept { return enabledFlag.exchange (isOn, std::memory_order_acq_rel) != isOn; }
    /** Copies the flags into the gesture and enabled Values. Message thread. */
    void syncValueMirrors();

    /** Stamps the process-wide touch time and returns the millisecond tick. Any thread. */
    static juce::uint32 stampTouchTime() noexcept;

    /** Millisecond tick of the most recent value change of any parameter in the process. */
    static std::atomic<juce::uint32> lastTouchTime;

    //==============================================================================
    // Fields read and set directly by owners and views.

    std::array<juce::Path, 2> iconPaths;
    std::array<juce::FillType, 4> fills;
    /** The units text currently shown ("dB", "%", "meas", "semis", ...). Message thread.
        Prefer setUnits, which also keeps the units that switching quantisation off
        restores. */
    juce::String units;
    /** The display colour, 32-bit ARGB. Message thread. */
    juce::uint32 colour = 0x00ffffff;
    /** Beat quantisation index (0 none). Setting it directly does not switch the mode. */
    std::atomic<int> beatQIndex { 0 };
    /** Pitch-class mask (1 none). Setting it directly does not switch the mode. */
    std::atomic<int> pitchQIndex { 1 };
    /** The value is truncated to a whole number after quantisation. */
    std::atomic<bool> integerValues { false };
    /** Colour blended from the modulators' colours by the modulation step. */
    std::atomic<juce::uint32> modColour { 0xffffffff };
    /** Host-facing normalised value 0..1 before modulation. */
    std::atomic<float> baseNormalised { 0.0f };
    /** Normalised offset added by the modulators. */
    std::atomic<float> modOffset { 0.0f };
    /** Counts this value among those holding an offset (held) or not; MidiParam::setModOffset
        calls it with every offset it stores. Any thread. */
    void noteModOffsetHeld (bool held) noexcept
    {
        if (offsetCounted.exchange (held, std::memory_order_relaxed) != held)
            offsetsHeld.fetch_add (held ? 1 : -1, std::memory_order_relaxed);
    }
    /** False only when no value of the process holds a modulation offset set through
        MidiParam, so a block can skip clearing offsets one by one. Any thread. */
    static bool anyModOffsetHeld() noexcept { return numModOffsetsHeld() != 0; }
    /** Values of the process now counted as holding an offset. Any thread. */
    static int numModOffsetsHeld() noexcept { return offsetsHeld.load (std::memory_order_relaxed); }
    /** Set while a step-sequence modulator writes the value directly. */
    std::atomic<bool> drivenByModulator { false };
    /** Every applied value is also recorded in the timed value list. */
    std::atomic<bool> timeStamped { false };
    /** Mirror of the gesture flag (bool). Read it; set the flag through MidiParam. */
    juce::Value gesture { juce::var (false) };
    /** Mirror of the enabled flag (bool). Read it; set the flag through MidiParam. */
    juce::Value enabled { juce::var (true) };
    /** Millisecond tick of the last value change. */
    std::atomic<juce::uint32> lastChangeTime { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterValueObject)

private:
    static std::atomic<int> offsetsHeld;
    std::atomic<bool> offsetCounted { false };

    ModeRange& active() noexcept { return modeRanges[(size_t) juce::jlimit (0, 2, getMode())]; }
    const ModeRange& active() const noexcept { return modeRanges[(size_t) juce::jlimit (0, 2, getMode())]; }
    ModeRange& defaultRecord() noexcept;
    const ModeRange& defaultRecord() const noexcept;
    /** Clamps the value into the active current range. */
    float clampedIntoCurrentRange() const noexcept;
    /** Leaving the unquantised mode: remember the units that switching back restores, also
        when they were assigned without setUnits. */
    void rememberUnquantisedUnits();
    void stamp() noexcept { lastChangeTime.store (stampTouchTime(), std::memory_order_relaxed); }
    void recordTimedValue (float newValue, double time, bool keepEarlierAtSameTime);
    void handleAsyncUpdate() override { callListeners(); }

    std::atomic<float> value { 0.0f };
    std::array<std::atomic<float>, maxModSlots> modScalars {};
    std::atomic<int> numModScalars { 0 };
    std::array<ModeRange, 3> modeRanges;
    std::atomic<int> mode { unquantisedMode };
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;
    std::atomic<bool> gestureOpen { false };
    std::atomic<bool> enabledFlag { true };

    std::vector<TimedValue> timedValues;
    /** timedValues.size(), written under the lock, read without it. */
    std::atomic<int> numTimedValues { 0 };
    /** Stores the list's new size and adds the change to the process-wide count. Under the lock. */
    void storeNumTimedValues() noexcept;
    static std::atomic<int>& timedValuesWaiting() noexcept;
    juce::SpinLock timedValueLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterValueObject)
};
