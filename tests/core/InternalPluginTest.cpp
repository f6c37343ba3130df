/*
 * Runs the base behaviour of processors through two kinds of object: PassThroughProcessor built
 * directly, and the full processor that createPluginFilter returns. Some effects, such as loaded
 * settings and change messages, arrive through the message queue, so those tests pump it before
 * they look. The user refresh test works on process-wide state (shared user data, service address,
 * refresh flag), so its blocks depend on the order in which that state is set.
 */
#include "core/TavrinProcessor.h"
#include "engine/EffectsHost.h"
#include "support/TestEnvironment.h"
#include "support/TestProcessors.h"
#include <gtest/gtest.h>

namespace internal_plugin_test
{

class ProcessorSpineTest : public test::DataRootsTest {};

TEST_F (ProcessorSpineTest, registeringTwiceAddsOnlyNewParameters)
{
    test::PassThroughProcessor p (3);
    EXPECT_EQ (p.getParameters().size(), 3);
    // Construction has already registered the three declared parameters, so this call must find
    // nothing new to add.
    p.registerParameters();
    EXPECT_EQ (p.getParameters().size(), 3);

    p.declareParam ("Late");
    p.registerParameters();
    // An ASSERT, because the next line indexes the fourth entry. New parameters go at the end, so
    // indexes 0 to 2 keep their meaning.
    ASSERT_EQ (p.getParameters().size(), p.getNumParams());
    EXPECT_EQ (p.getParameters()[3]->getName (100), "Late");
}

TEST_F (ProcessorSpineTest, theFactoryBuildsATopProcessorWithAFourSlotChain)
{
    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    // Borrowed pointer: made owns the processor and must outlive every use of p.
    auto* p = dynamic_cast<TavrinProcessor*> (made.get());
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (p->isTopLevel());
    EXPECT_EQ (p->getName(), "Tavrin");
    EXPECT_EQ (p->typeId, 30);
    EXPECT_EQ (p->getParameters().size(), p->getNumParams());

    auto* chain = p->getEffectsHost();
    ASSERT_NE (chain, nullptr);
    EXPECT_EQ (chain->getHostName(), "FXHost");
    EXPECT_EQ (chain->getDisplayName(), "Effects Host");
    EXPECT_EQ (chain->getNumSlots(), 4);
    EXPECT_EQ (p->getNumSettingsReads(), 1);
    // The read is counted by the time the factory returns, but its result may need messages to run
    // before it shows, hence the wait.
    EXPECT_TRUE (test::pumpUntil ([p] { return p->getSettings().hasProperty ("pluginName"); }));
}

TEST_F (ProcessorSpineTest, makingTopLevelKeepsAChainThatAlreadyExists)
{
    // Passing true gives the processor a chain before it is top level. That chain has one slot,
    // which tells it apart from the four-slot one a factory-made processor gets.
    test::PassThroughProcessor p (1, true);
    auto* chain = p.getEffectsHost();
    ASSERT_NE (chain, nullptr);
    auto name = chain->getHostName();

    p.makeTopLevel();
    EXPECT_TRUE (p.isTopLevel());
    // Compares addresses, not contents: a chain replaced by an equal one would leave pointers such
    // as this one dangling.
    EXPECT_EQ (p.getEffectsHost(), chain);
    EXPECT_EQ (chain->getHostName(), name);
    EXPECT_EQ (chain->getNumSlots(), 1);
    EXPECT_EQ (p.getNumSettingsReads(), 1);

    p.makeTopLevel();
    EXPECT_EQ (p.getNumSettingsReads(), 1) << "settings are read once";
}

TEST_F (ProcessorSpineTest, onlyTheFirstProcessorOfAProcessRefreshesTheSignedInUser)
{
    // Held for the whole test, so the shared object outlives the inner scopes and the processors
    // made there see what is set here.
    juce::SharedResourcePointer<MySharedData> shared;
    // An email without a userId is the state that calls for a refresh: signed in, account id still
    // unknown.
    shared->userData.setProperty ("email", "ana@example.com", nullptr);
    API_Adaptor::setServiceAddress ("http://127.0.0.1:9/");
    // The flag belongs to the process, so processors made by earlier tests may already have used
    // up the one refresh.
    InternalPlugin::resetUserRefreshFlag();

    // The counter is a running total, so each block measures the difference from its own starting
    // value.
    auto before = API_Adaptor::getTotalQueuedRequests();
    {
        test::PassThroughProcessor effect (2);
        std::unique_ptr<juce::AudioProcessor> a (createPluginFilter()), b (createPluginFilter());
        EXPECT_EQ (API_Adaptor::getTotalQueuedRequests() - before, 1);
    }

    // With the account id already known nobody asks.
    InternalPlugin::resetUserRefreshFlag();
    // With the flag freshly reset, a count of zero below can only come from the known id, not from
    // a refresh already spent.
    shared->userData.setProperty ("userId", 5, nullptr);
    before = API_Adaptor::getTotalQueuedRequests();
    {
        std::unique_ptr<juce::AudioProcessor> a (createPluginFilter()), b (createPluginFilter()), c (createPluginFilter());
        EXPECT_EQ (API_Adaptor::getTotalQueuedRequests() - before, 0);
    }

    // Signed out: no request either.
    InternalPlugin::resetUserRefreshFlag();
    shared->clearUserData();
    before = API_Adaptor::getTotalQueuedRequests();
    {
        std::unique_ptr<juce::AudioProcessor> a (createPluginFilter());
        EXPECT_EQ (API_Adaptor::getTotalQueuedRequests() - before, 0);
    }
    API_Adaptor::setServiceAddress ({});
}

TEST_F (ProcessorSpineTest, modulatorSlotsKeepTheirScalarsInStep)
{
    test::PassThroughProcessor p (2);
    auto* param = p.getParam (0);
    // Holds this parameter's amount for each modulator slot by index, so removing a slot has to
    // shift these amounts together with the modulators.
    auto* vo = param->getValueObject();

    // An LFO on a parameter while slot 0 is empty goes to slot 0.
    auto* lfo = p.assignModulator (1, param);
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (lfo->type, 1);
    EXPECT_EQ (p.getModulatorSlot (lfo), 0);
    EXPECT_EQ (vo->getModScalar (0), 1.0f);

    // Three slots; removing slot 1 moves slot 2's amounts down.
    p.resizeModulators (3);
    p.setModType (2, 3);
    vo->setModScalar (1, 0.25f);
    vo->setModScalar (2, 0.75f);
    // Kept to prove identity: after slot 1 goes, this same object must be found at index 1. The
    // amounts of slots 1 and 2 go from 0.25 and 0.75 to 0.75 and 0.
    auto third = p.getModulator (2);
    p.removeModulator (1);
    EXPECT_EQ (p.getNumModulators(), 2);
    EXPECT_EQ (p.getModulator (1), third);
    EXPECT_EQ (vo->getModScalar (1), 0.75f);
    // The vacated top amount is zeroed, so a modulator added there later does not inherit 0.75.
    EXPECT_EQ (vo->getModScalar (2), 0.0f);

    // The last modulator is never removed: it becomes an empty, cleared one.
    p.removeModulator (1);
    // The call above left a single modulator, so this one clears it in place and the count stays
    // at one.
    p.removeModulator (0);
    ASSERT_EQ (p.getNumModulators(), 1);
    EXPECT_EQ (p.getModulator (0)->type, 0);
    EXPECT_TRUE (p.getModulator (0)->cleared.load());

    // A locked modulator keeps its type; an unknown type leaves the slot empty.
    p.setModType (0, 4);
    p.getModulator (0)->locked = true;
    p.setModType (0, 1);
    EXPECT_EQ (p.getModulator (0)->type, 4);
    // Still locked, the slot would keep type 4 and the unknown type would have no effect.
    p.getModulator (0)->locked = false;
    p.setModType (0, 99);
    // The slot still exists but holds null, unlike type 0 above, which is a real object. Code that
    // walks the slots has to check for this.
    EXPECT_EQ (p.getModulator (0), nullptr);
}

TEST_F (ProcessorSpineTest, baseOperationsBehaveAsHostsExpect)
{
    test::PassThroughProcessor p (1);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 1);

