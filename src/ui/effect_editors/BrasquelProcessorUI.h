#pragma once

#include "EffectEditor.h"
#include "ui/widgets/OB_Button.h"

class BrasquelProcessor;

/** The saturator's editor: the inner graphic equaliser's own editor at the left and, in a
    50-px column at the right, the "Limit" and "Filter" switches over the "Q" and "Mix"
    knobs. Natural size 670 x 280. Message thread. */
class BrasquelProcessorUI : public EffectEditor,
                            public juce::Value::Listener
{
public:
    explicit BrasquelProcessorUI (BrasquelProcessor* processor);
    ~BrasquelProcessorUI() override;

    void valueChanged (juce::Value&) override {}
    void resized() override;

    juce::Component& getEqualiserEditor() noexcept { return *equaliserEditor; }
    OB_Button& getLimitSwitch() noexcept { return limitSwitch; }
    OB_Button& getFilterSwitch() noexcept { return filterSwitch; }

private:
    OB_Button limitSwitch, filterSwitch;
    std::unique_ptr<juce::Component> equaliserEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrasquelProcessorUI)
};
