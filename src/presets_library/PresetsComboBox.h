#pragma once

#include "ui/widgets/OB_ComboBox.h"
#include <juce_audio_processors/juce_audio_processors.h>

/** A processor's preset selector: lists its preset names and loads the one picked; follows
    the processor's changes. Message thread. */
class PresetsComboBox : public OB_ComboBox,
                        public juce::AudioProcessorListener,
                        public juce::ChangeListener
{
public:
    explicit PresetsComboBox (juce::AudioProcessor& processor);
    ~PresetsComboBox() override;

    /** Fills the list again from the processor's names and selects the current preset. */
    void refresh();

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

private:
    void picked();

    juce::AudioProcessor& processor;
    bool refreshing = false;
};
