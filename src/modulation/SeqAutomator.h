#pragma once

#include "AutoMod.h"

/** The step-sequence modulator (type 4). Here it holds its length and the gesture
    recording target; the step editing and playback build on these. */
class SeqAutomator : public AutoMod
{
public:
    SeqAutomator();
    ~SeqAutomator() override;

    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void setState (juce::ValueTree tree) override;
    void getState (juce::ValueTree tree) override;

    /** "Len", 0.125 .. 8 bars. */
    MidiParam& getLengthParam() noexcept { return *lengthParam; }

    /** Starts recording the parameter's movements from its current value. Message thread. */
    void recordParameter (MidiParam* target, float startValue);
    MidiParam* getRecordTarget() const noexcept { return recordTarget.get(); }
    float getRecordStartValue() const noexcept { return recordStart; }
    bool isRecording() const noexcept { return recording.load(); }
    void stopRecording() noexcept { recording = false; }

private:
    std::unique_ptr<MidiParam> lengthParam;
    juce::WeakReference<MidiParam> recordTarget;
    float recordStart = 0.0f;
    std::atomic<bool> recording { false };
};
