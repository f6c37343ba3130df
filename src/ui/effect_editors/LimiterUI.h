#pragma once

#include "EffectEditor.h"

class LimiterProcessor;

/** The limiter effect's editor: its knob panel fills the editor. The editor's own knobs (one
    per parameter) are never placed. Natural size 450 x 250. Message thread. */
class LimiterUI : public EffectEditor,
                  public juce::SettableTooltipClient
{
public:
    explicit LimiterUI (LimiterProcessor* processor);

    /** "Threshold", "Attack" and "Release" as knobs in a row when the panel is wider than
        high, else in a column; each a quarter of the larger side square, half a quarter in
        from the top left. "Pre" and "Post" are not placed. */
    class LimiterControls : public EffectEditor
    {
    public:
        explicit LimiterControls (LimiterProcessor* processor);

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterControls)
    };

    LimiterControls& getControls() noexcept { return controls; }

    void resized() override;

private:
    LimiterControls controls;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterUI)
};
