#pragma once

#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/OB_Button.h"
#include "ui/widgets/OB_Slider.h"
#include "core/SharedClockTimer.h"

class AudioNode;

/** The "Mixing" module: the mixing controls of one channel strip (a level meter whose fader
    is "Volume", a "Pan" knob, a "Mute" button and, for a strip that can be soloed, a "Solo"
    button beside it) under a section header with the view's
    name. The module is always 100 pixels wide: given less than 80 it shows only a wide
    meter. Its text colour fades once, 10 % per 100 ms tick, to the theme's text colour
    darkened to 5/7. The strip is not owned and outlives the view. Message thread. */
class AudioNodeUI : public juce::Component,
                    public SharedClockTimer,
                    public juce::TooltipClient
{
public:
    /** The view of strip (not null), named name (a pad's chain gives its display name);
        withSolo shows the strip's "Solo" (a pad's strip: the main processor honours it). */
    AudioNodeUI (AudioNode* strip, const juce::String& name, bool withSolo = false);
    ~AudioNodeUI() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;
    juce::String getTooltip() override { return "Mixing Control\nThe typical mixing controls for an audio node, see the mixer for more"; }

    AudioNode* getStrip() const noexcept { return strip; }
    AudioLevelIndicator& getMeter() noexcept { return meter; }
    OB_Slider& getPanKnob() noexcept { return panKnob; }
    OB_Button& getMuteButton() noexcept { return muteButton; }
    OB_Button& getSoloButton() noexcept { return soloButton; }

    /** The width the module always takes, pixels. */
    static constexpr int fixedWidth = 100;
    /** The colour the fade heads for: the theme's 10006 with red, green and blue x 5/7. */
    static juce::Colour dimmedTextColour (juce::Colour c);

private:
    AudioNode* strip;
    bool soloShown = false;
    AudioLevelIndicator meter;
    OB_Slider panKnob;
    OB_Button muteButton, soloButton;
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNodeUI)
};
