#pragma once

#include "ui/widgets/ColorShiftingComponent.h"

class ConvolutionProcessor;

/** The impulse view of the impulse tester: a bar as long as the loaded impulse is against the
    longest one allowed, with the impulse's file name and length, or "No impulse". Reads the
    processor on a 333 ms timer. The owner places it. Message thread. */
class IR_Histogram : public ColorShiftingComponent,
                     private juce::Timer
{
public:
    explicit IR_Histogram (ConvolutionProcessor* processor);
    ~IR_Histogram() override;

    void paint (juce::Graphics&) override;

    /** The text the view shows for the processor's current impulse. */
    juce::String getCaption() const;

private:
    void timerCallback() override;

    ConvolutionProcessor* processor;
    int shownLength = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IR_Histogram)
};
