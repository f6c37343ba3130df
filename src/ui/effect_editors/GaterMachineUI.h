#pragma once

#include "EffectEditor.h"
#include "ChanceSequenceUI.h"

class GaterProcessor;

/** The chance gate's editor: the step chances across the top half and the envelope's
    "Attack" and "Release" knobs, square, below. Natural size 450 x 200. Message thread. */
class GaterMachineUI : public EffectEditor,
                       public juce::SettableTooltipClient
{
public:
    explicit GaterMachineUI (GaterProcessor* processor);
    ~GaterMachineUI() override;

    void resized() override;

    ChanceSequenceUI& getChanceView() noexcept { return chanceView; }

private:
    ChanceSequenceUI chanceView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterMachineUI)
};
