#pragma once

#include "modulation/AutoMod.h"
#include "core/InternalPlugin.h"

/** Helpers the modulation page and the modulator strip share when they match their tabs to
    the processor's modulator slots. Message thread. */
namespace ModSlots
{
    /** The modulator in slot i; a type picked for it since (marked cleared) is applied first,
        so the tab shows the new modulator. Null for an empty slot. */
    inline AutoMod::Ptr modulatorFor (InternalPlugin& p, int i)
    {
        auto mod = p.getModulator (i);
        if (mod != nullptr && mod->cleared.load())
        {
            p.setModType (i, mod->type.load());
            if (auto fresh = p.getModulator (i); fresh != nullptr && fresh->type.load() == mod->type.load())
                mod = fresh;
        }
        return mod;
    }

    /** The index of the tab showing modulator m, or -1. */
    template <typename TabArray>
    int indexOfTab (const TabArray& tabs, const AutoMod* m)
    {
        for (int k = 0; k < tabs.size(); ++k)
            if (tabs.getUnchecked (k)->getModulator() == m)
                return k;
        return -1;
    }

    /** Matches tabs to the processor's modulator slots, in order: a tab whose modulator moved
        moves with it (then moved (from, to)), a modulator without a tab gets a new one shown in
        parent (then added (index, modulator)), and the tabs past the last slot go (each
        removedLast () after its tab went). */
    template <typename Tab, typename Moved, typename Added, typename RemovedLast>
    void syncTabs (juce::Component& parent, InternalPlugin& p, juce::OwnedArray<Tab>& tabs, Moved moved, Added added,
                   RemovedLast removedLast)
    {
        for (int i = 0; i < p.getNumModulators(); ++i)
        {
            auto mod = modulatorFor (p, i);
            if (mod == nullptr)
                continue;
            const int j = indexOfTab (tabs, mod.get());
            if (j == i)
                continue;
            if (j >= 0)
            {
                tabs.move (j, i);
                moved (j, i);
                continue;
            }
            parent.addAndMakeVisible (tabs.insert (i, new Tab (mod)));
            added (i, mod);
        }
        while (tabs.size() > p.getNumModulators())
        {
            parent.removeChildComponent (tabs.getLast());
            tabs.removeLast();
            removedLast();
        }
    }

    /** Shows every tab in parent, tinted with its modulator's colour; a click on tab i calls
        pick (i). */
    template <typename TabArray, typename Pick>
    void showTabs (juce::Component& parent, TabArray& tabs, Pick pick)
    {
        for (int i = 0; i < tabs.size(); ++i)
        {
            auto* tab = tabs.getUnchecked (i);
            if (tab->getParentComponent() != &parent)
                parent.addAndMakeVisible (tab);
            if (auto* m = tab->getModulator())
                tab->setColour (juce::TextButton::buttonColourId, m->getColour());
            tab->onClick = [pick, i] { pick (i); };
        }
    }
}
