#pragma once

#include "EffectEditor.h"
#include "FilterGraph.h"
#include "WaveGeneratorGraph.h"

class DelayProcessor;

/** The two-tap delay's editor: the taps side by side in identical columns (level, feedback,
    pan and time; the tap's filter response with its filter knobs; the waveform of the tap's
    LFO between its four knobs), "Dry" and "Wet" as vertical bars at the right edge. A
    filter type with a gain shows the tap's "Gain" knob (at the next layout) and moves the
    graph's vertical drag to it. Below 100 x 200 the layout is left as it was. Message
    thread. */
class DelayUI : public EffectEditor,
                public juce::Button::Listener,
                public juce::ChangeListener
{
public:
    explicit DelayUI (DelayProcessor* processor);
    ~DelayUI() override;

    /** The caption a knob shows for a parameter name: a tap's " 1" or " 2" dropped, then
        an "LFO " prefix (empty when nothing follows it). */
    static juce::String captionFor (const juce::String& parameterName);

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override {}

    FilterGraph& getFilterGraph (int tap) const noexcept { return *filterGraphs[tap]; }
    /** Null for a tap whose modulator is no LFO. */
    WaveGeneratorGraph* getLfoGraph (int tap) const noexcept { return lfoGraphs[tap]; }

private:
    /** Binds each filter graph's vertical drag to its tap's "Gain" while that is enabled,
        else to its "Res". */
    void bindVerticalAxes();

    DelayProcessor* delay;
    juce::OwnedArray<FilterGraph> filterGraphs;
    juce::OwnedArray<WaveGeneratorGraph> lfoGraphs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayUI)
};
