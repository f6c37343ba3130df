#pragma once

#include "LooperSpacePad.h"
#include "ui/widgets/OB_Button.h"
#include "core/SharedClockTimer.h"
#include <vector>

class TavrinProcessor;

/** The carousel of loop pads, one per pad player of the main processor. The focused pad
    sits at the front, largest; the others lie round an ellipse behind it and glide a tenth
    of the way to their places every 50 ms tick (the layout is the animation); the ticks stop
    once every pad has arrived and start again with the processor's next change message (a
    new focus or pad count) or a new size. In landscape
    the ellipse is centred at (W/2, H/3) with the front at the bottom; otherwise at
    (W/3, H/2) with the front on the right. Two buttons step the focus. Message thread. */
class LoopSpaceDisplay : public ColorShiftingComponent,
                         public juce::Button::Listener,
                         public SharedClockTimer,
                         public juce::ChangeListener
{
public:
    /** processor is not owned and must outlive the display. */
    explicit LoopSpaceDisplay (TavrinProcessor* processor);
    ~LoopSpaceDisplay() override;

    void paint (juce::Graphics&) override;
    /** The carousel layout: one glide step of every pad. */
    void resized() override;
    /** Every 50 ms while pads glide: one layout step. */
    void timerCallback() override;
    /** Follows the processor's player count. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override {}

    int getNumLoopPads() const noexcept { return loopPads.size(); }
    LooperSpacePad* getLoopPad (int index) const noexcept { return loopPads[index]; }
    /** The stored centre of pad index (pixels of the display); (0, 0) before it moves. */
    juce::Point<float> getPadCentre (int index) const;
    OB_Button& getNextButton() noexcept { return nextButton; }
    OB_Button& getPreviousButton() noexcept { return previousButton; }

private:
    /** One glide step of every pad; answers whether any pad is still on its way. */
    bool layOutPads();

    TavrinProcessor* processor;
    juce::OwnedArray<LooperSpacePad> loopPads;
    OB_Button nextButton, previousButton;
    std::vector<juce::Point<float>> positions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopSpaceDisplay)
};
