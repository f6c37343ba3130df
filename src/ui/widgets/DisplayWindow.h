#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A transient always-on-top notice that deletes itself after a few seconds. */
class DisplayWindow : public juce::Component,
                      private juce::Timer
{
public:
    explicit DisplayWindow (const juce::String& text, int durationMs = 2500);
    void paint (juce::Graphics& g) override;

    const juce::String& getText() const noexcept { return message; }

    /** Texts of the notices shown so far in this process, newest last (tests, diagnostics). */
    static juce::StringArray getShownTexts();

private:
    void timerCallback() override;
    juce::String message;
};

/** Shows a transient notice; callable from any thread. */
void showDisplayMessage (const juce::String& text);
