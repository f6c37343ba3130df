#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

/** The shared value behind one or more linked MidiParams.

    The audio thread reads getValue() every block without locks; the message thread and
    the MIDI path write it. Reference-counted so linked parameters can share one object. */
class ParameterValueObject : public juce::ReferenceCountedObject,
                             private juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    struct ModeRange
    {
        bool available = false;
        juce::NormalisableRange<float> defaultRange;
        juce::NormalisableRange<float> currentRange;
        int baseKey = 0;
        bool showBaseKey = false;
        juce::String units;
        float defaultValue = 0.0f;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void valueObjectChanged (ParameterValueObject* source) = 0;
    };

    ParameterValueObject();
    ~ParameterValueObject() override;

    /** Effective value in real units. Any thread. */
    float getValue() const noexcept { return value.load (std::memory_order_relaxed); }

    /** Stores x (|x| < 1e-8 becomes 0) and stamps the time; notifies listeners when asked. */
    void setValue (float x, bool notify);

    void setRange (float start, float end);
    void setCurrentRange (float start, float end);
    juce::NormalisableRange<float> getCurrentRange() const { return active().currentRange; }
    juce::NormalisableRange<float> getDefaultRange() const { return active().defaultRange; }
    void setDefaultSkew (float skew);
    void setDefault (float x, bool isNormalised);
    float getDefault() const;
    void setModeRange (int modeNumber, juce::NormalisableRange<float> range, bool showBaseKey);

    int getMode() const noexcept { return mode; }
    const ModeRange& getModeRange (int modeNumber) const { return modeRanges[(size_t) juce::jlimit (0, 2, modeNumber)]; }

    /** Modulation amount of a modulator slot; reading past the end extends the list with zeros. */
    float getModScalar (int slot);
    void setModScalar (int slot, float amount);
    int getNumModScalars() const { return modScalars.size(); }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }
    void callListeners();

    /** Millisecond tick of the most recent change of any parameter in the process. */
    static std::atomic<juce::uint32> lastTouchTime;

    // Display attributes and flags (message thread).
    std::array<juce::Path, 2> iconPaths;
    juce::uint32 colour = 0x00ffffff;
    juce::String units;
    int beatQIndex = 0;
    int pitchQIndex = 1;
    std::atomic<bool> integerValues { false };
    std::atomic<juce::uint32> modColour { 0xffffffff };
    std::atomic<float> baseNormalised { 0.0f };
    std::atomic<float> modOffset { 0.0f };
    std::atomic<bool> drivenByModulator { false };
    bool timeStamped = false;
    juce::Value gesture { juce::var (false) };
    juce::Value enabled { juce::var (true) };
    std::atomic<juce::uint32> lastChangeTime { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterValueObject)

private:
    ModeRange& active() { return modeRanges[(size_t) juce::jlimit (0, 2, mode)]; }
    const ModeRange& active() const { return modeRanges[(size_t) juce::jlimit (0, 2, mode)]; }
    void handleAsyncUpdate() override { callListeners(); }

    std::atomic<float> value { 0.0f };
    juce::Array<float> modScalars;
    std::array<ModeRange, 3> modeRanges;
    int mode = 0;
    juce::ListenerList<Listener> listeners;
};
