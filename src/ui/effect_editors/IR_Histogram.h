#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ConvolutionProcessor;

/** The impulse panel of the impulse tester: the shared hover-panel frame, repainted twice a
    second; it draws nothing of the impulse itself. It lets clicks through to the controls the
    owner lays over it. The owner places it. Message thread. */
class IR_Histogram : public juce::Component,
                     private juce::Timer
{
public:
    /** processor is not owned and not read by the drawing; it may be null. */
    explicit IR_Histogram (ConvolutionProcessor* processor);
    ~IR_Histogram() override;

    void paint (juce::Graphics&) override;

    /** The loaded impulse's file name and length, or "No impulse" (for the owner's texts). */
    juce::String getCaption() const;

    static constexpr int repaintMs = 500;

private:
    void timerCallback() override { repaint(); }

    ConvolutionProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IR_Histogram)
};
