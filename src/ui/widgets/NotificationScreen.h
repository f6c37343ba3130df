#pragma once

#include "ColorShiftingComponent.h"

class InternalPlugin;

/** A transparent overlay over the header bar that shows itself while its processor
    downloads, loads, saves or has a status message, with a centred box of text (" Saving ",
    " Uploading " or the message) with animated dots and an optional progress bar. Never
    takes mouse clicks; inert once the processor is gone. Message thread. */
class NotificationScreen : public ColorShiftingComponent,
                           private juce::Timer
{
public:
    explicit NotificationScreen (InternalPlugin* processor);

    /** The text the box shows now; empty when the screen draws only its colour refresh. */
    juce::String getStatusText() const;
    int getDotCount() const noexcept { return dotCount; }
    /** The progress bar's filled area for a progress p in a screen of size w x h. */
    static juce::Rectangle<float> getProgressFill (float p, int w, int h);

    void resized() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    juce::WeakReference<InternalPlugin> processor;
    int dotCount = 0;
};
