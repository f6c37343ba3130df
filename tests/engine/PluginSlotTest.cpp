/*
 * Drives one slot of an EffectsHost through loading, processing, saving, clearing and its editor
 * windows. A description given to the slot loads its effect later, so those tests pump messages
 * until the processor or value arrives; setProcessor puts a ready-made probe in at once. Blocks
 * run through the whole chain, which shows the mix and the busy fade as a host would hear them.
 * Saved state travels in a ValueTree, either through the chain or straight to the slot.
 */
#include "engine/ChainTestKit.h"
#include "engine/PluginWindow.h"
#include "core/InternalPluginFactory.h"
#include <gtest/gtest.h>
#include <future>
#include <utility>

namespace plugin_slot_test
{

using namespace test;

class PluginSlotTest : public DataRootsTest
{
protected:
    void SetUp() override
    {
        chain.showNotice = [] (const juce::String&) {};
        chain.prepareToPlay (chainRate, chainBlock);
        slot = chain.getSlot (0);
    }

    // Loads the built-in by its id, 43, and waits for it. The result is null when the slot holds
    // anything else, so callers check it first.
    GainProcessor* loadGain()
    {
        slot->setDescription (builtInDescription (43, "Gain"), true);
        EXPECT_TRUE (waitForLoad (*slot));
        return dynamic_cast<GainProcessor*> (slot->getProcessor());
    }

    EffectsHost chain;
    PluginReferencer::Ptr slot;
    juce::SharedResourcePointer<MySharedData> shared;
};

TEST_F (PluginSlotTest, emptySlotPassesTheBlockAndSavesAnEmptyName)
{
    auto out = runConstant (chain, 0.3f);
    EXPECT_FLOAT_EQ (out.getSample (1, 200), 0.3f);
    juce::ValueTree node ("effect0");
    slot->saveState (node);
    // Checked apart from the value, since a missing property would also read as an empty string.
    EXPECT_TRUE (node.hasProperty ("pluginName"));
    EXPECT_EQ (node["pluginName"].toString(), "");

    slot->setDescription (juce::PluginDescription(), true); // no name: ignored
    pumpFor (20);
    EXPECT_EQ (slot->getDescription().name, "");
}

TEST_F (PluginSlotTest, mixZeroRunsTheEffectButOutputsTheInput)
{
    auto* probe = new ProbeEffect();
    slot->getEffect()->setProcessor (probe);
    slot->getEffect()->getMixParam()->setRealValue (0.0f);
    // Gives the mix change a few blocks to settle before the exact comparisons below.
    for (int i = 0; i < 3; ++i)
        runConstant (chain, 0.5f);
    const int before = probe->calls;
    auto out = runConstant (chain, 0.5f);
    // The output alone could not tell a skipped effect from a dry mix; the call count can.
    EXPECT_EQ (probe->calls, before + 1);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (1, chainBlock - 1), 0.5f);
}

TEST_F (PluginSlotTest, aBusyBuiltInFadesToTheInputOverOneThousandSamplesAndBack)
{
    struct BusyProbe : ProbeEffect
    {
        bool isLoadingOrBusy() override { return busy.load(); }
        std::atomic<bool> busy { false };
    };
    auto* busy = new BusyProbe(); // its output is silence
    slot->getEffect()->setProcessor (busy);
    for (int i = 0; i < 4; ++i)
        runConstant (chain, 1.0f);
    EXPECT_NEAR (runConstant (chain, 1.0f).getSample (0, 100), 0.0f, 1e-6f);

    busy->busy = true;
    EXPECT_TRUE (chain.isAnyEffectBusy());
    auto first = runConstant (chain, 1.0f);   // samples 0..511 of the fade
    EXPECT_NEAR (first.getSample (0, 0), 0.0f, 1e-6f);
    // The effect gives silence and the input is 1, so each sample equals the input's share of the
    // fade: 511 of 1000 steps at the end of this block.
    EXPECT_NEAR (first.getSample (0, chainBlock - 1), 511.0f / 1000.0f, 2e-3f);
    // This block covers samples 512 to 1023 of the fade and passes 1000 at index 488.
    auto second = runConstant (chain, 1.0f);  // reaches the input at sample 1000
    EXPECT_NEAR (second.getSample (0, chainBlock - 1), 1.0f, 2e-3f);
    EXPECT_FLOAT_EQ (runConstant (chain, 1.0f).getSample (0, 10), 1.0f);

    busy->busy = false;
    // Two blocks are 1024 samples, enough for the whole fade back, so the third is the effect's
    // silence again.
    runConstant (chain, 1.0f);
    runConstant (chain, 1.0f);
    EXPECT_NEAR (runConstant (chain, 1.0f).getSample (0, 100), 0.0f, 1e-6f);
}

