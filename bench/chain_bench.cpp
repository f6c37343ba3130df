// Effects chain: a chain of four built-in gains per 512-sample block, and the time to load
// the hosted test VST3 into a slot.

#include "support/BenchKit.h"
#include "engine/EffectsHost.h"
#include "effects/dynamics_eq/GainProcessor.h"
#include "core/Constants.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <benchmark/benchmark.h>

namespace chain_bench
{

namespace
{
    constexpr double benchRate = 44100.0;
    constexpr int benchBlock = 512;

    /** The test plug-in: TAVRIN_TEST_GAIN_VST3 when set, else the one built beside the
        bench in the same build folder. */
    juce::File findTestGain()
    {
        // A path from the environment is used as it stands, without a look at whether it exists; a
        // wrong one shows up later as an empty scan.
        if (auto env = juce::SystemStats::getEnvironmentVariable ("TAVRIN_TEST_GAIN_VST3", {}); env.isNotEmpty())
            return juce::File (env);
        // The first parent is the executable's own folder and the second the build folder, so the
        // bench has to sit exactly one level below the build root.
        auto build = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
        auto artefacts = build.getChildFile ("tests/support/test_plugin/TavrinTestGain_artefacts");
        // The bundle is looked for as a directory, and recursively, because its depth below the
        // artefacts folder is not fixed here.
        auto found = artefacts.findChildFiles (juce::File::findDirectories, true, "TavrinTestGain.vst3");
        return found.isEmpty() ? juce::File() : found.getFirst();
    }

    // Loading finishes through the message loop, so the loop is run in 1 ms slices until the slot
    // has a processor. It gives up after 10 seconds without reporting it, so the caller must check
    // the processor itself.
    void pumpUntilLoaded (PluginReferencer& slot)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (slot.getProcessor() == nullptr && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
}

static void BM_ChainOfFourGainsPerBlock (benchmark::State& state)
{
    bench::ensureEnvironment();
    EffectsHost chain;
    chain.showNotice = [] (const juce::String&) {};
    for (int i = 0; i < 4; ++i)
    {
        auto* gain = new GainProcessor();
        chain.getOrAddSlot (i)->getEffect()->setProcessor (gain);
        // Four gains at -1 dB take 4 dB off each block, which the +4 dB after processBlock puts
        // back. Otherwise the reused buffer would sink by 4 dB per iteration and soon hold only
        // vanishingly small values. Changing this gain or the slot count means changing that
        // figure too.
        gain->getGainParam()->setRealValue (-1.0f);
    }
    chain.prepareToPlay (benchRate, benchBlock);

    juce::AudioBuffer<float> buffer (2, benchBlock);
    juce::MidiBuffer midi;
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, benchBlock);
    for (auto _ : state)
    {
        chain.processBlock (buffer, midi);
        buffer.applyGain (juce::Decibels::decibelsToGain (4.0f)); // keep the level steady
        // The same MIDI buffer is passed each time, so it is emptied to keep events from piling
        // up.
        midi.clear();
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[benchBlock - 1]);
    }
    // Items are samples, so items per second divided by 44100 tells how many times faster than
    // real time the chain runs.
    state.SetItemsProcessed (state.iterations() * benchBlock);
    state.SetLabel ("one 512-sample stereo block per iteration");
}
BENCHMARK (BM_ChainOfFourGainsPerBlock);

static void BM_LoadHostedTestGain (benchmark::State& state)
{
    bench::ensureEnvironment();
    const auto bundle = findTestGain();
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat().findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        state.SkipWithError ("test plug-in not found; set TAVRIN_TEST_GAIN_VST3");
        return;
    }
    // Held for the whole benchmark, so the shared object and the type added to its plug-in list
    // last through every load.
    juce::SharedResourcePointer<MySharedData> shared;
    shared->knownPlugins.addType (*found.getFirst());

    for (auto _ : state)
    {
        // A fresh chain is built and prepared off the clock in each iteration, so every load goes
        // into an unused slot.
        state.PauseTiming();
        auto chain = std::make_unique<EffectsHost>();
        chain->showNotice = [] (const juce::String&) {};
        chain->prepareToPlay (benchRate, benchBlock);
        auto slot = chain->getSlot (0);
        state.ResumeTiming();

        slot->setDescription (*found.getFirst(), true);
        pumpUntilLoaded (*slot);

        state.PauseTiming();
        if (slot->getProcessor() == nullptr)
            state.SkipWithError ("the test plug-in did not load");
        // The local handle is let go before the chain is destroyed, and both happen off the clock.
        slot = nullptr;
        chain.reset();
        state.ResumeTiming();
    }
    state.SetLabel ("includes the plug-in's own 200 ms construction");
}
BENCHMARK (BM_LoadHostedTestGain)->Unit (benchmark::kMillisecond)->Iterations (5);

} // namespace chain_bench
