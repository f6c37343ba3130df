// The preset searcher: folder scans of a processor's preset folders into its preset list, and
// the top processor's one upkeep of the library's tree.

#include "presets_library/PresetSearcher.h"
#include "presets_library/PresetFiles.h"
#include "presets_library/LibraryManager.h"
#include "PresetTestProcessor.h"
#include "support/TestEnvironment.h"
#include "core/Constants.h"
#include "core/CustomPlayHead.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace preset_searcher_test
{

namespace
{
    using test::PresetProcessor;

    // Presets are read from two roots, the user's and the shared one. Where both hold a preset of
    // the same name, the user's file is the one listed.
    juce::File userProduct() { return userPresetsFolder.getChildFile ("PassThrough"); }
    juce::File sharedProduct() { return sharedPresetsFolder.getChildFile ("PassThrough"); }

    // Builds the smallest preset the tests need. Name and extra are inserted without escaping, so
    // they must already be valid inside XML; extra takes whole attributes such as pack="Keys".
    juce::String presetXml (const juce::String& name, const juce::String& extra = {})
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" + name + "\" " + extra + " state=\"01\"/>\n";
    }

    juce::File place (const juce::File& file, const juce::String& text)
    {
        // Writing a file does not create its folders, so the parent is made first.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    // Returns a handle to the library's own tree and not a copy: edits through it change the
    // library. Processors of the same name share that tree, so entries added through the fixture's
    // probe are seen by a processor made later.
    juce::ValueTree libraryTree (InternalPlugin& p)
    {
        return p.getSharedData().getLibraryManager().getPresetTreeFor (p.getName());
    }

    /** Requests a folder scan and waits until it has ended and its delivery has arrived. */
    void scan (InternalPlugin& p)
    {
        auto& searcher = p.getPresetSearcher();
        // No scan may be running when this is called, or the request is dropped and the wait below
        // runs out.
        const int before = searcher.getNumFolderScans();
        p.refreshPresetList();
        // The count rises when a scan begins, so by itself it would be satisfied in the middle of
        // a walk. An idle thread by itself would be satisfied before the walk has started.
        // Together they mean that this scan has ended.
        ASSERT_TRUE (test::pumpUntil ([&] { return searcher.getNumFolderScans() > before && ! searcher.isThreadRunning(); }, 20000));
        ASSERT_TRUE (test::deliverPending());
    }

    // Duplicates are kept and a missing name becomes an empty string, so surplus entries show up
    // in a comparison. Sorting respects case, which puts "Old" before "twin" and "*" before the
    // letters.
    juce::StringArray entryNames (const juce::ValueTree& tree)
    {
        juce::StringArray names;
        for (auto child : tree)
            names.add (child.getProperty ("name").toString());
        names.sort (false);
        return names;
    }

    /** Installs the searcher's file-read hook for a test's duration. */
    struct ReadCounter
    {
        ReadCounter()
        {
            // The hook is one global slot called on the searcher's thread, hence the atomic
            // counters. It captures this object, so the destructor has to clear it. Declare the
            // counter before the processor under test, so that the processor and its thread are
            // gone before the hook is.
            InternalPlugin::PresetSearcher::fileReadHook() = [this] (bool stopAsked)
            {
                ++reads;
                if (stopAsked)
                    ++readsAfterStop;
            };
        }
        ~ReadCounter() { InternalPlugin::PresetSearcher::fileReadHook() = nullptr; }
        std::atomic<int> reads { 0 }, readsAfterStop { 0 };
    };

    class PresetSearching : public test::DataRootsTest
    {
    protected:
        // The library is shared state that can outlast a single processor, so each test starts by
        // emptying the tree.
        void SetUp() override { libraryTree (probe).removeAllChildren (nullptr); }
        PresetProcessor probe; // keeps the shared library for the test
    };
}

TEST_F (PresetSearching, aScanPutsNamesRightSetsAsideWhatDoesNotParseAndListsTheRest)
{
    const auto pack = userProduct().getChildFile ("Keys");
    // The readable form of "my_preset" is "My Preset", a name the next file already holds. This
    // one is therefore removed instead of renamed, whereas bassLine.fx finds "Bass Line.fx" free
    // and is moved there.
    place (pack.getChildFile ("my_preset.fx"), presetXml ("my_preset"));
    place (pack.getChildFile ("My Preset.fx"), presetXml ("My Preset"));
    place (pack.getChildFile ("bassLine.fx"), presetXml ("bassLine"));
    place (pack.getChildFile ("Junk.fx"), "not a preset at all");
    pack.getChildFile ("Empty.fx").create();
    // A name without a letter has nothing to be put right and must come through unchanged.
    place (pack.getChildFile ("*.fx"), presetXml ("*"));
    place (pack.getChildFile ("Notes.txt"), "left alone");
    place (sharedProduct().getChildFile ("Core/Both.fx"), presetXml ("Both"));
    const auto userBoth = place (userProduct().getChildFile ("User/Both.fx"), presetXml ("Both"));

    PresetProcessor p;
    scan (p);

    EXPECT_FALSE (pack.getChildFile ("my_preset.fx").existsAsFile()) << "a same-named readable file stands beside it";
    EXPECT_TRUE (pack.getChildFile ("My Preset.fx").existsAsFile());
    EXPECT_TRUE (pack.getChildFile ("Bass Line.fx").existsAsFile());
    EXPECT_FALSE (pack.getChildFile ("bassLine.fx").existsAsFile());
    EXPECT_FALSE (pack.getChildFile ("Empty.fx").existsAsFile()) << "an empty file holds nothing to keep";
    EXPECT_TRUE (pack.getChildFile ("Junk.fx.damaged").existsAsFile()) << "set aside, not deleted";
    EXPECT_TRUE (pack.getChildFile ("Notes.txt").existsAsFile());
    EXPECT_TRUE (pack.getChildFile ("*.fx").existsAsFile());
    // There is one notice for the junk file and none for the removed empty file or the removed
    // double.
    EXPECT_EQ (p.notices, juce::StringArray ("Damaged file set aside: Junk.fx.damaged"));

    // The renamed file is listed by the next scan, not by the one that renamed it.
    EXPECT_EQ (entryNames (libraryTree (p)), juce::StringArray ("*", "Both", "My Preset"));
    // Equality of ValueTrees means the same node, so a copy with equal contents would fail here.
    EXPECT_EQ (p.getPresetsTree(), libraryTree (p)) << "the processor keeps the library's tree itself";
    EXPECT_EQ (p.presetNames, juce::StringArray ("*", "Both", "My Preset"));
    const auto both = libraryTree (p).getChildWithProperty ("name", "Both");
    EXPECT_EQ (both.getProperty ("path").toString(), userBoth.getFullPathName()) << "the user's copy wins";
    EXPECT_EQ (both.getProperty ("pack").toString(), "User");
    EXPECT_EQ (libraryTree (p).getChildWithProperty ("name", "My Preset").getProperty ("pack").toString(), "Keys");

    // The second scan finds Bass Line.fx under its new name and adds it. The other names stay, and
    // the file set aside no longer ends in .fx, so it is not reported again.
    scan (p);
    EXPECT_EQ (p.presetNames, juce::StringArray ("*", "Bass Line", "Both", "My Preset"));
    EXPECT_EQ (p.notices.size(), 1) << "nothing else was set aside";
}

TEST_F (PresetSearching, anEntryRenamedByAnotherWriterDuringAScanIsFoundByItsNewName)
{
    place (userProduct().getChildFile ("Keys/New Name.fx"), presetXml ("New Name"));
    PresetProcessor p;
    auto& library = p.getSharedData().getLibraryManager();
    {
        const juce::ScopedLock ll (library.libraryLock);
        // The entry has an id but no pack. If the scan attaches the file to it, the pack can be
        // seen arriving from the folder.
        libraryTree (p).appendChild (juce::ValueTree ("Preset").setProperty ("name", "Old Name", nullptr).setProperty ("id", 7, nullptr),
                                     nullptr);
    }
    // The store renames its item after the scan has indexed the entries, before it files the
    // file of the new name.
    InternalPlugin::PresetSearcher::fileReadHook() = [&] (bool)
    {
        // The hook runs on the searcher's thread while the test's thread is pumping messages, so
        // the tree is changed under the library's lock.
        const juce::ScopedLock ll (library.libraryLock);
        if (auto item = libraryTree (p).getChildWithProperty ("id", 7); item.isValid())
            item.setProperty ("name", "New Name", nullptr);
    };
    scan (p);
    // The lambda refers to locals of this test, so it is taken out before they go.
    InternalPlugin::PresetSearcher::fileReadHook() = nullptr;

    EXPECT_EQ (entryNames (libraryTree (p)), juce::StringArray ("New Name")) << "no second entry under the new name";
    const auto entry = libraryTree (p).getChildWithProperty ("name", "New Name");
    EXPECT_EQ ((int) entry.getProperty ("id"), 7);
    // "Keys" comes from the file's folder. Together with the kept id 7 it shows that the file was
    // filed into the renamed entry.
    EXPECT_EQ (entry.getProperty ("pack").toString(), "Keys");
}

TEST_F (PresetSearching, linkCyclesAreWalkedOnceAndTheScanEnds)
{
    const auto pack = userProduct().getChildFile ("Loops");
    place (pack.getChildFile ("Circle.fx"), presetXml ("Circle"));
    // In JUCE the call is made on the target and is given the link to create. Loops/again
    // therefore points back to PassThrough, and a walk that followed it blindly would go through
    // Loops/again/Loops/again without end.
    ASSERT_TRUE (userProduct().createSymbolicLink (pack.getChildFile ("again"), true));

    ReadCounter counter;
    PresetProcessor p;
    scan (p);
    EXPECT_EQ (p.presetNames, juce::StringArray ("Circle"));
    // The list alone would hide a second visit, as the same name would be listed once. Counting
    // the reads shows that the file was reached by a single path.
    EXPECT_EQ (counter.reads.load(), 1) << "the link back is not followed again";
    EXPECT_TRUE (pack.getChildFile ("Circle.fx").existsAsFile());
}

TEST_F (PresetSearching, aRequestWhileAScanRunsIsDroppedAndAStopEndsTheWalkAtTheNextFile)
{
    const auto pack = userProduct().getChildFile ("Many");
    pack.createDirectory();
    // So many files keep the walk going long enough for the requests and the stop below to fall
    // inside it.
    for (int i = 0; i < 10000; ++i)
        pack.getChildFile ("Preset " + juce::String (i) + ".fx").replaceWithText (presetXml ("Preset " + juce::String (i)));

    ReadCounter counter;
    {
        PresetProcessor p;
        p.refreshPresetList();
        p.refreshPresetList();
        // Twenty reads prove that the walk has begun, so the third request is certain to meet a
        // running scan. The count stays at 1 after all three.
        ASSERT_TRUE (test::pumpUntil ([&] { return counter.reads.load() >= 20; }));
        p.refreshPresetList();
        EXPECT_EQ (p.getPresetSearcher().getNumFolderScans(), 1);
        ASSERT_TRUE (p.getPresetSearcher().isThreadRunning()) << "the walk must still be under way";
    }
    // The processor is gone: its destructor stopped the walk cooperatively.
    EXPECT_LE (counter.readsAfterStop.load(), 1);
    EXPECT_LT (counter.reads.load(), 10000);
    // Messages the stopped walk left behind are handled now, with their processor already
    // destroyed.
    EXPECT_TRUE (test::deliverPending());
    // Stopping half-way must leave the files as they were, both at the low and at the high end of
    // the numbering.
    for (auto* name : { "Preset 0.fx", "Preset 9999.fx" })
        EXPECT_TRUE (pack.getChildFile (name).existsAsFile());
}

TEST_F (PresetSearching, aSaveDuringAScanFinishesAndItsFileParses)
{
    const auto pack = userProduct().getChildFile ("Busy");
    pack.createDirectory();
    for (int i = 0; i < 2000; ++i)
        pack.getChildFile ("Busy " + juce::String (i) + ".fx").replaceWithText (presetXml ("Busy " + juce::String (i)));

    ReadCounter counter;
    PresetProcessor p;
    p.refreshPresetList();
    // Waiting for some reads places the save inside the walk and not before it.
    ASSERT_TRUE (test::pumpUntil ([&] { return counter.reads.load() >= 10; }));
    p.getParam (0)->applyValue (0.25f, false);
    p.getPresetMeta().setProperty ("name", "Saved Meanwhile", nullptr);
    EXPECT_TRUE (p.savePreset());
    ASSERT_TRUE (test::pumpUntil ([&] { return ! p.getPresetSearcher().isThreadRunning(); }, 20000));
    ASSERT_TRUE (test::deliverPending());

    const auto saved = userProduct().getChildFile ("User/Saved Meanwhile.fx");
    // parseXML returns null for text that is not well formed, so a partly written file would be
    // noticed. The empty notices below add that the scan did not take the new file for a damaged
    // one.
    EXPECT_NE (juce::parseXML (saved), nullptr);
    EXPECT_TRUE (p.notices.isEmpty()) << p.notices.joinIntoString ("; ");
    // The save's own request for a rescan may have been dropped because a scan was running, so a
    // fresh one is made before looking for the name.
    scan (p);
    EXPECT_TRUE (p.presetNames.contains ("Saved Meanwhile"));
    EXPECT_TRUE (p.presetNames.contains ("Busy 1999"));
}

TEST_F (PresetSearching, aStoppedDeliveryTakesTheTreeButAddsNothingAndSendsNoMessage)
{
    PresetProcessor p;
    // The order is deliberately wrong. A completed delivery would add "New" to the names and sort
    // them, so an unchanged "b", "a" shows that neither happened.
    p.setPresetNames ({ "b", "a" });
    juce::ValueTree list ("presets");
    list.appendChild (juce::ValueTree ("Preset").setProperty ("name", "New", nullptr), nullptr);

    struct Deliverer : juce::Thread
    {
        Deliverer (InternalPlugin& target, juce::ValueTree l) : juce::Thread ("delivery"), p (target), tree (l) {}
        void run() override
        {
            // The thread asks itself to stop before it delivers, so the delivery is sure to find
            // the stop request and the result does not depend on timing.
            signalThreadShouldExit();
            p.setPresetList (tree);
        }
        InternalPlugin& p;
        juce::ValueTree tree;
    } deliverer (p, list);

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    // Messages left from setting up are run before the listener is added, otherwise they could be
    // counted as coming from the delivery.
    ASSERT_TRUE (test::deliverPending());
    p.addChangeListener (&counter);
    deliverer.startThread();
    ASSERT_TRUE (deliverer.waitForThreadToExit (10000));
    ASSERT_TRUE (test::deliverPending());
    p.removeChangeListener (&counter);

    EXPECT_EQ (p.getPresetsTree(), list);
    EXPECT_EQ (p.presetNames, juce::StringArray ("b", "a")) << "unsorted, nothing added";
    EXPECT_EQ (counter.count, 0);
}

// ---- the top processor's upkeep ----------------------------------------------------------

TEST_F (PresetSearching, theTopProcessorsUpkeepCompletesTidiesAndFilesLoosePresetsOnce)
{
    // Loose means lying directly in the product folder without a pack folder. Its entry below
    // accordingly has the product's name, "PassThrough", as pack.
    const auto loose = place (userProduct().getChildFile ("Old.fx"), presetXml ("Old"));
    const auto filedUser = place (userProduct().getChildFile ("User/Kept.fx"), presetXml ("Kept"));
    const auto bare = place (userProduct().getChildFile ("Drums/Bare.fx"),
                             presetXml ("Bare", "author=\"file\" tags=\"dark\" owned=\"1\""));

    auto tree = libraryTree (probe);
    // An empty name, an empty path and an id of -1 leave the property out altogether, so the
    // upkeep meets entries where it is missing and not merely blank. The returned handle refers to
    // the entry in the tree, which is why the calls below can go on setting properties on it.
    const auto entry = [&] (const juce::String& name, const juce::String& pack, const juce::String& path, int id)
    {
        juce::ValueTree e ("Preset");
        if (name.isNotEmpty())
            e.setProperty ("name", name, nullptr);
        e.setProperty ("pack", pack, nullptr);
        if (path.isNotEmpty())
            e.setProperty ("path", path, nullptr);
        if (id != -1)
            e.setProperty ("id", id, nullptr);
        // Each entry gets a state so that its removal can be checked on those that remain.
        e.setProperty ("state", "01", nullptr);
        tree.appendChild (e, nullptr);
        return e;
    };
    entry ("Old", "PassThrough", loose.getFullPathName(), 3);
    entry ("Kept", "User", filedUser.getFullPathName(), 4);
    // The two names differ only in case and count as one preset; the later entry is kept.
    entry ("Twin", "Keys", {}, 10).setProperty ("copy", "first", nullptr);
    entry ("twin", "Keys", {}, 11).setProperty ("copy", "last", nullptr);
    // This entry has a path but no id. It stays, and the upkeep fills in what it lacks from the
    // file.
    entry ("Bare", "Drums", bare.getFullPathName(), -1).setProperty ("author", "entry", nullptr);
    // Two entries that must go: one has no name, the other neither an id nor a path to a file.
    // With the first twin that leaves four of the seven.
    entry ({}, "Keys", "/nowhere.fx", 5);
    entry ("No Way", "Keys", {}, -1);

    PresetProcessor top;
    top.makeTopLevel();
    ASSERT_TRUE (test::pumpUntil ([&] { return top.getPresetSearcher().isUpkeepDone(); }, 10000));
    ASSERT_TRUE (test::deliverPending());

    EXPECT_EQ (entryNames (tree), juce::StringArray ("Bare", "Kept", "Old", "twin"));
    EXPECT_FALSE (loose.existsAsFile());
    const auto filed = userProduct().getChildFile ("User/Old.fx");
    EXPECT_TRUE (filed.existsAsFile()) << "filed into its pack, not deleted";
    // Moving the file is half of the job. The entry's path has to follow, or it would point to a
    // file that is no longer there.
    EXPECT_EQ (tree.getChildWithProperty ("name", "Old").getProperty ("path").toString(), filed.getFullPathName());
    EXPECT_EQ (tree.getChildWithProperty ("name", "twin").getProperty ("copy").toString(), "last");
    for (auto child : tree)
        EXPECT_FALSE (child.hasProperty ("state")) << child.getProperty ("name").toString();

    const auto completed = tree.getChildWithProperty ("name", "Bare");
    // Both sides have an author and the entry's value wins. The tags exist only in the file and
    // are taken over.
    EXPECT_EQ (completed.getProperty ("author").toString(), "entry") << "the entry's own values stay";
    EXPECT_EQ (completed.getProperty ("tags").toString(), "dark");
    EXPECT_FALSE (completed.hasProperty ("owned")) << "ownership never comes from a file";
    // The file written above has no child elements, so the asset node is added by the upkeep.
    EXPECT_TRUE (completed.getChildWithName ("asset").isValid());

    // Never again: a new loose preset stays where it is.
    const auto later = place (userProduct().getChildFile ("Later.fx"), presetXml ("Later"));
    entry ("Later", "PassThrough", later.getFullPathName(), 6);
    // Nothing signals that an upkeep did not happen, so the test allows a second in which a
    // repeated one would have moved the file.
    test::pumpFor (1000);
    EXPECT_TRUE (later.existsAsFile());
    EXPECT_EQ (tree.getChildWithProperty ("name", "Later").getProperty ("pack").toString(), "PassThrough");
}

TEST_F (PresetSearching, aLoosePresetMeetingANewerFiledCopyGivesWayToIt)
{
    // The entry's pack is only the product's name, so the file's own pack attribute, "Keys",
    // decides where the preset belongs. A file of that name is already there.
    const auto loose = place (userProduct().getChildFile ("Same.fx"), presetXml ("Same", "pack=\"Keys\" version=\"loose\""));
    const auto filed = place (userProduct().getChildFile ("Keys/Same.fx"), presetXml ("Same", "version=\"filed\""));
    // The files are written moments apart, so the loose one is dated back an hour to make the
    // filed copy clearly the newer. The version attribute then shows whose contents survived.
    loose.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));

    auto tree = libraryTree (probe);
    tree.appendChild (juce::ValueTree ("Preset").setProperty ("name", "Same", nullptr)
                          .setProperty ("pack", "PassThrough", nullptr).setProperty ("path", loose.getFullPathName(), nullptr)
                          .setProperty ("id", 8, nullptr),
                      nullptr);
    PresetProcessor top;
    top.makeTopLevel();
    ASSERT_TRUE (test::pumpUntil ([&] { return top.getPresetSearcher().isUpkeepDone(); }, 10000));

    EXPECT_FALSE (loose.existsAsFile());
    EXPECT_TRUE (filed.loadFileAsString().contains ("filed"));
    // The entry ends up in the pack of the copy that was kept, although its own file has been
    // removed.
    EXPECT_EQ (tree.getChildWithProperty ("name", "Same").getProperty ("pack").toString(), "Keys");
}

