// Whole presets through their files: the main processor with pads and a chain holding a
// hosted plug-in, and a large state loading while the audio thread keeps running.

#include "core/TavrinProcessor.h"
#include "core/CustomPlayHead.h"
#include "engine/EffectsHost.h"
#include "engine/HostedPluginKit.h"
#include "PresetTestProcessor.h"
#include "support/AudioThreadProbe.h"
#include "support/TestEnvironment.h"
#include "core/Constants.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace preset_round_trip_test
{

namespace
{
    // Runs the message loop until no state waits to be applied and no load is running; both must
    // be clear before results are checked. Gives up after 30 seconds.
    bool settled (InternalPlugin& p)
    {
        return test::pumpUntil ([&] { return ! p.isApplyPending() && ! p.isLoadingOrBusy(); }, 30000);
    }

    /** A processor whose state carries a megabyte of its own. */
    struct HeavyProcessor : test::PresetProcessor
    {
        void saveExtraState (juce::ValueTree tree) override { tree.setProperty ("padding", padding, nullptr); }
        void loadExtraState (juce::ValueTree tree) override { loadedPadding = tree.getProperty ("padding").toString().length(); }
        // 16 characters times 65536 make 1048576, the 1 << 20 that loadedPadding must show once
        // the state is back.
        juce::String padding = juce::String::repeatedString ("0123456789abcdef", 1 << 16);
        std::atomic<int> loadedPadding { 0 };
    };

    /** The gain of the plug-in hosted in slot 1, as the plug-in itself holds it: -60..6 dB
        over 0..1. NaN while the slot is empty. */
    float hostedGain (TavrinProcessor& p)
    {
        auto* hosted = p.getEffectsHost()->getSlotProcessor (1);
        // -6 dB is held as (-6 + 60) / 66 = 0.818, and 0.818 * 66 - 60 gives -6 again. A "less
        // than" test on NaN is false, so a wait on this value goes on while the slot is empty.
        return hosted == nullptr ? std::nanf ("") : hosted->getParameters()[0]->getValue() * 66.0f - 60.0f;
    }
}

class MainPresets : public test::DataRootsTest
{
protected:
    // Keeps the shared data alive for the whole test, so a plug-in type registered before the
    // processor exists is still there once the processor runs.
    juce::SharedResourcePointer<MySharedData> shared;
};

TEST_F (MainPresets, threePadsAndAChainWithAHostedPluginComeBackAsSaved)
{
    ASSERT_TRUE (test::testGainDescription().name.isNotEmpty());
    shared->knownPlugins.addType (test::testGainDescription());

    TavrinProcessor p;
    p.autoLoadDefault = false;
    p.makeTopLevel();
    p.addPad();
    p.addPad();
    ASSERT_EQ (p.getNumPads(), 3);

    auto* chain = p.getEffectsHost();
    auto gainSlot = chain->getOrAddSlot (0);
    gainSlot->setDescription (test::builtInDescription (43, "Gain"), true);
    ASSERT_TRUE (test::waitForLoad (*gainSlot));
    auto hostedSlot = chain->getOrAddSlot (1);
    hostedSlot->setDescription (test::testGainDescription(), true);
    ASSERT_TRUE (test::waitForLoad (*hostedSlot));
    hostedSlot->getParams()[0]->setRealValue (-6.0f);
    // The plug-in itself must hold the value before the save, or the file could carry its earlier
    // gain.
    ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (hostedGain (p) + 6.0f) < 0.01f; }));

    p.getPresetMeta().setProperty ("name", "Round Trip", nullptr);
    ASSERT_TRUE (p.savePreset());
    const auto file = userPresetsFolder.getChildFile ("Tavrin/User/Round Trip.fx");
    ASSERT_NE (juce::parseXML (file), nullptr);

    // Changed after the save: one pad more, another gain.
    p.addPad();
    ASSERT_EQ (p.getNumPads(), 4);
    // Pads and gain now both differ from the file, so a load that does nothing cannot pass.
    hostedSlot->getParams()[0]->setRealValue (-20.0f);
    ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (hostedGain (p) + 20.0f) < 0.01f; }));

    // "Round Trip" is still the current preset, and the current name is applied again only when a
    // reload is asked for, hence true.
    p.loadPreset ("Round Trip", true);
    ASSERT_TRUE (settled (p));
    EXPECT_TRUE (test::pumpUntil ([&] { return p.getNumPads() == 3; }, 10000));
    // The slots are asked anew on each pass, as a load may empty a slot or put another processor
    // into it.
    EXPECT_TRUE (test::pumpUntil ([&] {
        auto* gain = chain->getSlotProcessor (0);
        auto* hosted = chain->getSlotProcessor (1);
        return gain != nullptr && gain->getName() == "Gain" && hosted != nullptr
               && hosted->getName() == test::testGainDescription().name;
    }, 10000)) << (chain->getSlotProcessor (0) ? chain->getSlotProcessor (0)->getName() : "none") << " / "
               << (chain->getSlotProcessor (1) ? chain->getSlotProcessor (1)->getName() : "none") << " / "
               << (chain == p.getEffectsHost());
    // The hosted plug-in's own parameter: its gain maps -60..6 dB onto 0..1.
    EXPECT_TRUE (test::pumpUntil ([&] { return std::abs (hostedGain (p) + 6.0f) < 0.01f; }, 10000)) << hostedGain (p) << " dB";
    EXPECT_EQ (p.getCurrentPresetName(), "Round Trip");
}

