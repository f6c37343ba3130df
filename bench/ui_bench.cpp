#include "../tests/ui/WidgetGallery.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>

namespace
{
    /** JUCE's GUI services for the benchmarks of this file; made on first use. Never shut
        down: at static-destruction time JUCE's shutdown list may already be gone. */
    void ensureGui()
    {
        [[maybe_unused]] static auto* gui = new juce::ScopedJuceInitialiser_GUI();
        ensureStyleSheet();
    }

    void paintGallery (benchmark::State& state, juce::LookAndFeel& lf)
    {
        test::ui::WidgetGallery gallery;
        gallery.setLookAndFeel (&lf);
        juce::Image image (juce::Image::ARGB, 400, 300, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            gallery.paintEntireComponent (g, true);
        }
        for (auto _ : state)
        {
            juce::Graphics g (image);
            gallery.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (10, 10));
        }
        gallery.setLookAndFeel (nullptr);
    }
}

static void BM_SetSeedColour (benchmark::State& state)
{
    ensureGui();
    StyleSheet sheet;
    float hue = 0.0f;
    for (auto _ : state)
    {
        hue = std::fmod (hue + 0.013f, 1.0f);
        sheet.setSeedColour (juce::Colour (hue, 0.4f, 0.3f, 1.0f));
    }
}
BENCHMARK (BM_SetSeedColour)->Unit (benchmark::kMicrosecond);

static void BM_GalleryRepaint_StyleSheet (benchmark::State& state)
{
    ensureGui();
    StyleSheet sheet;
    paintGallery (state, sheet);
}
BENCHMARK (BM_GalleryRepaint_StyleSheet)->Unit (benchmark::kMillisecond);

static void BM_GalleryRepaint_LookAndFeelV4 (benchmark::State& state)
{
    ensureGui();
    juce::LookAndFeel_V4 plain;
    paintGallery (state, plain);
}
BENCHMARK (BM_GalleryRepaint_LookAndFeelV4)->Unit (benchmark::kMillisecond);

static void BM_RefreshShiftedColours_Unchanged (benchmark::State& state)
{
    ensureGui();
    juce::Component parent;
    ColorShiftingComponent view;
    parent.addAndMakeVisible (view);
    parent.setBounds (100, 100, 400, 300);
    view.setBounds (10, 10, 100, 100);
    view.refreshShiftedColours();
    for (auto _ : state)
        view.refreshShiftedColours();
    parent.removeChildComponent (&view);
}
BENCHMARK (BM_RefreshShiftedColours_Unchanged)->Unit (benchmark::kMicrosecond);

static void BM_RefreshShiftedColours_Changed (benchmark::State& state)
{
    ensureGui();
    juce::Component parent;
    ColorShiftingComponent view;
    parent.addAndMakeVisible (view);
    parent.setBounds (100, 100, 400, 300);
    view.setBounds (10, 10, 100, 100);
    int step = 0;
    for (auto _ : state)
    {
        // A new parent seed every time: the whole set of colours is derived again.
        parent.setColour (10021, juce::Colour ((float) (++step % 100) / 100.0f, 0.4f, 0.3f, 1.0f));
        view.refreshShiftedColours();
    }
    parent.removeChildComponent (&view);
}
BENCHMARK (BM_RefreshShiftedColours_Changed)->Unit (benchmark::kMicrosecond);
