#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics_eq/CompressorProcessor.h"
#include "effects/dynamics_eq/MultiBandEQProcessor.h"
#include "ConvolutionProcessor.h"
#include "PreDelayLine.h"
#include <atomic>

/** The built-in convolution echo "Vexmire" (type id 39): a copy of the input through the
    convolution stage (the room's impulse response), a pre-delay, the four-band equaliser
    and the compressor with fixed settings, mixed with the input by "Mix". "Out" is the
    output strip's volume, applied once by the strip.

    The impulse is the loaded preset's asset, unless the state names an impulse file of the
    user's own that exists here; the editor loads files through getConvolution(). A new echo
    loads the default preset, whose impulse is a small room that ships with the program
    (installed into the user's presets and impulse folders when missing).

    Threads: prepare and process on the audio thread (prepare while it is idle); state load
    and save on the load/save thread while the block path skips process; uploads on a
    thread of their own, their answer applied on the message thread. */
class VexmireProcessor : public InternalPlugin
{
public:
    static constexpr int vexmireTypeId = 39;

    enum ParamIndex
    {
        mixIndex = 0, pushIndex, preDelayIndex, hiIndex, midHiIndex, midIndex, lowIndex, outIndex, numParams
    };

    VexmireProcessor();
    ~VexmireProcessor() override;

    const juce::String getName() const override { return "Vexmire"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    /** Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Sends the current impulse file to the service as a clip of the pack "Vexmire" on a
        thread of its own and, when the answer carries the clip's record, makes it the
        current preset's asset on the message thread. Nothing while an upload runs or
        without an impulse file. Returns at once. Message thread. */
    void uploadOwnAudio() override;
    juce::Component* createUI() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    /** The preset a new echo loads. */
    static constexpr const char* defaultPresetName = "Small Room";
    /** Writes the shipped default preset and its impulse where a new echo looks for them,
        each only when it is missing there; false when a write failed. Message or load
        thread. */
    static bool installDefaultPreset();

    ConvolutionProcessor& getConvolution() noexcept { return convolution; }
    MultiBandEQProcessor& getEqualiser() noexcept { return eq; }
    CompressorProcessor& getCompressor() noexcept { return compressor; }
    /** True while an upload is on its way. Any thread. */
    bool isUploading() const noexcept;

    /** Output magnitude above which the echo counts as feeding back. Linear. */
    static constexpr float feedbackLimit = 16.0f;
    /** True once a block's output went above feedbackLimit; while set the echo is silent.
        Any thread. */
    bool isFeedbackFlagged() const noexcept { return feedbackFlag.load(); }
    /** Sets the flag (the block path, or a test); the echo is silent from its next block. */
    void flagFeedback() noexcept { feedbackFlag = true; }
    /** Clears the flag; the echo sounds again from its next block. Any thread. */
    void clearFeedbackFlag() noexcept { feedbackFlag = false; }

private:
    class UploadThread;

    MultiBandEQProcessor eq;
    CompressorProcessor compressor;
    ConvolutionProcessor convolution;
    juce::AudioBuffer<float> workBuffer;
    int workCapacity = 0;
    PreDelayLine preDelay;
    juce::MidiBuffer innerMidi;
    float lastDry = 1.0f, lastWet = 0.0f;
    std::unique_ptr<UploadThread> uploader;
    std::atomic<bool> feedbackFlag { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexmireProcessor)
};
