/*
 * Tests the effects chain by running constant blocks through it and reading the output samples,
 * the probes' call counts and the collected notices. Most tests use the fixture's prepared chain
 * and put processors straight into its slots, so effects are in place before the first block.
 * Tests that restore saved state or set a plug-in description must pump the message thread first,
 * because those loads end later. The last test drives a whole processor instead, since it checks
 * how often one controller event reaches a slot.
 */
#include "engine/ChainTestKit.h"
#include "support/TestEnvironment.h"
#include "support/TestProcessors.h"
#include <gtest/gtest.h>

namespace effects_host_test
{

using namespace test;

class EffectsHostTest : public DataRootsTest
{
protected:
    void SetUp() override
    {
        chain.showNotice = [this] (const juce::String& text) { notices.add (text); };
        chain.prepareToPlay (chainRate, chainBlock);
    }

    /** Installs a probe directly into slot index (no asynchronous load). */
    ProbeEffect* installProbe (int index)
    {
        // getOrAddSlot grows the chain up to index, so installing at 3 in a one-slot chain leaves
        // four slots. The returned pointer serves to read the probe's counters; the tests do not
        // delete it.
        auto slot = chain.getOrAddSlot (index);
        auto* probe = new ProbeEffect();
        slot->getEffect()->setProcessor (probe);
        return probe;
    }

