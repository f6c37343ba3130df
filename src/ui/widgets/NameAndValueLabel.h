#pragma once

#include "ParamValueWatcher.h"
#include "core/MidiParam.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <optional>

class OB_Slider;

/** The caption of a knob: its short name at rest, and the parameter's value in musical or
    physical units (bar fractions, triplets, dotted lengths, ratios, seconds, kilo-units,
    note names) for a second after each change and half a second after the mouse enters
    the knob. It is also where a value is typed (ctrl-click on the knob). Clicks pass
    through to the knob. Message thread. */
class NameAndValueLabel : public juce::Label,
                          public juce::Timer
{
public:
    NameAndValueLabel (OB_Slider* owner, const juce::String& name);
    ~NameAndValueLabel() override;

    /** Follows the knob's current parameter (or none). */
    void refreshSliderLink (OB_Slider* knob);
    /** Shows the value text for 1000 ms when the parameter's value moved since the last. */
    void showValueIfChanged();
    /** Shows the value text for 500 ms, changed or not. */
    void showValue();
    /** The value text of the owner's parameter; empty without one. Remembers the value. */
    juce::String getValueText();

    /** The value text of a parameter, as the label shows it. */
    static juce::String makeValueText (const MidiParam& parameter);
    /** The real value a typed text stands for: a number with an optional unit as the label
        writes it ("12 kHz", "1.5 s" on a "ms" parameter, "1/8 trip", "4.0:1", "C4", a value
        name). Nothing for an empty, unreadable or non-finite text. */
    static std::optional<float> parseValueText (const MidiParam& parameter, const juce::String& text);

    void setName (const juce::String& newName) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    OB_Slider* const owner;
    juce::String nameText;
    float lastValue = -1.0f;

private:
    void paintKnobCaption (juce::Graphics&, juce::Colour);

    /** The small caption's name height, found for this font, name and size. */
    struct FittedCaption
    {
        juce::Font font;
        juce::String name;
        int width = -1, height = -1;
        float nameHeight = 7.0f;
    } fittedCaption;
    void paintWideBar (juce::Graphics&);
    void paintTall (juce::Graphics&);

    std::unique_ptr<ParamValueWatcher> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndValueLabel)
};
