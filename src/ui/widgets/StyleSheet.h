#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's look and feel. Colours are looked up by numeric id. */
class StyleSheet : public juce::LookAndFeel_V4
{
public:
    StyleSheet();
    ~StyleSheet() override = default;

    /** Derives the whole colour theme from one seed colour. Message thread. */
    void setSeedColour (juce::Colour seed);
    juce::Colour getSeedColour() const noexcept { return seedColour; }

private:
    juce::Colour seedColour { juce::Colours::darkblue.withBrightness (0.25f).withMultipliedSaturation (0.5f) };
};

/** Installs a StyleSheet as JUCE's default look and feel unless the default already is one. */
void ensureStyleSheet();

/** Uninstalls and deletes the StyleSheets created by ensureStyleSheet (shared-state shutdown). */
void releaseStyleSheet();
