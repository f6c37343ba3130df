#pragma once

#include "engine/PluginReferencer.h"
#include "core/MySharedData.h"
#include "ui/widgets/ColorShiftingComponent.h"

/** The rack panel's effect chooser: shows the slot's effect ("Effect" while empty) and opens
    the effect chooser on a press. Unlike an effect row's load button it never unloads.
    Message thread. */
class EffectSelector : public ColorShiftingComponent,
                       public juce::ChangeListener
{
public:
    /** slot may be null (shows " - "). */
    explicit EffectSelector (PluginReferencer* slot);
    ~EffectSelector() override;

    /** Follows another slot; null is ignored. */
    void setSlot (PluginReferencer* newSlot);
    PluginReferencer* getSlot() const noexcept { return slot.get(); }

    /** The text the selector shows. */
    juce::String getCaption() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

private:
    PluginReferencer::Ptr slot;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectSelector)
};
