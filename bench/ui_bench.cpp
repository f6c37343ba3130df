#include "support/BenchKit.h"
#include "../tests/ui/WidgetGallery.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/StyleSheet.h"
#include "ui/widgets/AP_Editor.h"
#include "ui/widgets/CachedPicture.h"
#include "core/Constants.h"
#include "core/InternalPlugin.h"
#include "ui/modulation/AutoModLayout.h"
#include "ui/modulation/ModToolbar.h"
#include "effects/dynamics_eq/AutoFilterProcessor.h"
#include <juce_dsp/juce_dsp.h>
#include <benchmark/benchmark.h>

namespace ui_bench
{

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

namespace
{
    /** Data roots in a temporary folder for the benchmarks that build processors, so nothing
        touches the user's settings. Never shut down, like the GUI services. */
    void ensureFrameEnvironment()
    {
        ensureGui();
        struct Environment
        {
            Environment()
                : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("tavrin-ui-bench-" + juce::String (juce::Time::currentTimeMillis())))
            {
                folder.createDirectory();
                DataFolders::redirectRoots (folder.getChildFile ("shared"), folder.getChildFile ("user"));
            }
            ~Environment() { folder.deleteRecursively(); }
            juce::File folder;
        };
        static Environment environment;
    }

    /** A stand-in content: a gradient and a caption, like an effect's editor at rest, which
        paints every pixel (so it says it is opaque) and keeps its unchanged background in a
        picture, as the program's editors do. */
    struct StandIn : public juce::Component
    {
        StandIn (int w, int h)
        {
            setOpaque (true);
            setSize (w, h);
        }
        void paint (juce::Graphics& g) override
        {
            const auto from = findColour (StyleSheet::surfaceColourId), to = findColour (StyleSheet::widgetColourId);
            CachedPicture::Key key;
            key.add (from).add (to);
            picture.draw (g, getWidth(), getHeight(), key, [&] (juce::Graphics& pg) {
                pg.setGradientFill (juce::ColourGradient (from, 0.0f, 0.0f, to, (float) getWidth(), (float) getHeight(), false));
                pg.fillAll();
            });
            g.setColour (findColour (StyleSheet::textColourId));
            g.drawText ("content", getLocalBounds(), juce::Justification::centred);
        }
        CachedPicture picture;
    };

    class FrameProcessor : public InternalPlugin
    {
    public:
        FrameProcessor (int w, int h) : InternalPlugin (stereoBuses()), contentW (w), contentH (h) { registerParameters(); }
        ~FrameProcessor() override { stopLoadSave(); }
        const juce::String getName() const override { return "FrameBench"; }
        void prepare (double, int) override {}
        void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        juce::Component* createUI() override { return new StandIn (contentW, contentH); }
        int contentW, contentH;
    };
}

/** The whole editor frame (758 x 579: header, a 750 x 550 stand-in content, vignette),
    software renderer. */
static void BM_EditorFrameRepaint (benchmark::State& state)
{
    ensureFrameEnvironment();
    FrameProcessor p (750, 550);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    bench::paintRepeatedly (state, *editor);
}
BENCHMARK (BM_EditorFrameRepaint)->Unit (benchmark::kMillisecond);

/** The header bar alone (758 x 29, around an empty content of the same width). */
static void BM_HeaderRepaint (benchmark::State& state)
{
    ensureFrameEnvironment();
    FrameProcessor p (750, 0);
    AP_Layout header (new juce::Component(), &p);
    header.getContent()->setSize (750, 0);
    header.resized();
    bench::paintRepeatedly (state, header);
}
BENCHMARK (BM_HeaderRepaint)->Unit (benchmark::kMillisecond);

namespace
{
    /** A processor with six modulators of every kind (an LFO selected), top-level so they
        run; blocks are fed so the output graphs move. */
    class ModsBenchProcessor : public InternalPlugin
    {
    public:
        ModsBenchProcessor() : InternalPlugin (stereoBuses())
        {
            for (int i = 0; i < 4; ++i)
                addParam (new MidiParam ("Param " + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
            registerParameters();
            topLevel = true;
            const int types[] = { 1, 2, 3, 4, 5, 1 };
            setModType (0, types[0]);
            for (int i = 1; i < 6; ++i)
                appendModulator (types[i]);
        }
        ~ModsBenchProcessor() override
        {
            topLevel = false;
            stopLoadSave();
        }
        const juce::String getName() const override { return "ModsBench"; }
        void prepare (double, int) override {}
        void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        juce::Component* createUI() override { return new juce::Component(); }

        void runBlocks (int n)
        {
            juce::AudioBuffer<float> b (2, 512);
            juce::MidiBuffer m;
            for (int i = 0; i < n; ++i)
            {
                b.clear();
                processMods (b, m);
            }
        }
    };

    void paintWhileRunning (benchmark::State& state, ModsBenchProcessor& p, juce::Component& view)
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            state.PauseTiming();
            p.runBlocks (2); // fresh output for every tab's graph
            state.ResumeTiming();
            juce::Graphics g (image);
            view.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (10, 10));
        }
    }
}

/** The modulation page (430 x 210) with six animating tabs and the LFO editor shown. */
static void BM_ModPageRepaint (benchmark::State& state)
{
    ensureFrameEnvironment();
    ModsBenchProcessor p;
    juce::Component parent;
    AutoModLayout page (&p, 0);
    parent.setSize (430, 210);
    parent.addAndMakeVisible (page);
    page.rebuildEditors();
    p.runBlocks (80);
    paintWhileRunning (state, p, parent);
    state.counters["tabs"] = page.getNumTabs();
    parent.removeChildComponent (&page);
}
BENCHMARK (BM_ModPageRepaint)->Unit (benchmark::kMillisecond);

