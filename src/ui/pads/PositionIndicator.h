#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

class InternalPlugin;
class SamplePlayer;

/** One cue marker of a waveform view: a thin child component that shows where one of the
    pad's eight cue points lies in the view, moves the cue when dragged and unsets it on
    Delete or backspace. Message thread. */
class PositionIndicator : public juce::Component,
                          public juce::KeyListener
{
public:
    /** player may be null; it is held weakly. */
    explicit PositionIndicator (SamplePlayer* player);
    ~PositionIndicator() override;

    void setSamplePlayer (SamplePlayer* newPlayer);
    SamplePlayer* getSamplePlayer() const;

    /** Places the marker over its cue for a view of the clip fractions viewStart ..
        viewStart + viewWidth (in its parent's bounds, 4 pixels of margin each side), and shows
        it; hides it when the cue is unset (-1) or outside the view. */
    void updatePosition (float viewStart, float viewWidth);

    /** The cue (0..7) the marker shows. */
    int index = 0;
    /** Drawn brighter when set; the parent marks its last clicked marker. */
    bool selected = false;
    /** Called on every press on the marker. */
    std::function<void()> onClick;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

private:
    juce::WeakReference<InternalPlugin> player;
    float viewStart = 0.0f, viewWidth = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PositionIndicator)
};
