#pragma once

#include "EffectPanel.h"
#include "engine/EffectsHost.h"

/** The pad module "Effects Rack": four effect panels side by side on the first four slots of
    a chain, which it keeps at four slots or more. Rebinds its panels on every change message
    of the chain. Message thread. */
class EffectsRack : public ColorShiftingComponent,
                    public juce::TooltipClient,
                    public juce::ChangeListener
{
public:
    static constexpr int numPanels = 4;

    /** chain may be null (four panels on no slot). */
    explicit EffectsRack (EffectsHost* chain);
    ~EffectsRack() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { rebind(); }
    juce::String getTooltip() override { return "Effects Rack\nQuick control of an effects chain"; }

    EffectPanel* getPanel (int index) const noexcept { return panels[index]; }
    EffectsHost* getChain() const { return referencer->getEffectsHost(); }

private:
    void rebind();

    EffectsReferencer::Ptr referencer;
    juce::OwnedArray<EffectPanel> panels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsRack)
};
