/*
 * Builds and answers the effect chooser menu, moves change listeners between slots and opens the
 * preset windows. A choice travels from buildChooserMenu() through the asynchronous menu to
 * handleChooserResult(), which either stores a new sort order or passes the id to the slot. The
 * sort order is a single variable, so a change made in one chooser shows in the next menu that is
 * built, wherever it opens.
 */
#include "EffectSlotActions.h"
#include "EffectRowUI.h"
#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "online/PresetBrowserLayout.h"
#include "presets_library/PresetSavePanel.h"
#include "ui/widgets/Screen.h"
#include "ui/widgets/SettingsWindow.h"

using namespace juce;

namespace EffectSlotActions
{
    int effectMenuSortMethod = KnownPluginList::sortByManufacturer;

    PopupMenu buildChooserMenu()
    {
        SharedResourcePointer<MySharedData> shared;
        PopupMenu menu;
        KnownPluginList::addToMenu (menu, shared->getEffectPluginTypes(),
                                    (KnownPluginList::SortMethod) effectMenuSortMethod);
        menu.addCommandItem (&shared->commandManager, managePluginsCommand);

        PopupMenu sortBy;
        const std::pair<int, const char*> orders[] = { { KnownPluginList::sortAlphabetically, "ABC" },
                                                       { KnownPluginList::sortByCategory, "Category" },
                                                       { KnownPluginList::sortByManufacturer, "Manufacturer" },
                                                       { KnownPluginList::sortByFileSystemLocation, "Folder" } };
        // The id carries the method itself, so handleChooserResult() gets it back by subtracting
        // sortMenuBase: a method of value 2 has the id 1002.
        for (auto [method, text] : orders)
            sortBy.addItem (sortMenuBase + method, text, true, effectMenuSortMethod == method);
        menu.addSubMenu ("Sort By", sortBy);
        return menu;
    }

    void handleChooserResult (int result, PluginReferencer* slot)
    {
        if (result == 0 || result == managePluginsCommand)
            return;
        // This range has to be tested before the slot is used, or a sort id would reach
        // setFromMenuResult() as if it were an effect's.
        if (result >= sortMenuBase && result <= sortMenuBase + 100)
        {
            effectMenuSortMethod = result - sortMenuBase;
            return;
        }
        if (slot != nullptr)
            slot->setFromMenuResult (result);
    }

    void showChooser (Component& target, PluginReferencer::Ptr slot)
    {
        buildChooserMenu().showMenuAsync (PopupMenu::Options().withTargetComponent (&target),
                                          [slot] (int result) { handleChooserResult (result, slot.get()); });
    }

    bool followSlot (PluginReferencer::Ptr& held, PluginReferencer* next, ChangeListener& listener)
    {
        if (next == nullptr || next == held.get())
            return false;
        // The listener leaves the old slot first, because the assignment to held may drop the last
        // reference to it.
        if (held != nullptr)
            held->removeChangeListener (&listener);
        held = next;
        held->addChangeListener (&listener);
        return true;
    }

    void openSavePanel (InternalPlugin* processor)
    {
        if (processor == nullptr)
            return;
        // The windows close before their processor is deleted.
        PluginEffect::setReleaseHook (&EffectRowUI::releaseEditorsOf);
        new Screen (new SettingsWindow ("Save Preset", new PresetSavePanel (processor), 1.25f, processor),
                    [] (Component*) {});
    }

    void openPresetBrowser (InternalPlugin* processor, float scale)
    {
        if (processor == nullptr)
            return;
        // Set here as well as in openSavePanel(), since either window may be the first to open.
        PluginEffect::setReleaseHook (&EffectRowUI::releaseEditorsOf);
        new Screen (new SettingsWindow (processor->getName() + " Presets", new PresetBrowserLayout (processor), scale, processor),
                    [] (Component*) {});
    }
}
