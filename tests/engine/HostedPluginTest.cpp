#include "engine/HostedPluginKit.h"
#include <gtest/gtest.h>
#include <unistd.h>
#include <functional>
#include <thread>

namespace hosted_plugin_test
{

using namespace test;

/** Chains that host the test VST3 for real. */
class HostedPluginTest : public DataRootsTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (testGainDescription().name.isNotEmpty()) << TAVRIN_TEST_GAIN_VST3;
        shared->knownPlugins.addType (testGainDescription());
        chain.showNotice = [] (const juce::String&) {};
        chain.prepareToPlay (chainRate, chainBlock);
    }

    /** Loads the test plug-in into slot index and returns its processor. */
    juce::AudioProcessor* loadHosted (EffectsHost& into, int index)
    {
        auto slot = into.getOrAddSlot (index);
        slot->setDescription (testGainDescription(), true);
        EXPECT_TRUE (waitForLoad (*slot));
        return slot->getProcessor();
    }

    /** Sets the hosted gain in dB through the slot's first proxy; waits until it arrives. */
    bool setGainThroughProxy (EffectsHost& in, float dB)
    {
        auto slot = in.getSlot (0);
        slot->getParams()[0]->setRealValue (dB);
        auto* hosted = slot->getProcessor()->getParameters()[0];
        const float expected = (dB + 60.0f) / 66.0f;
        return pumpUntil ([&] { return std::abs (hosted->getValue() - expected) < 1e-3f; });
    }

    /** The level of a 0.5 block after a few blocks, so parameter changes have landed. */
    static float settledLevel (EffectsHost& c)
    {
        for (int i = 0; i < 4; ++i)
            runConstant (c, 0.5f);
        return rmsOf (runConstant (c, 0.5f));
    }

    juce::SharedResourcePointer<MySharedData> shared;
    EffectsHost chain;
};

TEST_F (HostedPluginTest, twelveParametersMapToProxiesWithNamesAndNumericRanges)
{
    auto* hosted = loadHosted (chain, 0);
    ASSERT_NE (hosted, nullptr);
    ASSERT_EQ (hosted->getParameters().size(), 12);
    auto slot = chain.getSlot (0);
    EXPECT_FALSE (slot->holdsBuiltInEffect());

    const auto& params = slot->getEffect()->getParams();
    ASSERT_EQ (params.size(), 12);
    const juce::StringArray names { "plugEffectParam0", "plugEffectParam1", "plugEffectParam2", "plugEffectParam3",
                                    "plugEffectParam4", "plugEffectParam5", "plugEffectParam6", "plugEffectParam7",
                                    "plugEffectParam8", "plugEffectParam9", "plugEffectParam11", "plugEffectParam12" };
    ASSERT_GE (slot->getParams().size(), 12);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (params[i]->getParamName(), names[i]);
        EXPECT_EQ (slot->getParams()[i]->getValueObject(), params[i]->getValueObject()) << i;
        EXPECT_EQ (params[i]->getName (20), hosted->getParameters()[i]->getName (10)) << i;
    }

    struct Case { int index; float start, end, value; const char* units; };
    const Case cases[] = {
        { 0, -60.0f, 6.0f, 0.0f, "dB" },  // "Gain": numeric texts -60 and 6
        { 1, 0.0f, 12.0f, 3.0f, "st" },   // "Trim": numeric texts 0 and 12
        { 2, 0.0f, 1.0f, 1.0f, "" },      // a switch with word texts, on
        { 3, 0.0f, 1.0f, 0.0f, "" },      // a switch with word texts, off
        { 11, 0.0f, 1.0f, 0.0f, "" },     // the bypass
    };
    for (auto& c : cases)
    {
        auto* p = params[c.index];
        EXPECT_FLOAT_EQ (p->getCurrentRange().start, c.start) << c.index;
        EXPECT_FLOAT_EQ (p->getCurrentRange().end, c.end) << c.index;
        EXPECT_NEAR (p->getRealValue(), c.value, 1e-3f) << c.index;
        EXPECT_EQ (p->getUnits(), c.units) << c.index;
    }
    EXPECT_EQ (slot->getParams()[0]->getName (20), "Gain");
}

TEST_F (HostedPluginTest, audioRunsThroughTheHostedGainAndFollowsItsProxy)
{
    ASSERT_NE (loadHosted (chain, 0), nullptr);
    EXPECT_NEAR (settledLevel (chain), 0.5f, 1e-3f); // 0 dB

    ASSERT_TRUE (setGainThroughProxy (chain, -20.0f));
    EXPECT_NEAR (settledLevel (chain), 0.05f, 1e-3f);

    ASSERT_TRUE (setGainThroughProxy (chain, 6.0f));
    EXPECT_NEAR (settledLevel (chain), 0.5f * juce::Decibels::decibelsToGain (6.0f), 2e-3f);
}