/** The modulator strip at the header's 750 x 45, six tabs. */
static void BM_ModStripRepaint (benchmark::State& state)
{
    ensureFrameEnvironment();
    ModsBenchProcessor p;
    ModToolbar strip (&p);
    strip.setSize (750, 45);
    strip.rebuildEditors();
    p.runBlocks (80);
    paintWhileRunning (state, p, strip);
    state.counters["tabs"] = strip.getNumTabs();
}
BENCHMARK (BM_ModStripRepaint)->Unit (benchmark::kMillisecond);

namespace
{
    constexpr int responseColumns = 520;
    constexpr int responseOrder = 8;
}

/** One filter-graph response recompute: 520 columns of an order-8 low-pass, read from the
    band's published design (what FilterGraph's render does after each redesign). */
static void BM_FilterGraphResponse (benchmark::State& state)
{
    ensureFrameEnvironment();
    AutoFilterProcessor filter;
    filter.getFreqParam()->setRealValue (2000.0f);
    filter.prepareToPlay (48000.0, 512);
    filter.setFilterType (FilterBand::lowPass);
    filter.setOrder (responseOrder);
    int n = 0;
    for (auto _ : state)
    {
        filter.getBand().responseDirty = true;
        filter.refreshResponseCurve (responseColumns);
        benchmark::DoNotOptimize (filter.getBand().response.getFirst());
        // Each recompute posts the path clearing; deliver those now and then, untimed.
        if (++n % 256 == 0)
        {
            state.PauseTiming();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            state.ResumeTiming();
        }
    }
    state.counters["columns"] = responseColumns;
}
BENCHMARK (BM_FilterGraphResponse)->Unit (benchmark::kMicrosecond);

/** Peer: the same 520 mel-spaced magnitudes through JUCE's own IIR coefficients, eight
    second-order low-pass stages multiplied per column. */
static void BM_FilterGraphResponse_JuceIIRPeer (benchmark::State& state)
{
    ensureGui();
    auto stage = juce::dsp::IIR::Coefficients<double>::makeLowPass (48000.0, 2000.0, 0.7);
    std::vector<double> frequencies ((size_t) responseColumns), magnitudes ((size_t) responseColumns);
    for (int k = 0; k < responseColumns; ++k)
        frequencies[(size_t) k] = (double) melSpectrumRange.convertFrom0to1 ((float) (k + 1) / (float) responseColumns);
    for (auto _ : state)
    {
        for (int k = 0; k < responseColumns; ++k)
        {
            double product = 1.0;
            for (int s = 0; s < responseOrder; ++s)
                product *= stage->getMagnitudeForFrequency (frequencies[(size_t) k], 48000.0);
            magnitudes[(size_t) k] = product > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (product)) : -100.0;
        }
        benchmark::DoNotOptimize (magnitudes.data());
    }
    state.counters["columns"] = responseColumns;
}
BENCHMARK (BM_FilterGraphResponse_JuceIIRPeer)->Unit (benchmark::kMicrosecond);

} // namespace ui_bench

// ---- the delay editor ------------------------------------------------------------------
#include "effects/time_colour/DelayProcessor.h"
#include "ui/effect_editors/DelayUI.h"
#include "ui/effect_editors/FFTGraphView.h"

namespace delay_editor_bench
{

/** The delay editor at 750 x 400 on screen, both taps' spectra fed with fresh noise and
    redrawn in every frame (the worst case of the views' 30-a-second updates). */
static void BM_DelayUIRepaint (benchmark::State& state)
{
    [[maybe_unused]] static auto* gui = new juce::ScopedJuceInitialiser_GUI();
    ensureStyleSheet();
    juce::SharedResourcePointer<MySharedData> shared;
    shared->sampleRate = 48000.0;

    DelayProcessor delay;
    delay.prepareToPlay (48000.0, 512);
    DelayUI ui (&delay);
    ui.setBounds (40, 40, 750, 400);
    ui.addToDesktop (0);
    ui.setVisible (true);
    if (! ui.isShowing())
    {
        state.SkipWithError ("no display to show the editor on");
        return;
    }

    std::array<FFTGraphView*, 2> spectra {};
    for (int t = 0; t < 2; ++t)
        spectra[(size_t) t] = dynamic_cast<FFTGraphView*> (ui.getFilterGraph (t).getSpectrumView());

    juce::AudioBuffer<float> noise (2, 1024);
    juce::MidiBuffer midi;
    juce::Random random (7);
    const auto feed = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        for (int t = 0; t < 2; ++t)
            delay.getTap (t).filter.getAnalyser().process (noise, midi);
        for (auto* s : spectra)
            if (s != nullptr)
                s->needsRepaint = true;
    };

    juce::Image image (juce::Image::ARGB, 750, 400, true, juce::SoftwareImageType());
    for (int i = 0; i < 3; ++i)
    {
        feed();
        juce::Graphics g (image);
        ui.paintEntireComponent (g, true);
    }
    int curves = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        feed();
        state.ResumeTiming();
        juce::Graphics g (image);
        ui.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
        for (auto* s : spectra)
            curves += s != nullptr && s->isCurveReady() ? 1 : 0;
    }
    state.counters["spectraDrawn"] = benchmark::Counter ((double) curves / 2.0, benchmark::Counter::kAvgIterations);
    ui.removeFromDesktop();
}
BENCHMARK (BM_DelayUIRepaint)->Unit (benchmark::kMillisecond);

} // namespace delay_editor_bench
