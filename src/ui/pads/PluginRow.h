#pragma once

#include "ui/widgets/DynamicControl.h"

/** Base of the views of one slot of an effects chain: a DynamicControl that listens to its
    slot for as long as it lives and refreshes itself on each of the slot's change messages.
    Message thread. */
class PluginRow : public DynamicControl,
                  public juce::ChangeListener
{
public:
    /** slot may be null (a row that shows nothing); it is held by its count. */
    PluginRow (const juce::String& name, PluginReferencer* slot);
    ~PluginRow() override;

    /** Re-reads the slot; called for every change message of the slot. */
    virtual void refresh() {}

    /** The chain that owns the slot's effect, or null. */
    EffectsHost* getTarget() override;

    PluginReferencer* getSlot() const noexcept { return slot.get(); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }
    juce::String getTooltip() override { return "Plugin Row"; }
    void paint (juce::Graphics&) override;
    void resized() override { DynamicControl::resized(); }

protected:
    PluginReferencer::Ptr slot;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginRow)
};