TEST_F (PluginSlotTest, builtInStateRoundTripsAsHexAndRestoresByTypeId)
{
    auto* gain = loadGain();
    ASSERT_NE (gain, nullptr);
    gain->getGainParam()->setRealValue (-12.0f);
    // The mix belongs to the slot's effect and not to the gain processor, so its return below
    // shows that the node carries more than the processor's own state.
    slot->getEffect()->getMixParam()->setRealValue (40.0f);

    juce::ValueTree parent ("samplePlayer");
    chain.saveState (parent);
    auto node = parent.getChildWithName ("effectsChain").getChildWithName ("effect0");
    const auto hex = node["state"].toString();
    ASSERT_TRUE (hex.isNotEmpty());
    EXPECT_TRUE (hex.containsOnly ("0123456789abcdef "));
    EXPECT_FALSE (hex.endsWith (" "));
    EXPECT_FALSE (hex.contains ("  "));
    // Two digits per byte with single spaces between make 3n - 1 characters for n bytes: 4 bytes
    // give 11, and 11 % 3 is 2.
    EXPECT_EQ (hex.length() % 3, 2);
    juce::MemoryBlock saved;
    gain->getStateInformation (saved);
    juce::MemoryBlock decoded;
    decoded.loadFromHexString (hex);
    EXPECT_EQ (decoded, saved);

    EffectsHost restored;
    restored.prepareToPlay (chainRate, chainBlock);
    restored.loadState (parent);
    ASSERT_TRUE (waitForLoad (*restored.getSlot (0)));
    auto* again = dynamic_cast<GainProcessor*> (restored.getSlotProcessor (0));
    ASSERT_NE (again, nullptr);
    // The restored value may arrive after the processor itself, so it is waited for.
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (again->getGainParam()->getRealValue() + 12.0f) < 0.01f; }));
    EXPECT_NEAR (restored.getSlot (0)->getEffect()->getMixParam()->getRealValue(), 40.0f, 0.01f);

    // A chain that names a built-in which no list entry calls that still restores it.
    node.setProperty ("pluginName", node["pluginName"].toString().replace ("custom-Gain-", "custom-Renamed-"), nullptr);
    // Only the name part of the identifier differs; the id at its end still leads to the gain.
    EffectsHost renamed;
    renamed.loadState (parent);
    ASSERT_TRUE (waitForLoad (*renamed.getSlot (0)));
    auto* renamedGain = dynamic_cast<GainProcessor*> (renamed.getSlotProcessor (0));
    ASSERT_NE (renamedGain, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return ! renamedGain->isBusy() && ! again->isBusy(); }));
}

TEST_F (PluginSlotTest, theSameUniqueIdReappliesThePendingStateWithoutReloading)
{
    auto* gain = loadGain();
    ASSERT_NE (gain, nullptr);
    gain->getGainParam()->setRealValue (-3.0f);
    juce::ValueTree node ("effect0");
    slot->saveState (node);

    gain->getGainParam()->setRealValue (10.0f);
    // The pending state must be in place before the description is set, since that call is what
    // applies it.
    slot->getEffect()->setPendingState (node);
    slot->setDescription (builtInDescription (43, "Gain"), false);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (gain->getGainParam()->getRealValue() + 3.0f) < 0.01f; }));
    // The same pointer as before shows that the state went into the running processor and no new
    // one was made.
    EXPECT_EQ (slot->getProcessor(), gain);
}

TEST_F (PluginSlotTest, unknownIdsLoadNothingAndClearingUnloads)
{
    slot->setDescription (builtInDescription (36, "Convolution"), true);
    // A load that must not happen gives nothing to wait for, so messages are pumped for a fixed
    // time instead.
    pumpFor (50);
    EXPECT_EQ (slot->getProcessor(), nullptr);

    slot->clearPlugin(); // only described: nothing to do
    ASSERT_NE (loadGain(), nullptr);
    const auto proxies = slot->getParams();
    const auto effectParams = slot->getEffect()->getParams();
    ASSERT_FALSE (proxies.isEmpty());
    ASSERT_FALSE (effectParams.isEmpty());
    // A shared value object is what links a slot's proxy to the effect's parameter: a change
    // through either one is seen by both.
    EXPECT_EQ (proxies.getFirst()->getValueObject(), effectParams.getFirst()->getValueObject());

    slot->clearPlugin();
    EXPECT_TRUE (pumpUntil ([&] { return slot->getProcessor() == nullptr; }));
    // Once unlinked, the proxy goes back to its own placeholder name and a value object of its
    // own.
    EXPECT_EQ (slot->getParams()[0]->getName (20), "p.0");
    EXPECT_NE (slot->getParams()[0]->getValueObject(), slot->getEffect()->getParams()[0]->getValueObject());
}

