#pragma once

#include "engine/ChainTestKit.h"

namespace test
{
    /** The built test plug-in's bundle folder (the build gives the library inside it). */
    inline juce::File testGainBundle()
    {
        juce::File f (TAVRIN_TEST_GAIN_VST3);
        while (f.getParentDirectory() != f && ! f.hasFileExtension ("vst3"))
            f = f.getParentDirectory();
        return f;
    }

    /** The description of the test VST3 at bundle, read by the VST3 format (which
        instantiates it once); empty when it cannot be read. */
    inline juce::PluginDescription describeTestGain (const juce::File& bundle)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
    }

    /** The built test plug-in's description, read once per run: every read costs an
        instantiation. */
    inline const juce::PluginDescription& testGainDescription()
    {
        static const juce::PluginDescription d = describeTestGain (testGainBundle());
        return d;
    }

    inline float rmsOf (const juce::AudioBuffer<float>& b)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            sum += b.getRMSLevel (ch, 0, b.getNumSamples());
        return sum / (float) juce::jmax (1, b.getNumChannels());
    }
}
