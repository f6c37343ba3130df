#pragma once

#include "core/MySharedData.h"
#include <juce_audio_utils/juce_audio_utils.h>

/** JUCE's audio-device selector over the shared device manager, in the program's colours:
    its explicit colours (and a green slider thumb) go to its children and their children.
    Message thread. */
class OB_AudioDevSelector : public juce::AudioDeviceSelectorComponent
{
public:
    explicit OB_AudioDevSelector (juce::AudioDeviceManager& manager);

    void colourChanged() override;
};

/** The "Audio & Midi" page of the stand-alone: the device selector with a margin of 10.
    Message thread. */
class AudioSettingsLayout : public juce::Component
{
public:
    explicit AudioSettingsLayout (juce::AudioDeviceManager& manager);

    OB_AudioDevSelector& getSelector() noexcept { return selector; }
    void resized() override;

private:
    juce::AudioDeviceManager& deviceManager;
    juce::SharedResourcePointer<MySharedData> sharedData;
    OB_AudioDevSelector selector;
};
