#pragma once

#include "EffectEditor.h"
#include "IR_Histogram.h"

class ConvolutionProcessor;

/** The impulse tester's editor: "Mix" as a vertical bar at the left over the impulse view
    along the bottom. Natural size 300 x 120. Message thread. */
class FIRImpulseFilterUI : public EffectEditor,
                           public juce::Button::Listener,
                           public juce::ChangeListener
{
public:
    explicit FIRImpulseFilterUI (ConvolutionProcessor* processor);

    void resized() override;
    void buttonClicked (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    IR_Histogram& getHistogram() noexcept { return histogram; }

private:
    IR_Histogram histogram;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FIRImpulseFilterUI)
};
