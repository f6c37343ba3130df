#include "support/BenchKit.h"
#include "core/Constants.h"
#include "effects/space/VexmireProcessor.h"
#include "effects/time_colour/RingModProcessor.h"
#include "ui/effect_editors/RingModUI.h"
#include "ui/effect_editors/VexmireUI.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>

namespace ringvex_ui_bench
{

namespace
{
    /** Paints c with its children once into image; seconds. */
    double paintOnce (juce::Component& c, juce::Image& image)
    {
        const auto t0 = std::chrono::steady_clock::now();
        {
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
        }
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }
}

/** One repaint of the ring modulator's editor at 620 x 400 on screen, with a full scope
    queue (511 values, refilled untimed before each paint) and all three sections on.
    Milliseconds per repaint. */
static void BM_RingModUIRepaintFullScope (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    RingModProcessor ring;
    for (int index : { 7, 11, 15 })
        ring.getParam (index)->setRealValue (1.0f);
    RingModUI ui (&ring);
    ui.setBounds (60, 60, 620, 400);
    ui.addToDesktop (0);
    ui.setVisible (true);
    juce::Image image (juce::Image::ARGB, 620, 400, true, juce::SoftwareImageType());
    auto& queue = ring.getScopeQueue();
    for (auto _ : state)
    {
        for (int i = 0; queue.getFreeSpace() > 0; ++i)
            queue.pushValue (1.5f * std::sin ((float) i * 0.031f));
        state.SetIterationTime (paintOnce (ui, image));
        if (queue.getNumReady() != 0)
            return state.SkipWithError ("the scope did not read its queue (not showing?)");
    }
    ui.removeFromDesktop();
}
BENCHMARK (BM_RingModUIRepaintFullScope)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (200);

/** One repaint of the Vexmire editor at 920 x 460 on screen with a 920 x 460 picture of the
    space behind both open panels. Milliseconds per repaint. */
static void BM_VexmireUIRepaintWithPicture (benchmark::State& state)
{
    const auto root = bench::ensureEnvironment();
    ensureStyleSheet();
    juce::Image art (juce::Image::RGB, 920, 460, true);
    {
        juce::Graphics g (art);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff204060), 0.0f, 0.0f, juce::Colour (0xff806040), 920.0f, 460.0f, false));
        g.fillAll();
    }
    const auto file = root.getChildFile ("vexmire-bench-art.png");
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (art, out))
            return state.SkipWithError ("could not write the picture");
    }

    VexmireProcessor echo;
    VexmireUI ui (&echo);
    ui.getSpaceImage().setImage (file.getFullPathName());
    ui.getShowControlsButton().setToggleState (true, juce::dontSendNotification);
    ui.getShowBrowserButton().setToggleState (true, juce::dontSendNotification);
    ui.setBounds (60, 60, 920, 460);
    ui.addToDesktop (0);
    ui.setVisible (true);
    ui.resized();
    if (! ui.getSpaceImage().getImage().isValid())
        return state.SkipWithError ("the picture did not load");
    juce::Image image (juce::Image::ARGB, 920, 460, true, juce::SoftwareImageType());
    for (auto _ : state)
        state.SetIterationTime (paintOnce (ui, image));
    ui.removeFromDesktop();
}
BENCHMARK (BM_VexmireUIRepaintWithPicture)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (200);

} // namespace ringvex_ui_bench