    EffectsHost chain;
    juce::StringArray notices;
};

TEST_F (EffectsHostTest, chainStateRestoresOneToTwelveSlotsAndClearsTheSurplus)
{
    struct Case { juce::var count; int expected; };
    // A void count leaves the property out of the state. Missing and 0 both give one slot, 3 is
    // taken as it is, and 20 is cut to the limit of 12.
    const Case cases[] = { { juce::var(), 1 }, { 0, 1 }, { 3, 3 }, { 20, 12 } };
    for (auto& c : cases)
    {
        EffectsHost fresh;
        fresh.showNotice = [] (const juce::String&) {};
        juce::ValueTree parent ("samplePlayer");
        juce::ValueTree state ("effectsChain");
        if (! c.count.isVoid())
            state.setProperty ("numOfEffects", c.count, nullptr);
        parent.appendChild (state, nullptr);
        fresh.loadState (parent);
        EXPECT_EQ (fresh.getNumSlots(), c.expected) << c.count.toString();
    }

    // Three gains read into a chain of five probes: five slots, three gains, two cleared.
    juce::ValueTree parent ("samplePlayer");
    {
        // The source chain lives only in this scope, so the later restore can draw on nothing but
        // the saved tree.
        EffectsHost three;
        for (int i = 0; i < 3; ++i)
            three.getOrAddSlot (i)->getEffect()->setProcessor (new GainProcessor());
        three.saveState (parent);
    }
    for (int i = 0; i < 5; ++i)
        installProbe (i);
    chain.loadState (parent);
    ASSERT_EQ (chain.getNumSlots(), 5);
    // The slot count is right at once, but the gains arrive asynchronously, so the contents are
    // polled. Slots 0 to 2 must hold a gain. Slots 3 and 4 need the extra null check, because a
    // leftover probe is not a gain either and would pass the first comparison.
    EXPECT_TRUE (pumpUntil ([&] {
        for (int i = 0; i < 5; ++i)
            if ((dynamic_cast<GainProcessor*> (chain.getSlotProcessor (i)) != nullptr) != (i < 3)
                || (i >= 3 && chain.getSlotProcessor (i) != nullptr))
                return false;
        return true;
    }));
}

TEST_F (EffectsHostTest, aThirteenthSlotIsRefusedWithANotice)
{
    while (chain.getNumSlots() < EffectsHost::maxSlots)
        ASSERT_TRUE (chain.addEffectSlot());
    EXPECT_TRUE (notices.isEmpty());
    EXPECT_FALSE (chain.addEffectSlot());
    EXPECT_EQ (chain.getNumSlots(), 12);
    EXPECT_EQ (notices.size(), 1);

    // With a probe in each of the twelve slots there is no empty one for addPlugin to use, so it
    // must refuse and raise the second notice.
    for (int i = 0; i < 12; ++i)
        installProbe (i);
    EXPECT_FALSE (chain.addPlugin (new juce::PluginDescription (builtInDescription (43, "Gain"))));
    EXPECT_EQ (chain.getNumSlots(), 12);
    EXPECT_EQ (notices.size(), 2);
    // Indices start at 0, so 12 asks for a thirteenth slot.
    EXPECT_EQ (chain.getOrAddSlot (12), nullptr);

    juce::ValueTree parent ("p");
    chain.saveState (parent);
    EXPECT_EQ ((int) parent.getChildWithName ("effectsChain").getProperty ("numOfEffects"), 12);
}

TEST_F (EffectsHostTest, fxEnableOffFadesToDryOverFiftyMillisecondsThenStopsTheEffects)
{
    auto* probe = installProbe (0);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (runConstant (chain, 1.0f).getSample (0, 100), 0.0f); // fully wet: silence

    // The probe outputs silence and the input is 1, so each output sample equals the dry share of
    // the mix: 0 is fully wet, 1 is fully dry.
    chain.getFxEnable().applyValue (0.0f, false);
    // 44100 * 0.05 gives 2205 samples. Four blocks cover 2048, so the mix is still short of dry;
    // the fifth reaches 2560 and ends at 1.
    const int rampSamples = (int) (chainRate * 0.05);
    int processed = 0, callsAtSwitch = probe->calls;
    float previous = 0.0f;
    while (processed < rampSamples)
    {
        auto out = runConstant (chain, 1.0f);
        const float last = out.getSample (1, chainBlock - 1);
        EXPECT_GE (last, previous);
        previous = last;
        processed += chainBlock;
        if (processed < rampSamples)
            EXPECT_LT (last, 1.0f) << processed;
    }
    EXPECT_NEAR (previous, 1.0f, 1.0e-3f);
    // Rounded up, (2205 + 511) / 512 is 5: the effect must run in every block the fade touches,
    // including the one in which it ends.
    EXPECT_EQ (probe->calls - callsAtSwitch, (rampSamples + chainBlock - 1) / chainBlock);

    const int callsAfterFade = probe->calls;
    for (int i = 0; i < 5; ++i)
    {
        auto out = runConstant (chain, 0.25f);
        EXPECT_FLOAT_EQ (out.getSample (0, 7), 0.25f);
    }
    EXPECT_EQ (probe->calls, callsAfterFade);

    // On again: the effects start at once and fade in from 0.
    chain.getFxEnable().applyValue (1.0f, false);
    auto out = runConstant (chain, 1.0f);
    EXPECT_EQ (probe->calls, callsAfterFade + 1);
    // The first sample is still all dry, and the probe's silence then pulls the level below 1 by
    // the end of the block.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 1.0f);
    EXPECT_LT (out.getSample (0, chainBlock - 1), 1.0f);
}

TEST_F (EffectsHostTest, fxMixZeroRunsTheEffectsButOutputsTheDrySignal)
{
    auto* probe = installProbe (0);
    chain.getFxMix().setRealValue (0.0f);
    // Six unchecked blocks, 3072 samples or about 70 ms, pass before the mix is measured.
    for (int i = 0; i < 6; ++i)
        runConstant (chain, 0.5f);
    const int before = probe->calls;
    auto out = runConstant (chain, 0.5f);
    EXPECT_EQ (probe->calls, before + 1);
    for (int k : { 0, 100, chainBlock - 1 })
        EXPECT_FLOAT_EQ (out.getSample (0, k), 0.5f);
}

TEST_F (EffectsHostTest, effectsInSlotsAddedLaterRunAndTheirBusyStateReachesTheChain)
{
    // The chain finds loaded and busy effects without its lock; slots appended after the
    // first must be seen as well as the first one.
    auto out = runConstant (chain, 0.5f);
    for (int k : { 0, chainBlock - 1 })
        EXPECT_FLOAT_EQ (out.getSample (1, k), 0.5f); // empty chain at full wet: untouched
    EXPECT_FALSE (chain.isAnyEffectBusy());
    EXPECT_FALSE (chain.anyBuiltInLoaded());

    auto* probe = installProbe (3);
    ASSERT_EQ (chain.getNumSlots(), 4);
    EXPECT_TRUE (chain.anyBuiltInLoaded());
    out = runConstant (chain, 0.5f);
    EXPECT_EQ (probe->calls, 1);
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.0f); // the probe silences, fully wet