TEST_F (PluginSlotTest, menuIdsPickTheEffectPluginsInListOrder)
{
    auto types = shared->getEffectPluginTypes();
    ASSERT_FALSE (types.isEmpty());
    // The ids just below and just past the list must change nothing; with 20 types the valid ones
    // run from firstMenuId to firstMenuId + 19.
    slot->setFromMenuResult (PluginReferencer::firstMenuId - 1);
    slot->setFromMenuResult (PluginReferencer::firstMenuId + types.size());
    EXPECT_EQ (slot->getDescription().name, "");
    slot->setFromMenuResult (PluginReferencer::firstMenuId);
    EXPECT_EQ (slot->getDescription().name, types[0].name);
    EXPECT_EQ (slot->getDescription().uniqueId, types[0].uniqueId);
}

TEST_F (PluginSlotTest, windowsAreSharedPerProcessorAndCloseWithTheirEffect)
{
    auto* gain = loadGain();
    ASSERT_NE (gain, nullptr);
    // Later counts are taken relative to this one, so windows already open do not disturb them.
    const int before = PluginWindow::getNumOpen();
    auto* w = PluginWindow::showFor (gain);
    ASSERT_NE (w, nullptr);
    EXPECT_TRUE (w->showsOwnEditor());
    EXPECT_EQ (PluginWindow::showFor (gain), w);
    EXPECT_EQ (PluginWindow::getNumOpen(), before + 1);

    // A second processor whose editor is open elsewhere gets a generic one.
    GainProcessor other;
    // A JUCE processor has one active editor at a time, so while this one exists the window cannot
    // have the processor's own.
    std::unique_ptr<juce::AudioProcessorEditor> elsewhere (other.createEditorIfNeeded());
    auto* generic = PluginWindow::showFor (&other);
    EXPECT_FALSE (generic->showsOwnEditor());
    // The window and then the editor go while the processor still exists, since an editor must not
    // outlive its processor.
    PluginWindow::closeFor (&other);
    elsewhere.reset();

    // Replacing the effect whose editor is open loads the new one and closes the window.
    auto* probe = new ProbeEffect();
    slot->getEffect()->setProcessor (probe);
    EXPECT_EQ (slot->getProcessor(), probe);
    // Checked without pumping messages: the old window must be gone by the time setProcessor
    // returns.
    EXPECT_EQ (PluginWindow::getNumOpen(), before);

    PluginWindow::showFor (probe);
    PluginWindow::closeAll();
    EXPECT_EQ (PluginWindow::getNumOpen(), 0);
}

namespace
{
    /** A built-in effect that, while its slot links the slot's parameters to its own, has
        the chain run a block on another thread, as a host's audio thread does meanwhile. */
    class RunsABlockWhileLinked : public ProbeEffect
    {
    public:
        // The slot asks for this count while it links parameters, which makes it the hook for
        // running a block in the middle of the link. The exchange clears chainToRun, so later
        // calls only return the count.
        int getNumParams() override
        {
            if (auto* chain = std::exchange (chainToRun, nullptr))
            {
                callsBefore = calls.load();
                // The future is kept in a member because the destructor of one from std::async
                // waits for its task. A local one would hang here if the block were stuck behind
                // the link.
                block = std::async (std::launch::async, [chain] { runConstant (*chain, 0.5f); });
                // The time limit turns a block that waits for the link into a failed check instead
                // of a deadlock.
                ranWhileLinked = block.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
                callsAfter = calls.load();
            }
            return ProbeEffect::getNumParams();
        }

        EffectsHost* chainToRun = nullptr;
        bool ranWhileLinked = false;
        // Both start at -1, so if the hook is never reached the test's check for one more call
        // fails.
        int callsBefore = -1, callsAfter = -1;
        std::future<void> block; // a block stuck behind the link ends once the link is done
    };
}

TEST_F (PluginSlotTest, aBlockDuringTheLinkOfTheSlotsParametersRunsTheEffectWithoutWaitingForTheLink)
{
    auto* effect = new RunsABlockWhileLinked();
    // Must be set before setProcessor, as the link happens inside that call.
    effect->chainToRun = &chain;
    slot->getEffect()->setProcessor (effect);

    EXPECT_TRUE (effect->ranWhileLinked) << "the audio thread waited for the link";
    EXPECT_EQ (effect->callsAfter, effect->callsBefore + 1) << "the effect ran in that block";
    // The future is valid only if the hook ran. Waiting for it ensures that a late block does not
    // disturb the count taken below.
    if (effect->block.valid())
        effect->block.wait();

    // Once linked, blocks and the slot's parameters work as before.
    const int before = effect->calls.load();
    runConstant (chain, 0.5f);
    EXPECT_EQ (effect->calls.load(), before + 1);
    EXPECT_GE (slot->getEffect()->getParams().size(), effect->getParams().size());
}

} // namespace plugin_slot_test
