#pragma once

#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/OB_Button.h"
#include "ui/widgets/OB_Slider.h"
#include "core/SharedClockTimer.h"
#include <array>
#include <memory>

class TavrinProcessor;

/** The main processor's loop commands beside the loop display: the "New Loop" and
    "Selected Loop" button rows, speed, pitch, tempo and stack-decay sliders, resync and
    sync buttons, the master tempo lock (shown only inside a host), the current tempo and
    meters of the thru and loops strips. Every control is bound to one of the processor's
    parameters; the panel only shows and sets them. Message thread. */
class TavrinControlPanel : public ColorShiftingComponent,
                           public SharedClockTimer
{
public:
    /** processor is not owned and must outlive the panel. */
    explicit TavrinControlPanel (TavrinProcessor* processor);
    ~TavrinControlPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Every 100 ms: repaints when the play head's tempo changed. */
    void timerCallback() override;

    /** The button on processor parameter index (0..7, 11, 12, 13), else null. */
    OB_Button* getButton (int parameterIndex) const;
    /** The slider on processor parameter index (8, 9, 10, 14), else null. */
    OB_Slider* getSlider (int parameterIndex) const;
    AudioLevelIndicator& getThruMeter() noexcept { return *thruMeter; }
    AudioLevelIndicator& getLoopsMeter() noexcept { return *loopsMeter; }
    /** The tempo last drawn, bpm; -1 before the first poll. */
    float getShownTempo() const noexcept { return shownTempo; }
    /** Where the tempo is written: beside "Master Sync" while that shows, else over the
        right half of the top row. */
    juce::Rectangle<int> getTempoTextArea();

    /** The processor parameters of the buttons and of the sliders, in building order. */
    static constexpr std::array<int, 11> buttonParams { 0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13 };
    static constexpr std::array<int, 4> sliderParams { 8, 9, 10, 14 };

private:
    TavrinProcessor* processor;
    std::array<std::unique_ptr<OB_Button>, buttonParams.size()> buttons;
    std::array<std::unique_ptr<OB_Slider>, sliderParams.size()> sliders;
    std::unique_ptr<AudioLevelIndicator> thruMeter, loopsMeter;
    float shownTempo = -1.0f;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavrinControlPanel)
};
