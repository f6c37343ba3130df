#include "AudioNode.h"
#include "ui/widgets/StyleSheet.h"

AudioNode::AudioNode (const juce::String& nodeName) : name (nodeName)
{
    ensureStyleSheet();
}

void AudioNode::prepare (double sampleRate, int)
{
    currentSampleRate = sampleRate;
}

void AudioNode::process (juce::AudioBuffer<float>&)
{
}
