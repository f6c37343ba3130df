#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class SamplePlayer;
class MySharedData;

/** Listens to every parameter of a pad's list (indices 0 to 41) and hands each value
    change to the pad's reactions (SamplePlayer::handleParameterChange), on whichever
    thread reported it; the pad decides where each reaction runs. */
class SamplePlayerMidiAdaptor : public juce::Timer,
                                public juce::AudioProcessorParameter::Listener
{
public:
    explicit SamplePlayerMidiAdaptor (SamplePlayer& pad);
    ~SamplePlayerMidiAdaptor() override;

    /** index: the pad parameter's index in its list; value: its normalised value. */
    void parameterValueChanged (int index, float value) override;
    void parameterGestureChanged (int, bool) override {}

private:
    void timerCallback() override {}

    SamplePlayer& pad;
    juce::ValueTree state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerMidiAdaptor)
};
