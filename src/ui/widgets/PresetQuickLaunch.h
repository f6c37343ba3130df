#pragma once

#include "ColorShiftingComponent.h"
#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;

/** The header's row of ten favourite-preset slots of one processor. The slots are read from
    the processor's favourites when the row is built and written back when it is destroyed.
    Message thread. */
class PresetQuickLaunch : public ColorShiftingComponent
{
public:
    /** One slot: empty (" - set - " and "+": a click stores the current preset) or filled
        (the name and "x": a click loads it, a click on the "x" empties it). */
    class PresetButton : public ColorShiftingComponent,
                         public juce::AudioProcessorListener
    {
    public:
        explicit PresetButton (InternalPlugin* processor);
        ~PresetButton() override;

        const juce::String& getPresetName() const noexcept { return presetName; }
        void setPresetName (const juce::String& name) { presetName = name; repaint(); }

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    private:
        InternalPlugin* processor;
        juce::String presetName;
    };

    static constexpr int numSlots = 10;

    explicit PresetQuickLaunch (InternalPlugin* processor);
    ~PresetQuickLaunch() override;

    PresetButton& getButton (int index) { return *buttons[index]; }
    /** Number of slots a row of that width shows: width / 100, 4 to 10. */
    static int slotsForWidth (int width) noexcept { return juce::jlimit (4, 10, width / 100); }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    InternalPlugin* processor;
    juce::OwnedArray<PresetButton> buttons;
};
