#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;
class SamplePlayer;

/** The transport module's play-mode switch: shows the pad's mode (Loop, Sample, Drum or Track)
    and, on a press, steps Loop -> Sample -> Drum -> Loop (Sample again for a clip shorter than
    0.8 of a bar); a track stays a track. Message thread. */
class PlayModeToggle : public juce::Component,
                       public juce::SettableTooltipClient,
                       public juce::ChangeListener
{
public:
    /** player may be null; it is held weakly. */
    explicit PlayModeToggle (SamplePlayer* player);
    ~PlayModeToggle() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    juce::WeakReference<InternalPlugin> player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayModeToggle)
};
