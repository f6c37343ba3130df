#pragma once

#include "ui/modulation/ModEditorKit.h"
#include "core/MySharedData.h"
#include "ui/widgets/StyleSheet.h"
#include "core/InternalPlugin.h"
#include <map>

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

    /** What a host hears from a processor: value changes and gesture edges per parameter
        index. Register with AudioProcessor::addListener; remove before it goes. */
    struct HostRecorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { values[index].add (v); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }
        std::map<int, int> begins, ends;
        std::map<int, juce::Array<float>> values;
    };

    /** The processor's own editor as its concrete class; null when it makes another. */
    template <typename Editor>
    std::unique_ptr<Editor> openEditorAs (InternalPlugin& processor)
    {
        std::unique_ptr<juce::Component> made (processor.createUI());
        if (dynamic_cast<Editor*> (made.get()) == nullptr)
            return {};
        return std::unique_ptr<Editor> (static_cast<Editor*> (made.release()));
    }
}
