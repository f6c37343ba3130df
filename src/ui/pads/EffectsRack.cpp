/*
 * Binds four effect panels to the first slots of a chain and lays them out in equal columns. A
 * change message runs rebind(), which adds slots the chain lacks and hands the panels their slots
 * again.
 */
#include "EffectsRack.h"

using namespace juce;

EffectsRack::EffectsRack (EffectsHost* chain) : referencer (new EffectsReferencer())
{
    referencer->setEffectsHost (chain);
    setName ("Effects Rack");
    setComponentID ("Control5");
    setInterceptsMouseClicks (false, true);
    for (int i = 0; i < numPanels; ++i)
    {
        auto* panel = panels.add (new EffectPanel (chain != nullptr ? chain->getOrAddSlot (i) : nullptr));
        addAndMakeVisible (panel);
    }
    referencer->addChangeListener (this);
    rebind();
    setSize (400, 200);
}

EffectsRack::~EffectsRack()
{
    referencer->removeChangeListener (this);
}

void EffectsRack::rebind()
{
    auto* chain = referencer->getEffectsHost();
    if (chain == nullptr)
        return;
    // Starting at the last panel adds the lacking slots in the first pass. A refused addition ends
    // the inner loop, which could otherwise run forever.
    for (int i = panels.size(); --i >= 0;)
    {
        while (chain->getNumSlots() <= i)
            if (! chain->addEffectSlot())
                break;
        if (auto slot = chain->getSlot (i))
            panels.getUnchecked (i)->setSlot (slot.get());
    }
}

void EffectsRack::resized()
{
    const int n = panels.size();
    if (n == 0)
        return;
    // A width of 402 gives a = 100.5, so the panels start at 0, 100, 201 and 301, each 100 wide.
    const float a = (float) getWidth() / (float) n;
    for (int i = 0; i < n; ++i)
        panels.getUnchecked (i)->setBounds ((int) ((float) i * a), 0, (int) a, getHeight());
}
