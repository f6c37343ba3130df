#pragma once

#include "LevelMeter.h"
#include "LockFreeQueue.h"
#include "LinearRamp.h"
#include "WakeCount.h"
#include "MidiParam.h"
#include "MySharedData.h"
#include <utility>

/** The channel strip: "Volume", "Pan", "Mute" and "Solo" applied to the first two channels
    with a click-free gain ramp, two level meters and two display queues.

    process() runs on the audio thread and neither allocates nor locks; prepare() sizes the
    meters and ramps and runs on the message thread (from the owner's prepareToPlay). */
class AudioNode
{
public:
    explicit AudioNode (const juce::String& nodeName);
    ~AudioNode();

    const juce::String& getNodeName() const noexcept { return name; }
    /** The strip's display label (owners name it after what it belongs to). */
    void setLabel (const juce::String& newLabel) { label = newLabel; }
    const juce::String& getLabel() const noexcept { return label; }

    /** Sizes meters and ramps for the rate and block size. Message thread. */
    void prepare (double sampleRate, int blockSize);
    /** Gains the first two channels and feeds the meters and display queues. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer);
    /** What process does to the gains over numSamples of a block that is not run (a resting
        pad's): the ramps move on exactly as they would, the meters and display queues hear
        nothing. Audio thread. */
    void advanceWithoutAudio (int numSamples) noexcept;
    /** True when neither gain is on its way to a new target. Audio thread. */
    bool gainsSettled() const noexcept { return leftGain.samplesLeft == 0 && rightGain.samplesLeft == 0; }
    /** Recomputes the gain targets from Mute, Pan and Volume. */
    void updateGains();
    /** Adapts meter windows and ramp lengths to the shared rate and block size. Message thread. */
    void prepareGains();
    void setUnityGain (float gain) noexcept
    {
        if (gain == unityGain)
            return;
        unityGain = gain;
        wake_count::bump();
    }

    /** RMS of channel 0 or 1, or the mean of both for -1; 0 for any other channel. Reader thread. */
    float getRmsLevel (int channel);
    float getPeakLevel (int channel);

    void saveState (juce::ValueTree tree) const;
    void loadState (juce::ValueTree tree);
    void loadMidiMaps (juce::ValueTree tree);
    /** MIDI learn and mappings of the four parameters. Audio thread. */
    void learnMidi (juce::MidiBuffer& midi);

    /** Volume, Pan, Mute, Solo, in that order. */
    std::array<MidiParam*, 4> getParams() const noexcept { return { volume.get(), pan.get(), mute.get(), solo.get() }; }
    MidiParam& getVolume() noexcept { return *volume; }
    MidiParam& getPan() noexcept { return *pan; }
    MidiParam& getMute() noexcept { return *mute; }
    MidiParam& getSolo() noexcept { return *solo; }
    /** Hands a parameter to a processor that registers it with the host (which then owns it). */
    MidiParam* releaseForHost (MidiParam& p);

    LevelMeter& getMeter (int channel) noexcept { return meters[(size_t) juce::jlimit (0, 1, channel)]; }
    LockFreeQueue::Ptr getDisplayQueue (int channel) const { return displayQueues[(size_t) juce::jlimit (0, 1, channel)]; }

    static float panGainDb (float p, bool left) noexcept;

    float rampTimeMs = 100.0f;

private:
    struct Ramp : LinearRamp
    {
        int length = 0;

        /** Ramps over length samples unless the target is already within a float's epsilon. */
        void setTarget (float t) noexcept;
        /** A running ramp restarts over the new length; otherwise the gain settles. */
        void setLength (int newLength) noexcept;
    };

    juce::SharedResourcePointer<MySharedData> shared;
    std::array<LevelMeter, 2> meters;
    std::array<LockFreeQueue::Ptr, 2> displayQueues;
    float unityGain = 1.0f;
    Ramp leftGain, rightGain;
    /** The audio thread's last gain targets and what they were computed from. */
    struct GainCache
    {
        float pan = 0.0f, volumeDb = 0.0f, unity = 0.0f, left = 0.0f, right = 0.0f;
        bool valid = false;
    } gainCache;
    /** The left and right gain targets for a pan position (normalised) and a volume in dB. */
    std::pair<float, float> gainTargets (float pan, float volumeDb) const noexcept;
    /** updateGains for the audio thread: recomputes the targets only when an input moved. */
    void updateGainsForBlock() noexcept;
    int lastBlockSize = 0;
    double preparedRate = 0.0;
    juce::String name, label;
    std::unique_ptr<MidiParam> volume, pan;
    int instanceNumber = 0;
    std::unique_ptr<MidiParam> mute, solo;

    static std::atomic<int> instanceCounter;

    JUCE_DECLARE_NON_COPYABLE (AudioNode)
};
