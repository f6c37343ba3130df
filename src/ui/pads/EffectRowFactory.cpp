#include "ui/pads/EffectRowFactory.h"
#include "engine/EffectsHost.h"
#include "ui/pads/EffectRowUI.h"

namespace effect_rows
{
    std::unique_ptr<juce::Component> make (PluginReferencer* slot)
    {
        if (slot == nullptr)
            return nullptr;
        return std::make_unique<EffectRowUI> (slot);
    }

    PluginReferencer* slotOf (juce::Component* c)
    {
        if (auto* row = dynamic_cast<EffectRowUI*> (c))
            return row->getSlot();
        return nullptr;
    }

    void appendFor (EffectsHost& chain, std::vector<std::unique_ptr<juce::Component>>& list)
    {
        for (int i = 0; i < chain.getNumSlots(); ++i)
        {
            // The slot is held by its count while its row is built, whatever the chain does meanwhile.
            if (auto slot = chain.getSlot (i))
                if (auto row = make (slot.get()))
                    list.push_back (std::move (row));
        }
    }
}
