// Pad row repaint: 16 pads, 30 x 30 each, on loop players that play a 4 s loop, painted by the
// software renderer (ms per repaint of the whole row, the live waveform rebuilt on every one,
// as while playing). Beside it, as a reference for the cost of 16 buttons of that size, the
// same row of plain JUCE text buttons drawn by JUCE's own look and feel.

#include "support/BenchKit.h"
#include "engine/SamplePlayer.h"
#include "ui/pads/SamplerPad.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>
#include <chrono>

namespace pad_ui_bench
{

namespace
{
    // Pads sit 32 pixels apart, so a row of 16 is 512 pixels wide.
    constexpr int numPads = 16, padSize = 30, padGap = 2;

    juce::AudioBuffer<float> padUiNoiseLoop (int n)
    {
        juce::Random random (11);
        juce::AudioBuffer<float> b (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, random.nextFloat() * 0.6f - 0.3f);
        return b;
    }

    /** A row of components laid out like the editor's pad row. */
    class PadRow : public juce::Component
    {
    public:
        // The child count serves as the index of the new component, so the bounds must be set
        // before it is added and the row resized after. The third component lands at x = 64 and
        // the row grows to 96. The row does not own what it is given.
        void add (juce::Component& c)
        {
            c.setBounds (getNumChildComponents() * (padSize + padGap), 0, padSize, padSize);
            addAndMakeVisible (c);
            setSize (getNumChildComponents() * (padSize + padGap), padSize);
        }
    };

    // Calls between before every paint, outside the timed span, so the caller can change what the
    // row shows without its cost being counted.
    void timeRowPaints (benchmark::State& state, juce::Component& row, const std::function<void()>& between)
    {
        // Asking for the software image type fixes the renderer on every platform, and painting
        // into an image needs no window.
        juce::Image image (juce::Image::ARGB, row.getWidth(), row.getHeight(), true, juce::SoftwareImageType());
        std::vector<double> times;
        for (auto _ : state)
        {
            between(); // not timed
            const auto t0 = std::chrono::steady_clock::now();
            {
                // The graphics context is closed inside the timed span, so any work it does on
                // destruction is counted.
                juce::Graphics g (image);
                row.paintEntireComponent (g, true);
            }
            const double t = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            times.push_back (t);
            state.SetIterationTime (t);
            benchmark::DoNotOptimize (image.getPixelAt (5, 5));
        }
        if (! times.empty())
        {
            // Places the middle value without sorting the rest. With 400 times this is index 200,
            // the upper of the two middle ones. Unlike the mean that the benchmark reports, the
            // median is hardly moved by a few slow paints.
            std::nth_element (times.begin(), times.begin() + (long) times.size() / 2, times.end());
            state.counters["ms_median"] = times[times.size() / 2] * 1000.0;
        }
    }
}

static void BM_PadRow_SixteenPlayingPads (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    // Declaration order matters from here to the row: destruction runs backwards, so the row goes
    // first, then the pads, then the players they point to, and last the head the players use.
    bench::RunningHead head;
    std::vector<std::unique_ptr<SamplePlayer>> players;
    std::vector<std::unique_ptr<SamplerPad>> pads;
    PadRow row;
    for (int i = 0; i < numPads; ++i)
    {
        auto p = std::make_unique<SamplePlayer>();
        p->setPlayHead (&head);
        p->prepareToPlay (bench::sampleRate, bench::blockSize);
        p->getClip().setAudio (padUiNoiseLoop ((int) bench::sampleRate * 4), bench::sampleRate);
        p->getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
        p->entranceType = 0;
        p->setPlayMode (SamplePlayer::loopMode);
        p->toggleLaunch();
        // The pad keeps working with this pointer after the player is moved into the vector below,
        // because the move transfers ownership and leaves the object where it is.
        pads.push_back (std::make_unique<SamplerPad> (p.get()));
        row.add (*pads.back());
        players.push_back (std::move (p));
    }

    juce::AudioBuffer<float> io (2, bench::blockSize);
    juce::MidiBuffer midi;
    // Gives each player one block at the same head position, then moves the head on.
    auto advance = [&] {
        for (auto& p : players)
        {
            io.clear();
            p->processBlock (io, midi);
        }
        head.advance (bench::blockSize);
    };
    // Blocks are processed before the check below so that the launched loops have had audio
    // callbacks in which to start.
    for (int i = 0; i < 20; ++i)
        advance();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    int playing = 0;
    for (auto& p : players)
        playing += p->isPlaying() ? 1 : 0;
    // All 16 must play; otherwise the function returns before the timing loop.
    if (playing != numPads)
        return state.SkipWithError ("the pads did not start playing");

    // Every repaint thus follows a new audio block, whose processing is not timed.
    timeRowPaints (state, row, advance);
}
BENCHMARK (BM_PadRow_SixteenPlayingPads)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (400);

static void BM_PadRow_SixteenPlainButtonsReference (benchmark::State& state)
{
    bench::ensureEnvironment();
    // Declared first so that it outlives the buttons and the row that use it.
    juce::LookAndFeel_V4 plain;
    juce::OwnedArray<juce::TextButton> buttons;
    PadRow row;
    // Set on the row alone; the buttons have none of their own and take their parent's.
    row.setLookAndFeel (&plain);
    for (int i = 0; i < numPads; ++i)
        row.add (*buttons.add (new juce::TextButton (juce::String (i + 1))));
    // Nothing needs to change between paints, since painting the entire component draws every
    // button again each time.
    timeRowPaints (state, row, [] {});
    // JUCE requires a look and feel to be detached from components before it is destroyed.
    row.setLookAndFeel (nullptr);
}
// The same 400 iterations as the pads, so both medians rest on equally many paints.
BENCHMARK (BM_PadRow_SixteenPlainButtonsReference)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (400);

} // namespace pad_ui_bench