TEST_F (MainPresets, blocksKeepArrivingWithoutAllocatingWhileAMegabyteStateLoads)
{
    HeavyProcessor p;
    CustomPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 512);
    p.getParam (0)->applyValue (0.75f, false);
    p.getPresetMeta().setProperty ("name", "Heavy", nullptr);
    ASSERT_TRUE (p.savePreset());
    const auto file = userPresetsFolder.getChildFile ("PassThrough/User/Heavy.fx");
    ASSERT_GT (file.getSize(), 1 << 20);
    // The saved value is 0.75, so moving the parameter away makes the final check prove that the
    // load set it.
    p.getParam (0)->applyValue (0.1f, false);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<size_t> allocations { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < 20; ++i)
            p.processBlock (block, midi); // warm-up
        // Probing starts after twenty blocks, so buffers set up on first use are not counted.
        test::AudioThreadProbe probe;
        while (! stop.load())
        {
            block.clear();
            p.processBlock (block, midi);
            ++blocks;
        }
        probe.stop();
        allocations = probe.allocations();
    });

    {
        // The load's own lock is held and the message loop does not run: blocks that waited
        // for either would stop arriving.
        const juce::ScopedLock loading (p.loadLock);
        // This thread already holds loadLock. A JUCE critical section is re-entrant, so loadPreset
        // may take it again here, while other threads have to wait.
        p.loadPreset ("Heavy", true);
        // The audio thread must get through 200 more blocks with the lock held. The 60-second
        // guard turns a stall into a failed check instead of an endless loop.
        const int target = blocks.load() + 200;
        const auto guard = juce::Time::getMillisecondCounter() + 60000;
        while (blocks.load() < target && juce::Time::getMillisecondCounter() < guard)
            std::this_thread::yield();
        EXPECT_GE (blocks.load(), target) << "the audio thread waited for the load";
    }
    ASSERT_TRUE (settled (p));
    const int afterLoad = blocks.load() + 50;
    ASSERT_TRUE (test::pumpUntil ([&] { return blocks.load() >= afterLoad; }));
    stop = true;
    // The allocation count is stored when the thread ends, so it can be read only after the join.
    audio.join();

    EXPECT_EQ (allocations.load(), 0u);
    EXPECT_NEAR (p.getParam (0)->getValue(), 0.75f, 1e-6f);
    EXPECT_EQ (p.loadedPadding.load(), 1 << 20);
}

} // namespace preset_round_trip_test
