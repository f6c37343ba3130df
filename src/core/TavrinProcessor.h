#pragma once

#include "InternalPlugin.h"

/** The processor a host or the stand-alone program holds: the top processor and owner of
    the pad grid. It measures the input, passes it through the thru strip, gathers the pads'
    loops on the loops bus through the loops strip and mixes both into its output. */
class TavrinProcessor : public InternalPlugin
{
public:
    TavrinProcessor();
    ~TavrinProcessor() override;

    const juce::String getName() const override { return "Tavrin"; }
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    juce::AudioProcessorEditor* createEditor() override;
    void releaseResources() override {}
    /** The pads' states and the main effects chain, inside the "Tavrin" child. */
    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    AudioNode& getThruNode() noexcept { return thruNode; }
    AudioNode& getLoopsNode() noexcept { return loopsNode; }
    /** The loops bus the pads' renders are gathered on. Audio thread. */
    juce::AudioBuffer<float>& getLoopsBus() noexcept { return loopsBus; }

    /** RMS of the last block's input and output, channels 0 and 1. */
    std::atomic<float> inputLevel[2] {}, outputLevel[2] {};

    /** The file that must exist in the per-user data folder. */
    static juce::File getLastProjectFile();

    /** Whole-number command parameters in host order (indices into the parameter list). */
    enum Command
    {
        recNewLoop = 0, stackNewLoop, addNewLoop, recCurrentLoop, playCurrentLoop, stopCurrentLoop,
        stackCurrentLoop, clearCurrentLoop
    };

protected:
    void parameterValueChanged (int index, float value) override;

private:
    MidiParam* addCommand (const juce::String& name, juce::uint32 colour, int buttonMode, bool wholeViaBeatIndex);

    AudioNode thruNode { {} };
    juce::AudioBuffer<float> thruBuffer;
    AudioNode loopsNode { {} };
    juce::AudioBuffer<float> loopsBus;
    juce::AudioBuffer<float> padScratch;
    int preparedBlock = 0;
    MidiParam* masterSync = nullptr;
    MidiParam* stackDecay = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavrinProcessor)
};
