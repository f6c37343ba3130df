#pragma once

#include "AutoMod.h"
#include <juce_events/juce_events.h>

/** The macro knob (type 5): its output is "Meta" / 100, -1 .. 1. */
class MetaAutomator : public AutoMod,
                      public juce::ChangeListener
{
public:
    MetaAutomator();
    ~MetaAutomator() override;

    /** Audio thread. */
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void setState (juce::ValueTree tree) override;
    void getState (juce::ValueTree tree) override;
    /** A MetaEditor, 400 x 400. Message thread. */
    juce::Component* createEditor() override;

    /** "Meta", -100 .. 100 %. */
    MidiParam& getMetaParam() noexcept { return *metaParam; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    std::unique_ptr<MidiParam> metaParam;
};
