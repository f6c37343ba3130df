#pragma once

#include "FFT_History.h"

/** The built-in "AudioVisual" analyser (type id 21): passes its input unchanged to an FFT
    analyser with a one-bar history, from which a frame history computes 128 frames per bar
    for the editor's scope, spectrogram and spectrum views.

    Threads: process runs on the audio thread and also clears the bar buffer when the
    history asks (after a stop). The history's thread is started from prepare, never from
    the audio thread, and not before the first prepare. */
class AudioVisualAP : public InternalPlugin
{
public:
    static constexpr int audioVisualTypeId = 21;

    AudioVisualAP();
    ~AudioVisualAP() override;

    const juce::String getName() const override { return "AudioVisual"; }
    void prepare (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    /** Audio thread. The block passes unchanged. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree) override {}

    FFTProcessor& getAnalyser() noexcept { return analyser; }
    FFT_History& getHistory() noexcept { return *history; }

private:
    FFTProcessor analyser;
    std::unique_ptr<FFT_History> history;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioVisualAP)
};
