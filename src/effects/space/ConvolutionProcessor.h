#pragma once

#include "core/InternalPlugin.h"
#include <juce_dsp/juce_dsp.h>
#include <atomic>

/** The convolution stage "Impulse Tester" (type id 36; not offered in the effect list):
    the input convolved with a mono impulse response read from an audio file, trimmed,
    normalised and at most three seconds long at the processor's rate. The Vexmire echo
    embeds it.

    Where the impulse comes from: the state's "file" (an absolute path, or a name inside the
    impulse folder), else the state's preset name as "<words_joined_by_underscores>.wav" in
    that folder, else the clip of that name in the pack "Vexmire" fetched from the web
    service and loaded once its download arrives. Names from states never lead outside the
    impulse folder.

    Threads: process on the audio thread; the engine builds new responses on its own
    background thread and swaps them in without blocking it. Loading and resetting happen
    on the message thread or the load/save thread; fetches never wait on either. */
class ConvolutionProcessor : public InternalPlugin
{
public:
    static constexpr int convolutionTypeId = 36;
    /** Longest impulse. Seconds. */
    static constexpr double maxImpulseSeconds = 3.0;

    ConvolutionProcessor();
    ~ConvolutionProcessor() override;

    const juce::String getName() const override { return "Impulse Tester"; }
    void releaseResources() override {}
    /** Forgets the impulse file and returns to no impulse (the input passes unchanged);
        the audio thread clears the engine's state at its next block. Message or load
        thread. */
    void reset() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    /** Prepares the engine and reports its latency; a new rate reloads the impulse, so its
        length limit follows the rate. */
    void prepare (double sampleRate, int blockSize) override;
    /** Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    /** Hands an existing audio file to the engine (first channel, trimmed, normalised, cut
        at three seconds of the processor's rate, 44.1 kHz before it is prepared). Returns
        false, and keeps the impulse it had, for an empty or relative path, a folder, a
        missing file or one that no audio format reads as at least one sample. Message or
        load thread. */
    bool loadImpulseResponse (const juce::String& path);

    /** Full path of the impulse file last handed to the engine; empty for none. */
    juce::String getImpulseFile() const;
    /** The folder impulse names from states are looked up in (per-user media, "1/Vexmire"). */
    static juce::File getImpulseFolder();

    /** The response the engine runs with, in samples at the processor's rate. Audio thread,
        or while it is idle. */
    int getCurrentImpulseLength() const { return convolutionEngine.getCurrentIRSize(); }
    /** Impulse files handed to the engine so far (diagnostics). */
    int getNumImpulseLoads() const noexcept { return impulseLoads.load(); }
    /** True while a fetched impulse is still on its way. */
    bool isFetchPending() const;

    /** The file a state's "file" and preset name lead to: an existing absolute path, else
        the name inside the impulse folder (a foreign absolute path by its file name), else
        "<preset_name with blanks as _>.wav" there; empty when none exists. Any thread. */
    juce::File findImpulse (const juce::String& fileValue, const juce::String& presetName) const;

protected:
    void handleApiResponse (const API_Response& answer) override;
    void handleApiDownload (const API_Response& answer) override;

private:
    /** Asks the service for the named clip of the pack "Vexmire", without waiting. */
    void fetchImpulse (const juce::String& clipName);
    void loadNeutralImpulse();
    double limitRate() const noexcept;

    juce::dsp::Convolution convolutionEngine;
    mutable juce::CriticalSection fileLock; // guards the strings below (never the audio thread)
    juce::String impulseFile;
    /** The lookup sent for a missing impulse, and the download it led to. */
    juce::String pendingLookup, awaitedDownload;
    std::atomic<int> lastSampleRate { 0 };
    std::atomic<bool> prepared { false }, resetPending { false };
    std::atomic<int> impulseLoads { 0 };
    /** Length of the impulse file last handed to the engine. Seconds. */
    std::atomic<double> impulseSeconds { 0.0 };
    int preparedBlock = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionProcessor)
};
