/*
 * Measures how long a Goniometer takes to read and draw waiting samples. Two queues link the
 * benchmark to the scope: the loop pushes one sweep into them, and painting is expected to empty
 * them. Samples left in the left queue end the run with an error, so a paint that skipped the
 * scope cannot count as a fast one.
 */
#include "support/BenchKit.h"
#include "core/LockFreeQueue.h"
#include "ui/effect_editors/Goniometer.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace goniometer_bench
{

/** One repaint of a 300 x 300 goniometer on screen with 2048 new stereo samples waiting (a
    stereo sweep, refilled untimed before each paint). Milliseconds per repaint. */
static void BM_GoniometerRepaint2048Samples (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    constexpr int n = 2048;
    LockFreeQueue::Ptr left (new LockFreeQueue (8192)), right (new LockFreeQueue (8192));
    std::vector<float> l (n), r (n);
    for (int i = 0; i < n; ++i)
    {
        // Because the frequency term itself grows with i, the pitch rises twice as fast as it
        // suggests: from 50 Hz to about 4050 Hz, not 2050.
        const auto phase = juce::MathConstants<float>::twoPi * (50.0f + 2000.0f * (float) i / n) * (float) i / 48000.0f;
        l[(size_t) i] = 0.8f * std::sin (phase);
        r[(size_t) i] = 0.8f * std::cos (1.3f * phase);
    }

    Goniometer scope (left, right);
    scope.setBounds (60, 60, 300, 300);
    scope.addToDesktop (0);
    scope.setVisible (true);
    // Same size as the scope, so nothing is clipped away.
    juce::Image image (juce::Image::ARGB, 300, 300, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        left->push (l.data(), n);
        right->push (r.data(), n);
        const auto t0 = std::chrono::steady_clock::now();
        {
            juce::Graphics g (image);
            scope.paintEntireComponent (g, true);
        }
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        if (left->getNumReady() != 0)
            return state.SkipWithError ("the scope did not read the samples (not showing?)");
    }
    scope.removeFromDesktop();
    state.counters["samples"] = n;
}
BENCHMARK (BM_GoniometerRepaint2048Samples)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (200);

} // namespace goniometer_bench
