#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Readers of popup menus for the menu tests: texts, sub-menus and ids. Message thread. */
namespace test::ui
{
    /** Texts of the items and sub-menus of a menu, in order (separators left out). */
    inline juce::StringArray menuTexts (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                texts.add (it.getItem().text);
        return texts;
    }

    /** The sub-menu of that name at the top level of menu, or null. */
    inline const juce::PopupMenu* findSubMenu (const juce::PopupMenu& menu, const juce::String& name)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == name)
                return it.getItem().subMenu.get();
        return nullptr;
    }

    /** True when an item anywhere in menu (sub-menus included) has that id. */
    inline bool hasItemId (const juce::PopupMenu& menu, int id)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID == id)
                return true;
        return false;
    }

    /** The id of the first item (not a sub-menu) of that text anywhere in menu; 0 when none. */
    inline int findItemId (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text && it.getItem().subMenu == nullptr)
                return it.getItem().itemID;
        return 0;
    }
}
