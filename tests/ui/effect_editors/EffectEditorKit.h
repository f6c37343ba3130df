#pragma once

#include "ui/modulation/ModEditorKit.h"
#include "core/InternalPlugin.h"
#include "core/InternalPluginFactory.h"
#include "engine/PluginWindow.h"
#include <memory>

/** Helpers for the effect editor tests: an effect from the factory, its editor, the first
    descendant of a class, and opening and closing the effect's window. Message thread. */
namespace test::fxui
{
    /** The factory's effect of that type id, owned. */
    inline std::unique_ptr<InternalPlugin> makeEffect (int typeId)
    {
        return std::unique_ptr<InternalPlugin> (createInternalPlugin (typeId));
    }

    /** The first component of class T at or below c (depth first), or null. */
    template <typename T>
    T* findDescendant (juce::Component& c)
    {
        if (auto* t = dynamic_cast<T*> (&c))
            return t;
        for (auto* child : c.getChildren())
            if (auto* t = findDescendant<T> (*child))
                return t;
        return nullptr;
    }

    /** The tip the tooltip window would show with the pointer at a local position: the
        tooltip of the component right under it (the window asks no parent). */
    inline juce::String tipAt (juce::Component& editor, juce::Point<int> position)
    {
        auto* under = editor.getComponentAt (position);
        if (auto* client = dynamic_cast<juce::TooltipClient*> (under))
            return client->getTooltip();
        return {};
    }

    /** Opens the effect's window on screen, checks that it shows an editor of class T, closes
        it and checks that it is gone. */
    template <typename T>
    void opensAndClosesInItsWindow (InternalPlugin& effect)
    {
        const int before = PluginWindow::getNumOpen();
        auto* window = PluginWindow::showFor (&effect);
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->showsOwnEditor());
        EXPECT_TRUE (window->isOnDesktop());
        EXPECT_NE (findDescendant<T> (*window), nullptr);
        EXPECT_EQ (PluginWindow::getNumOpen(), before + 1);
        test::pumpFor (50);
        PluginWindow::closeFor (&effect);
        EXPECT_EQ (PluginWindow::getNumOpen(), before);
        EXPECT_TRUE (test::deliverPending());
    }
}
