/*
 * Follows one slot: the target chain is looked up from its current effect on each request, so a
 * changed effect needs no update here.
 */
#include "PluginRow.h"
#include "ui/widgets/PanelPainters.h"

using namespace juce;

namespace
{
    // An empty slot gives null.
    EffectsHost* chainOf (PluginReferencer* slot)
    {
        return slot != nullptr && slot->getEffect() != nullptr ? slot->getEffect()->chain : nullptr;
    }
}

PluginRow::PluginRow (const String& name, PluginReferencer* s)
    : DynamicControl (name, chainOf (s)), slot (s)
{
    setName (name);
    setColourShift (-0.02f, 1.0f);
    setSize (20, 150);
    if (slot != nullptr)
        slot->addChangeListener (this);
}

PluginRow::~PluginRow()
{
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

EffectsHost* PluginRow::getTarget()
{
    return chainOf (slot.get());
}

void PluginRow::paint (Graphics& g)
{
    // Nothing is drawn while the row is being animated.
    if (animator.isAnimating (this))
        return;
    auto* fx = slot != nullptr ? slot->getEffect() : nullptr;
    // Only a loaded instrument gets the two-tone panel; anything else, including an empty slot,
    // uses the base's look.
    if (fx != nullptr && fx->hasProcessor() && fx->getLoadedDescription().isInstrument)
    {
        refreshShiftedColours();
        paintTwoTonePanel (g, *this);
        return;
    }
    DynamicControl::paint (g);
}