    // Index 5 skips slot 4, which stays empty, so the busy search must also get past a gap.
    auto* busy = new BusyGain();
    chain.getOrAddSlot (5)->getEffect()->setProcessor (busy);
    EXPECT_FALSE (chain.isAnyEffectBusy());
    busy->busy = true;
    EXPECT_TRUE (chain.isAnyEffectBusy());
    busy->busy = false;
    EXPECT_FALSE (chain.isAnyEffectBusy());
}

TEST_F (EffectsHostTest, parameterIdsAddressSlotsInStepsOfFifty)
{
    chain.getOrAddSlot (1);
    // Slot 1 exists but holds no processor yet, and the name lookup answers with this placeholder.
    EXPECT_EQ (chain.getParamName (2050), "hmmm");

    chain.getSlot (1)->setDescription (builtInDescription (43, "Gain"), true);
    ASSERT_TRUE (waitForLoad (*chain.getSlot (1)));
    auto* gain = dynamic_cast<GainProcessor*> (chain.getSlotProcessor (1));
    ASSERT_NE (gain, nullptr);

    // IDs start at 2000 and each slot takes 50, so 2050 is slot 1, parameter 0, and 2049 is slot
    // 0, parameter 49.
    auto* p = chain.getParam (2050);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p, chain.getSlot (1)->getEffect()->getParams()[0]);
    // The chain hands out the slot's own parameter, not the gain's; the two stay in step because
    // they share one value object.
    EXPECT_EQ (p->getValueObject(), gain->getGainParam()->getValueObject());
    EXPECT_EQ (chain.getParamName (2050), "Gain");
    EXPECT_EQ (chain.getParam (2100), nullptr);   // slot 2 does not exist
    EXPECT_EQ (chain.getParam (1999), nullptr);
    EXPECT_EQ (chain.getParam (2049), nullptr);   // slot 0 is empty: no such parameter
}

TEST_F (EffectsHostTest, notesReachEveryEffectAndNotesAnEffectMakesGoNoFurther)
{
    auto* first = installProbe (0);
    auto* second = installProbe (1);
    auto b = constantBlock (0.1f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 40);
    // Each probe adds note 99 to the buffer it is given. Had the chain passed its own buffer
    // along, the second probe would see 99 and the count below would exceed 2.
    chain.processBlock (b, midi);

    EXPECT_EQ (first->notesSeen, (std::vector<int> { 60, 64 }));
    EXPECT_EQ (second->notesSeen, (std::vector<int> { 60, 64 })); // not the 99 the first made
    EXPECT_EQ (midi.getNumEvents(), 2);                              // the chain's buffer is untouched
}

TEST_F (EffectsHostTest, referencerFollowsItsChainWeaklyUnlessFixed)
{
    auto other = std::make_unique<EffectsHost>();
    EffectsReferencer::Ptr ref = new EffectsReferencer (&chain);
    EXPECT_EQ (ref->getEffectsHost(), &chain);
    ref->setEffectsHost (other.get());
    EXPECT_EQ (ref->getEffectsHost(), other.get());
    // Destroying the host must clear the reference by itself; nothing tells the referencer.
    other.reset();
    EXPECT_EQ (ref->getEffectsHost(), nullptr);
    ref->fixed = true;
    ref->setEffectsHost (&chain);
    // Once fixed, the referencer ignores a new host, so it stays null although a live chain was
    // offered.
    EXPECT_EQ (ref->getEffectsHost(), nullptr);
    EXPECT_EQ (ref->itemType.getValue().toString(), "dynamic item");
}

TEST (EffectsHostMidi, aSlotsMappingIsAppliedOncePerBlock)
{
    // This test has no fixture, so it makes its own data roots, declared before the processor so
    // that they outlive it.
    test::ScopedDataRoots roots;
    test::PassThroughProcessor p;
    p.makeTopLevel();
    CustomPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (test::pumpUntil ([&p] { return ! p.isLoadingOrBusy(); }));

    auto slot = p.getEffectsHost()->getSlot (0);
    ASSERT_NE (slot, nullptr);
    auto* proxy = slot->getParams()[0];
    MidiMapEntry entry;
    entry.message = juce::MidiMessage::controllerEvent (1, 20, 0);
    proxy->addMapping (entry);
    int applied = 0;
    // Counts applications, not values: a controller event handled by both the processor and its
    // chain would give 2.
    proxy->onValueApplied = [&applied] { ++applied; };

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 64), 0);
    p.processBlock (buffer, midi);
    EXPECT_EQ (applied, 1);
}

} // namespace effects_host_test
