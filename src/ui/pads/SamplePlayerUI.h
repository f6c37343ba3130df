#pragma once

#include "ui/pads/LaunchButton.h"
#include "ui/pads/PlayButton.h"
#include "ui/pads/PlayModeToggle.h"
#include "ui/pads/StopButton.h"
#include "ui/pads/WaveformViewer.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include <memory>

class InternalPlugin;
class SamplePlayer;

/** The "Transport" module of one pad: its waveform on top, a large launch button at the bottom
    left, small play, stop, record and stack buttons beside it and the play-mode switch at the
    right. Narrower than 100 pixels it drops the waveform. Message thread. */
class SamplePlayerUI : public juce::Button::Listener,
                       public ColorShiftingComponent,
                       public juce::TooltipClient,
                       public juce::ChangeListener
{
public:
    /** player must not be null; it is held weakly. */
    explicit SamplePlayerUI (SamplePlayer* player);
    ~SamplePlayerUI() override;

    static constexpr int defaultWidth = 300, defaultHeight = 180;

    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::String getTooltip() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void buttonClicked (juce::Button*) override {}

    WaveformViewer& getWaveform() noexcept { return waveform; }
    PlayModeToggle& getModeToggle() noexcept { return modeToggle; }
    LaunchButton& getLaunchButton() noexcept { return launchButton; }
    PlayButton& getPlayButton() noexcept { return *playButton; }
    StopButton& getStopButton() noexcept { return *stopButton; }
    OB_Button& getRecordButton() noexcept { return *recordButton; }
    OB_Button& getStackButton() noexcept { return *stackButton; }

private:
    juce::WeakReference<InternalPlugin> player;
    WaveformViewer waveform;
    PlayModeToggle modeToggle;
    LaunchButton launchButton;
    std::unique_ptr<PlayButton> playButton;
    std::unique_ptr<StopButton> stopButton;
    std::unique_ptr<OB_Button> recordButton, stackButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerUI)
};
