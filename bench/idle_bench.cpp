// What the program costs while nobody touches it, in percent of one core over 10 s of the
// message loop: the main editor open in a window with eight loaded pads (audio running
// through the main processor, transport stopped) beside a plain JUCE window with as many
// components, and a main processor without a window. Needs a display (run under Xvfb).

#include "support/PadBenchKit.h"
#include "../tests/support/BlockingMessageLoop.h"
#include "core/TavrinProcessor.h"
#include "engine/SamplePlayer.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>
#include <ctime>

namespace idle_bench
{

namespace
{
    double processCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    /** Runs blocks of silence through a processor at their real-time pace, as a device would. */
    class PacedSilence : public juce::Thread
    {
    public:
        explicit PacedSilence (juce::AudioProcessor& p) : juce::Thread ("paced silence"), processor (p) {}
        ~PacedSilence() override { stopThread (5000); }

        void run() override
        {
            juce::AudioBuffer<float> io (2, bench::blockSize);
            juce::MidiBuffer midi;
            auto due = juce::Time::getMillisecondCounterHiRes();
            while (! threadShouldExit())
            {
                io.clear();
                midi.clear();
                processor.processBlock (io, midi);
                due += 1000.0 * bench::blockSize / bench::sampleRate;
                const auto remaining = due - juce::Time::getMillisecondCounterHiRes();
                if (remaining > 0.0)
                    wait ((int) remaining);
                else
                    due = juce::Time::getMillisecondCounterHiRes();
            }
        }

    private:
        juce::AudioProcessor& processor;
    };

    /** Pumps the message loop for the given time and reports the process's CPU time over it
        as percent of one core (counter "cpu_percent"); one iteration. */
    void measureIdle (benchmark::State& state, int seconds)
    {
        for (auto _ : state)
        {
            // Let the first frames and any deferred set-up pass first.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
            const auto cpu0 = processCpuSeconds();
            const auto wall0 = juce::Time::getMillisecondCounterHiRes();
            test::runMessageLoopAsleepFor (seconds * 1000);
            const auto cpu = processCpuSeconds() - cpu0;
            const auto wall = (juce::Time::getMillisecondCounterHiRes() - wall0) * 0.001;
            state.SetIterationTime (wall);
            state.counters["cpu_percent"] = 100.0 * cpu / wall;
        }
    }

    int countComponents (juce::Component& c)
    {
        int n = 1;
        for (auto* child : c.getChildren())
            n += countComponents (*child);
        return n;
    }

    /** Eight pads with two-bar clips, loaded but stopped. */
    void loadEightPads (TavrinProcessor& main, bench::RunningHead& head)
    {
        main.makeTopLevel();
        main.autoLoadDefault = false;
        while (main.getNumPads() < 8)
            main.addPad();
        head.info.setIsPlaying (false);
        main.setPlayHead (&head);
        main.setPlayConfigDetails (2, 2, bench::sampleRate, bench::blockSize);
        main.prepareToPlay (bench::sampleRate, bench::blockSize);
        const int bar = main.getSharedData().getSamplesPerBar();
        for (int i = 0; i < 8; ++i)
            main.getPad (i)->getClip().setAudio (bench::beatLoopClip (2 * bar, 110.0 * (i + 1)), bench::sampleRate);
    }

    int editorComponents = 0;

    void BM_Idle_MainEditorEightLoadedPads (benchmark::State& state)
    {
        bench::ensureEnvironment();
        ensureStyleSheet();
        bench::RunningHead head;
        TavrinProcessor main;
        loadEightPads (main, head);
        std::unique_ptr<juce::AudioProcessorEditor> editor (main.createEditor());
        if (! bench::showOnDesktop (state, *editor, editor->getBounds().withPosition (40, 40)))
            return;
        editorComponents = countComponents (*editor);
        PacedSilence audio (main);
        audio.startThread();
        measureIdle (state, 10);
        audio.stopThread (5000);
        state.counters["components"] = editorComponents;
        editor.reset();
        main.releaseResources();
    }

    /** A plain JUCE window of labels and buttons, as many as the main editor has components. */
    void BM_Idle_PlainJuceWindowReference (benchmark::State& state)
    {
        bench::ensureEnvironment();
        const int n = editorComponents > 0 ? editorComponents : 400;
        juce::Component window;
        juce::OwnedArray<juce::Component> children;
        for (int i = 0; i < n - 1; ++i)
        {
            auto* c = i % 2 == 0 ? children.add (new juce::Label ({}, "label " + juce::String (i)))
                                 : children.add (new juce::TextButton ("button " + juce::String (i)));
            c->setBounds ((i % 20) * 38, (i / 20) * 20 % 560, 36, 18);
            window.addAndMakeVisible (c);
        }
        if (! bench::showOnDesktop (state, window, { 40, 40, 760, 580 }))
            return;
        measureIdle (state, 10);
        state.counters["components"] = n;
    }

    /** The main processor with eight loaded pads and audio running, its window closed. */
    void BM_Idle_MainProcessorWindowClosed (benchmark::State& state)
    {
        bench::ensureEnvironment();
        ensureStyleSheet();
        bench::RunningHead head;
        TavrinProcessor main;
        loadEightPads (main, head);
        PacedSilence audio (main);
        audio.startThread();
        measureIdle (state, 10);
        audio.stopThread (5000);
        main.releaseResources();
    }
}

BENCHMARK (BM_Idle_MainEditorEightLoadedPads)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (1);
BENCHMARK (BM_Idle_PlainJuceWindowReference)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (1);
BENCHMARK (BM_Idle_MainProcessorWindowClosed)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (1);

} // namespace idle_bench