TEST_F (PresetSearching, anOrdinaryProcessorNeverRunsTheUpkeep)
{
    const auto loose = place (userProduct().getChildFile ("Old.fx"), presetXml ("Old"));
    libraryTree (probe).appendChild (juce::ValueTree ("Preset").setProperty ("name", "Old", nullptr)
                                         .setProperty ("pack", "PassThrough", nullptr)
                                         .setProperty ("path", loose.getFullPathName(), nullptr), nullptr);
    // Everything is prepared as for the upkeep, but makeTopLevel() is not called, and that call is
    // the one difference under test.
    PresetProcessor p;
    test::pumpFor (1000);
    EXPECT_FALSE (p.getPresetSearcher().isUpkeepDone());
    EXPECT_TRUE (loose.existsAsFile());
}

// With nothing handed over the searcher's poll sleeps; what the audio thread hands over (here
// the message about a cleared modulator) wakes it, and once done it sleeps again.
TEST_F (PresetSearching, theSearchersPollSleepsUntilTheAudioThreadHandsOverWork)
{
    struct Counter : juce::ChangeListener
    {
        int messages = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
    } counter;
    // Declared before the processor, which is given its address, so that it outlives it.
    CustomPlayHead head;
    PresetProcessor p;
    p.makeTopLevel();
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 512);
    auto& searcher = p.getPresetSearcher();
    // The upkeep is work for the searcher as well. It has to be over and the poll asleep before
    // the block can be taken as the cause of the next waking.
    ASSERT_TRUE (test::pumpUntil ([&] { return searcher.isUpkeepDone() && searcher.isPollAsleep(); }, 10000));

    p.modulatorsChanged.addChangeListener (&counter);
    p.getModulator (0)->cleared = true;
    // The block runs on a thread of its own, as it would in a host. join() ends it before anything
    // is checked and keeps this thread from handling messages meanwhile.
    std::thread ([&p]
    {
        juce::AudioBuffer<float> b (2, 512);
        b.clear();
        juce::MidiBuffer midi;
        p.processBlock (b, midi);
    }).join();
    EXPECT_TRUE (searcher.isPollAsleep()) << "the block itself wakes nothing";
    // Pumping lets the searcher pick up the handed-over work and deliver the message. The count
    // has to be exactly 1, and the poll must fall asleep again afterwards.
    ASSERT_TRUE (test::pumpUntil ([&] { return counter.messages == 1; }));
    ASSERT_TRUE (test::pumpUntil ([&] { return searcher.isPollAsleep(); }));
    p.modulatorsChanged.removeChangeListener (&counter);
    p.releaseResources();
}

} // namespace preset_searcher_test