    CustomPlayHead first;
    p.setPlayHead (&first);
    // A null play head is ignored and the previous one stays in use.
    p.setPlayHead (nullptr);
    EXPECT_EQ (p.getPlayHead(), &first);

    using Set = juce::AudioChannelSet;
    auto layout = [] (Set in, Set out) { juce::AudioProcessor::BusesLayout l; l.inputBuses.add (in); l.outputBuses.add (out); return l; };
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    // Mono and stereo are each accepted above, but input and output must match. Matching alone is
    // not enough either: two disabled buses are refused.
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::disabled(), Set::disabled())));

    juce::PluginDescription d;
    p.fillInPluginDescription (d);
    EXPECT_EQ (d.version, "9.0.7");
    EXPECT_EQ (d.category, "Native");
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_FALSE (d.isInstrument);

    // The legacy name call gives at most ten characters, as older hosts expect.
    p.declareParam ("Filter Cutoff Frequency");
    p.registerParameters();
    // JUCE marks getParameterName as deprecated, so the warning is silenced around this one call.
    // The expected text is ten characters long, counting the space.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (p.getParameterName (p.getNumParams() - 1), "Filter Cut");
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

// Views of a processor follow its change messages; "intPlugEnabled", "live" and the
// recording switch each send one when they change.
TEST_F (ProcessorSpineTest, theStandardSwitchesTellTheProcessorsListeners)
{
    test::PassThroughProcessor p (1);
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    p.addChangeListener (&counter);
    // Delivers messages left over from construction, so they are not mistaken for a switch's own.
    ASSERT_TRUE (test::deliverPending());

    struct Case { const char* name; MidiParam* param; };
    for (const auto& c : { Case { "enabled", p.getEnabledParam() }, Case { "live", p.getLiveParam() },
                           Case { "recording switch", p.getRecordSyncParam() } })
    {
        SCOPED_TRACE (c.name);
        const auto before = counter.count;
        const auto was = c.param->getRealValue();
        c.param->setRealValue (was != 0.0f ? 0.0f : 1.0f);
        // JUCE may merge several pending change messages into one callback, so the test asks for a
        // rise in the count, not an exact number.
        ASSERT_TRUE (test::pumpUntil ([&] { return counter.count > before; }));
        c.param->setRealValue (was);
        // The message from restoring the value must arrive now, or it would satisfy the wait of
        // the next case.
        ASSERT_TRUE (test::deliverPending());
    }
    // counter is destroyed before p, so it has to leave the listener list first.
    p.removeChangeListener (&counter);
}

TEST_F (ProcessorSpineTest, focusFollowsTheLastProcessorToGrabIt)
{
    test::PassThroughProcessor a (1, true), b (1, true);
    // Focus is per plug-in instance: b joins a's, as the pads of one main processor do.
    b.shareFocusWith (a);
    a.grabFocus();
    EXPECT_TRUE (a.hasFocus());
    EXPECT_FALSE (b.hasFocus());
    // a never releases focus itself: grabbing it is enough to take it from the previous holder.
    b.grabFocus();
    EXPECT_TRUE (b.hasFocus());
    EXPECT_FALSE (a.hasFocus());
}

} // namespace internal_plugin_test
