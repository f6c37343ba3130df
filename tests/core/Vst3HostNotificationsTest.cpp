// The built VST3 in a host that records how and on which thread it hears the plug-in's own
// parameter changes.
#include "core/TavrinProcessor.h"
#include "support/RecordingVst3Host.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <thread>

namespace vst3_host_notifications_test
{

namespace
{
    using test::recording_host::Notification;
    using test::recording_host::RecordingHost;

    /** The values the host read back for a parameter, in order, from the blocks after `after`. */
    std::vector<double> outputsOf (const RecordingHost& host, juce::uint32 id, int after = -1)
    {
        std::vector<double> values;
        for (const auto& n : host.notifications())
            if (n.kind == Notification::output && n.id == id && n.block > after)
                values.push_back (n.value);
        return values;
    }

    /** Blocks in real time (a block's length of pause each) until the host has read a value
        for the parameter near `value`, for at most timeoutMs. */
    bool runUntilHostReads (RecordingHost& host, juce::uint32 id, double value, int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (std::chrono::steady_clock::now() < deadline)
        {
            host.runBlocks (5, 10);
            const auto values = outputsOf (host, id);
            if (! values.empty() && std::abs (values.back() - value) < 1.0e-4)
                return true;
        }
        return false;
    }

    /** The normalised value the plug-in keeps when a host sets `value`. */
    float keptValue (const juce::String& name, float value)
    {
        TavrinProcessor reference;
        for (auto* p : reference.getParameters())
            if (p->getName (100) == name)
            {
                p->setValue (value);
                return p->getValue();
            }
        return -1.0f;
    }

    void expectEveryEditOnTheHostsThread (const RecordingHost& host)
    {
        for (const auto& n : host.notifications())
        {
            if (n.kind == Notification::output)
                continue;
            EXPECT_TRUE (n.onHostThread) << "kind " << (int) n.kind << " for parameter " << n.id << " value " << n.value
                                         << " came on a thread of the plug-in's own";
        }
    }
}

TEST (RealHost, plugInMadeValuesReachTheHostThroughItsBlocksInOrderAndAHostEditRightAfterStands)
{
    test::ScopedDataRoots roots;
    RecordingHost host;
    juce::String error;
    ASSERT_TRUE (host.load (juce::File (TAVRIN_VST3_BINARY), 48000.0, 512, error)) << error;
    host.runBlocks (20);

    const auto pitch = host.findParameter ("Pitch");
    ASSERT_GE (pitch, 0);
    const auto id = (juce::uint32) pitch;

    // A value between two semitones is kept as the nearer one and told back, in order.
    const float first = keptValue ("Pitch", 0.5113f), second = keptValue ("Pitch", 0.2281f);
    ASSERT_NE (first, 0.5113f);
    ASSERT_NE (second, 0.2281f);
    host.edit (id, 0.5113);
    EXPECT_TRUE (runUntilHostReads (host, id, first)) << "the host shows " << host.shown (id);
    host.edit (id, 0.2281);
    EXPECT_TRUE (runUntilHostReads (host, id, second)) << "the host shows " << host.shown (id);
    const auto told = outputsOf (host, id);
    const auto later = std::find_if (told.begin(), told.end(), [&] (double v) { return std::abs (v - second) < 1.0e-4; });
    EXPECT_NE (later, told.begin()) << "the first value was told";
    for (auto it = told.begin(); it != told.end(); ++it)
        EXPECT_NEAR (*it, it < later ? first : second, 1.0e-4) << "told out of order at " << (it - told.begin());
    expectEveryEditOnTheHostsThread (host);

    // A host edit right after a value the plug-in has not told back yet stands.
    host.edit (id, 0.5113);
    host.runBlocks (1);
    const int editedIn = host.blocksRun();   // the block that brings the next edit
    host.edit (id, second);
    for (int round = 0; round < 20; ++round)
        host.runBlocks (5, 10);
    EXPECT_NEAR (host.shown (id), second, 1.0e-4);
    for (auto v : outputsOf (host, id, editedIn - 1))
        EXPECT_NEAR (v, second, 1.0e-4) << "the plug-in undid the host's edit";

    // A state the host loads is applied by the plug-in's own thread; the host hears its values.
    const auto decay = host.findParameter ("Stack Decay");
    ASSERT_GE (decay, 0);
    const float saved = keptValue ("Stack Decay", 0.3f);
    host.edit ((juce::uint32) decay, saved);
    host.runBlocks (5, 10);
    const auto state = host.getState();
    host.edit ((juce::uint32) decay, keptValue ("Stack Decay", 0.7f));
    host.runBlocks (5, 10);
    host.setState (state);
    EXPECT_TRUE (runUntilHostReads (host, (juce::uint32) decay, saved)) << "the host shows " << host.shown ((juce::uint32) decay);

    // The same once the host has stopped processing for a while: the plug-in applies the
    // state without a fade, and the host hears it when its blocks run again.
    host.edit ((juce::uint32) decay, keptValue ("Stack Decay", 0.7f));
    host.runBlocks (5, 10);
    std::this_thread::sleep_for (std::chrono::milliseconds (400)); // a host that stopped, not a wait
    host.setState (state);
    EXPECT_TRUE (runUntilHostReads (host, (juce::uint32) decay, saved)) << "the host shows " << host.shown ((juce::uint32) decay);

    expectEveryEditOnTheHostsThread (host);
}

TEST (RealHost, aLoadedStateThatChangesAParametersUnitsNeverRestartsTheHostFromAThreadOfThePlugInsOwn)
{
    test::ScopedDataRoots roots;
    RecordingHost host;
    juce::String error;
    ASSERT_TRUE (host.load (juce::File (TAVRIN_VST3_BINARY), 48000.0, 512, error)) << error;
    host.runBlocks (20);
    const auto decay = host.findParameter ("Stack Decay");
    ASSERT_GE (decay, 0);
    const auto id = (juce::uint32) decay;

    const float saved = keptValue ("Stack Decay", 0.3f);
    host.edit (id, saved);
    host.runBlocks (5, 10);
    const auto state = host.getState();
    auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    auto child = tree.getChildWithName ("StackDecay");
    ASSERT_TRUE (child.isValid());
    ASSERT_NE (child.getProperty ("units").toString(), "ms");
    child.setProperty ("units", "ms", nullptr);   // the host must re-read the parameter's unit text
    juce::MemoryBlock changed;
    {
        juce::MemoryOutputStream out (changed, false);
        tree.writeToStream (out);
    }

    host.edit (id, keptValue ("Stack Decay", 0.7f));
    host.runBlocks (5, 10);
    host.clearNotifications();
    host.setState (changed);
    EXPECT_TRUE (runUntilHostReads (host, id, saved)) << "the host shows " << host.shown (id);
    host.runBlocks (50, 10);   // time for what the apply hands to the plug-in's own message thread
    expectEveryEditOnTheHostsThread (host);
}

} // namespace vst3_host_notifications_test
