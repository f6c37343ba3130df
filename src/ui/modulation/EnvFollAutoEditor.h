#pragma once

#include "AutoModEditor.h"
#include "ui/widgets/OB_Slider.h"
#include "ui/widgets/SyncRepaintProxy.h"
#include "core/SharedClockTimer.h"
#include <array>
#include <memory>

class EnvFollAutomator;

/** The envelope follower's editor: a two-thumb level slider that sets the dB window the
    follower maps onto 0..1 and shows the input peak, a scrolling chart of the held level
    and the output, and the timing knobs. Message thread. */
class EnvFollAutoEditor : public AutoModEditor
{
public:
    /** The dB window, -60 .. 0 dB, over a bar of the input peak. It writes the follower's
        window only while a mouse button is down on it; thumbs that meet store a 1 dB
        window. Repaints every 50 ms. */
    class RangeTrigger : public juce::Slider,
                         public SharedClockTimer
    {
    public:
        explicit RangeTrigger (EnvFollAutomator* follower);
        ~RangeTrigger() override;

        void paint (juce::Graphics&) override;
        void timerCallback() override { repaint(); }
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        /** The window stored for thumbs at lo and hi (dB): hi at least lo, and thumbs that
            meet widened to 1 dB inside -60 .. 0. */
        static std::pair<float, float> windowForThumbs (float lo, float hi);
        /** Fraction 0..1 of the height that the level bar fills for a peak amplitude. */
        static float levelFraction (float peak);

    private:
        void thumbsMoved();
        void storeThumbs();

        EnvFollAutomator* follower;
        bool pressed = false;
    };

    /** The strip chart: each repaint scrolls it 2 px and draws the newest output and held
        level at the right edge; resizing clears it. Repaints at most 40 times a second while
        showing. */
    class HistGraph : public ColorShiftingComponent,
                      public SyncRepaintProxy
    {
    public:
        HistGraph();

        void paint (juce::Graphics&) override;
        void resized() override;

        EnvFollAutomator* follower = nullptr;
        juce::Image chart { juce::Image::RGB, 100, 50, true };
        float previousOutput = 0.0f, previousInput = 0.0f;
    };

    explicit EnvFollAutoEditor (EnvFollAutomator* follower);
    ~EnvFollAutoEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    RangeTrigger& getRangeSlider() noexcept { return rangeSlider; }
    HistGraph& getChart() noexcept { return chart; }
    /** Knobs in construction order: "Attack", "Release", "Attack Slope", "Release Slope", "Sync", "Hold". */
    OB_Slider& getKnob (int index) noexcept { return *knobs[(size_t) index]; }

private:
    EnvFollAutomator* follower;
    std::array<std::unique_ptr<OB_Slider>, 6> knobs;
    HistGraph chart;
    RangeTrigger rangeSlider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollAutoEditor)
};
