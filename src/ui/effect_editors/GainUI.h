#pragma once

#include "EffectEditor.h"

class GainProcessor;

/** The Gain effect's editor: its one knob, 60 x 60, centred at any size. Natural size
    150 x 150. Message thread. */
class GainUI : public EffectEditor
{
public:
    explicit GainUI (GainProcessor* processor);

    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainUI)
};
