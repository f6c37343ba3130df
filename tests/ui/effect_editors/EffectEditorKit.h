#pragma once

#include "ui/modulation/ModEditorKit.h"
#include "core/MySharedData.h"
#include "ui/widgets/StyleSheet.h"
#include "core/InternalPlugin.h"
#include "core/InternalPluginFactory.h"
#include "engine/PluginWindow.h"
#include <memory>

/** Helpers for the effect editor tests: a data-root fixture with the look and feel and a known
    shared sample rate, an on-screen parent for a view (graphs paint only while their
    parent shows), an effect from the factory, the first descendant of a class, the tip the
    tooltip window would show, and opening and closing an effect's window. Message thread. */
namespace test::fxui
{
    class EditorTest : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            savedRate = shared->sampleRate.load();
            shared->sampleRate = 48000.0;
        }
        void TearDown() override { shared->sampleRate = savedRate; }

        juce::SharedResourcePointer<MySharedData> shared;
        double savedRate = 44100.0;
    };

    /** A view inside a themed parent that fills the parent, on the desktop at (60, 60). */
    class OnScreen
    {
    public:
        OnScreen (juce::Component& view, int w, int h) : backdrop (std::unique_ptr<juce::Component> (&view))
        {
            test::modui::show (backdrop, w, h);
        }
        ~OnScreen() { backdrop.editor.release(); }

        juce::Image snapshot() { return test::ui::snapshot (backdrop); }
        juce::Component& parent() noexcept { return backdrop; }

    private:
        test::modui::Backdrop backdrop;
    };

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

    /** The tip the tooltip window would show with the pointer at a local position of a
        visible editor: the tooltip of the component right under it (the window asks no
        parent). */
    inline juce::String tipAt (juce::Component& editor, juce::Point<int> position)
    {
        if (auto* client = dynamic_cast<juce::TooltipClient*> (editor.getComponentAt (position)))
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
