#pragma once

#include "AP_Layout.h"
#include "CachedPicture.h"
#include "core/MySharedData.h"
#include "core/SharedClockTimer.h"
#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;

/** The editor frame every processor's createEditor returns: the header bar (which owns the
    processor's content) scaled to the frame's width, a soft vignette over everything that
    follows the window across the screen, the momentary "Live" behaviour, and the frame's
    width and theme colour remembered in the processor's settings. Message thread. */
class AP_Editor : public juce::AudioProcessorEditor,
                  public SharedClockTimer
{
public:
    /** processor must be an InternalPlugin; content is taken over by the header bar. */
    AP_Editor (juce::Component* content, juce::AudioPluginInstance* processor);
    ~AP_Editor() override;

    AP_Layout& getLayout() noexcept { return layout; }
    juce::Component* getContent() const noexcept { return layout.getContent(); }
    juce::TextButton& getD2DButton() noexcept { return d2dButton; }
    juce::Point<int> getLastTopLevelPosition() const noexcept { return lastTopLevelPosition; }

    /** Alpha of the vignette's outer colour for a frame of that width: 0 below 500, rising
        to 128 at 800 and beyond. */
    static juce::uint8 vignetteAlpha (int width) noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void timerCallback() override;
    void parentHierarchyChanged() override;

private:
    bool isLiveOn() const;

    AP_Layout layout;
    InternalPlugin* processor;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::TextButton d2dButton;
    juce::Point<int> lastTopLevelPosition;
    CachedPicture vignette;
    int naturalW = 0, naturalH = 0;
    bool inResized = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
