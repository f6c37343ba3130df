#include "ui/pads/EffectRowFactory.h"
#include "engine/EffectsHost.h"
#include "ui/widgets/DynamicControl.h"

namespace
{
    /** A collapsed strip on the slot, standing in for the full effect row. */
    class SlotStrip : public DynamicControl
    {
    public:
        explicit SlotStrip (PluginReferencer* s) : DynamicControl ("Effect Row", nullptr), slot (s)
        {
            expandedWidth = 250;
            setSize (20, 150);
        }

        PluginReferencer::Ptr slot;
    };
}

namespace effect_rows
{
    std::unique_ptr<juce::Component> make (PluginReferencer* slot)
    {
        if (slot == nullptr)
            return nullptr;
        return std::make_unique<SlotStrip> (slot);
    }

    PluginReferencer* slotOf (juce::Component* c)
    {
        if (auto* strip = dynamic_cast<SlotStrip*> (c))
            return strip->slot.get();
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
