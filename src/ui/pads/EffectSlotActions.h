#pragma once

#include "engine/PluginReferencer.h"
#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** What the effect rows and the rack's panels do with a slot: the effect chooser menu with its
    shared sort order, and the floating preset windows of a slot's built-in effect.
    Message thread. */
namespace EffectSlotActions
{
    /** The chooser's grouping, a juce::KnownPluginList::SortMethod; by manufacturer at first.
        Shared by every chooser of the process. */
    extern int effectMenuSortMethod;

    /** Item ids of the "Sort By" entries: sortMenuBase + the sort method. */
    constexpr int sortMenuBase = 1000;
    /** The command that opens the plug-in list window. */
    constexpr int managePluginsCommand = 204;

    /** The known effect types grouped by effectMenuSortMethod (ids PluginReferencer::firstMenuId
        + the type's index in MySharedData::getEffectPluginTypes), "Manage Plugins", then
        "Sort By" with "ABC", "Category", "Manufacturer" and "Folder", the current one ticked. */
    juce::PopupMenu buildChooserMenu();

    /** Carries out a chooser result: 0 and the command do nothing here, a "Sort By" entry
        changes the sort order, any other id loads that type into slot (when there is one). */
    void handleChooserResult (int result, PluginReferencer* slot);

    /** Shows the chooser asynchronously under target; the slot is held until it closes. */
    void showChooser (juce::Component& target, PluginReferencer::Ptr slot);

    /** Moves listener from the slot in held to next and holds next instead; nothing when next
        is null or already held. True when it moved. */
    bool followSlot (PluginReferencer::Ptr& held, PluginReferencer* next, juce::ChangeListener& listener);

    /** Opens a "Save Preset" panel for processor over a backdrop; nothing for null. */
    void openSavePanel (InternalPlugin* processor);

    /** Opens the preset browser of processor, titled with its name and " Presets", over a
        backdrop; nothing for null. */
    void openPresetBrowser (InternalPlugin* processor, float scale);
}
