#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The channel strip embedded in processors, pads and effect slots. */
class AudioNode
{
public:
    explicit AudioNode (const juce::String& nodeName);
    virtual ~AudioNode() = default;

    const juce::String& getNodeName() const noexcept { return name; }
    void setLabel (const juce::String& newLabel) { label = newLabel; }
    const juce::String& getLabel() const noexcept { return label; }

    void prepare (double sampleRate, int blockSize);
    /** Audio thread. */
    void process (juce::AudioBuffer<float>& buffer);

private:
    juce::String name;
    juce::String label;
    double currentSampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE (AudioNode)
};
