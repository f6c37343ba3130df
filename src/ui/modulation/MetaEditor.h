#pragma once

#include "AutoModEditor.h"
#include "ui/widgets/OB_Slider.h"

class MetaAutomator;

/** The meta knob's editor: one 60 x 60 dial on "Meta", centred; 400 x 400 when built.
    Message thread. */
class MetaEditor : public AutoModEditor
{
public:
    explicit MetaEditor (MetaAutomator* meta);

    void resized() override;

    OB_Slider& getKnob() noexcept { return knob; }

private:
    OB_Slider knob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaEditor)
};