TEST_F (HostedPluginTest, theSlotStateSavesAndRestoresTheHostedPlugin)
{
    ASSERT_NE (loadHosted (chain, 0), nullptr);
    ASSERT_TRUE (setGainThroughProxy (chain, -20.0f));

    juce::ValueTree parent ("samplePlayer");
    chain.saveState (parent);
    auto node = parent.getChildWithName ("effectsChain").getChildWithName ("effect0");
    EXPECT_EQ (node["pluginName"].toString(), testGainDescription().createIdentifierString());
    EXPECT_TRUE (node["state"].toString().isNotEmpty());

    EffectsHost restored;
    restored.showNotice = [] (const juce::String&) {};
    restored.prepareToPlay (chainRate, chainBlock);
    restored.loadState (parent);
    auto slot = restored.getSlot (0);
    ASSERT_TRUE (waitForLoad (*slot));
    auto* hosted = slot->getProcessor()->getParameters()[0];
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (hosted->getValue() - 40.0f / 66.0f) < 1e-3f; }));
    EXPECT_NEAR (settledLevel (restored), 0.05f, 1e-3f);
}

TEST_F (HostedPluginTest, blocksKeepRunningThroughTheOtherSlotsWhileAHostedPluginLoads)
{
    // Slots 1 and 3 hold built-in gains at -6 dB; slot 2 receives the hosted plug-in.
    for (int index : { 0, 2 })
    {
        auto* gain = new GainProcessor();
        chain.getOrAddSlot (index)->getEffect()->setProcessor (gain);
        gain->getGainParam()->setRealValue (-6.0f);
    }
    auto middle = chain.getOrAddSlot (1);
    for (int i = 0; i < 8; ++i)
        runConstant (chain, 0.5f);
    const float expected = 0.5f * juce::Decibels::decibelsToGain (-12.0f);
    ASSERT_NEAR (runConstant (chain, 0.5f).getSample (0, 100), expected, 1e-3f);

    // The plug-in's instantiation is held open until the blocks have shown they go on.
    // The plug-in looks for the hold file of its process (it runs inside this one).
    const auto gate = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("TavrinTestGain-" + juce::String ((int) ::getpid()) + ".hold");
    const auto entered = gate.getSiblingFile (gate.getFileName() + ".entered");
    ASSERT_TRUE (gate.create());

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, wrongBlocks { 0 };
    std::thread audio ([&] {
        auto buffer = constantBlock (0.5f);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, chainBlock);
            midi.clear();
            chain.processBlock (buffer, midi);
            // The hosted gain is at 0 dB, so the level is the same before and after it lands.
            if (std::abs (buffer.getSample (0, chainBlock - 1) - expected) > 1e-3f)
                ++wrongBlocks;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // The instantiation may run on the message thread, so a thread of its own watches it:
    // once the constructor is reached it lets the held instantiation go only after fifty
    // more blocks (a block that waited for the instantiation would never come).
    std::atomic<bool> instantiating { false }, blocksWentOn { false };
    std::thread watcher ([&] {
        auto waitFor = [] (const std::function<bool()>& condition, int hangGuardMs) {
            for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) hangGuardMs; ! condition();)
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            return true;
        };
        instantiating = waitFor ([&] { return entered.exists(); }, 30000);
        const int blocksBefore = blocks.load();
        blocksWentOn = instantiating && waitFor ([&] { return blocks.load() >= blocksBefore + 50; }, 60000);
        gate.deleteFile();
    });

    middle->setDescription (testGainDescription(), true);
    const bool loaded = waitForLoad (*middle, 90000);
    watcher.join();
    pumpFor (20);
    stop = true;
    audio.join();
    gate.deleteFile();
    entered.deleteFile();

    ASSERT_TRUE (instantiating.load()) << "the load never reached the plug-in's constructor";
    EXPECT_TRUE (blocksWentOn.load()) << "the blocks stopped while the plug-in was being made";
    ASSERT_TRUE (loaded);
    EXPECT_NE (dynamic_cast<GainProcessor*> (chain.getSlotProcessor (0)), nullptr);
    EXPECT_NE (dynamic_cast<GainProcessor*> (chain.getSlotProcessor (2)), nullptr);
    EXPECT_EQ (wrongBlocks.load(), 0);
}

} // namespace hosted_plugin_test
