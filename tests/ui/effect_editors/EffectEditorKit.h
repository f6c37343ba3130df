#pragma once

#include "ui/modulation/ModEditorKit.h"
#include "core/MySharedData.h"
#include "ui/widgets/StyleSheet.h"

/** Helpers for the effect editor tests: a data-root fixture with the look and feel and a known
    shared sample rate, an on-screen parent for a view (graphs paint only while their
    parent shows), and the tip the tooltip window would show. Message thread. */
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

    /** The tip the tooltip window would show with the pointer at a local position of a
        visible editor: the tooltip of the component right under it (the window asks no
        parent). */
    inline juce::String tipAt (juce::Component& editor, juce::Point<int> position)
    {
        if (auto* client = dynamic_cast<juce::TooltipClient*> (editor.getComponentAt (position)))
            return client->getTooltip();
        return {};
    }
}
