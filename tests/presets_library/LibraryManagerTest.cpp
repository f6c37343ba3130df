// The local library: its trees, lookups, pack merges and index files (read at start,
// written safely after changes settle and at exit), also across a killed process.

#include "presets_library/LibraryManager.h"
#include "presets_library/LibraryReader.h"
#include "web/WebServiceFixture.h"
#include "LibraryNoticeCapture.h"
#include "support/TestEnvironment.h"
#include "core/Constants.h"
#include "core/FileUtils.h"
#include <gtest/gtest.h>

namespace library_manager_test
{

namespace
{
    using Answer = TestWebService::Answer;

    // Counts callbacks on the message thread. Change messages are sent asynchronously and merged
    // while one is pending, so a count of 1 means one delivery, not one edit.
    struct ChangeCount : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    using NoticeCapture = test::LibraryNoticeCapture;

    juce::File indexFile (const juce::String& name) { return userLibraryFolder.getChildFile (name); }

    // A helper that uses ASSERT_TRUE must return void. A failure here marks the test as failed but
    // returns only from this helper.
    void writeIndex (const juce::String& name, const juce::ValueTree& tree) { ASSERT_TRUE (writeValueTreeFile (indexFile (name), tree)); }

    juce::ValueTree treeWith (const juce::String& type, const juce::String& childType, const juce::String& name)
    {
        juce::ValueTree tree (type);
        tree.appendChild (juce::ValueTree (childType).setProperty ("name", name, nullptr), nullptr);
        return tree;
    }

    // Builds a library and returns it once its start-up reading is done and its messages are
    // delivered. The counter is attached before the message loop first runs, so the asynchronous
    // change from reading cannot be missed. EXPECT is used because ASSERT needs a function that
    // returns void.
    std::unique_ptr<LibraryManager> makeLibrary (ChangeCount* counter = nullptr)
    {
        auto library = std::make_unique<LibraryManager>();
        if (counter != nullptr)
            library->addChangeListener (counter);
        EXPECT_TRUE (test::pumpUntil ([&] { return library->hasFinishedReading(); }, 10000));
        EXPECT_TRUE (test::deliverPending());
        return library;
    }

    // Builds a service answer for a pack. The preset names are numbered properties of "presets",
    // not children: { "A", "B" } gives 0 = "A" and 1 = "B".
    juce::ValueTree pack (int id, const juce::String& name, const juce::StringArray& presetNames)
    {
        juce::ValueTree answer ("response");
        answer.setProperty ("id", id, nullptr).setProperty ("name", name, nullptr);
        juce::ValueTree presets ("presets");
        for (int i = 0; i < presetNames.size(); ++i)
            presets.setProperty (juce::String (i), presetNames[i], nullptr);
        answer.appendChild (presets, nullptr);
        return answer;
    }

    // Reads a pack as the library stores it, where each preset is a child with a "name". This
    // differs from the answer built by pack(), so the tests also check the conversion between the
    // two.
    juce::StringArray presetNamesOf (const juce::ValueTree& entry)
    {
        juce::StringArray names;
        for (auto child : entry.getChildWithName ("presets"))
            names.add (child.getProperty ("name").toString());
        return names;
    }
}

class Library : public test::DataRootsTest {};

// The inner scope ends the library's life, because the index files are checked after its
// destructor has written them. While it lives, the settings file exists but is empty.
TEST_F (Library, startsEmptyWithItsChildOrderAndWritesFiveFilesAtExit)
{
    // Without this the test could pass on folders left by something else; the library has to
    // create them itself.
    ASSERT_FALSE (userLibraryFolder.exists());
    {
        auto library = makeLibrary();
        const auto settings = indexFile ("Settings");
        EXPECT_TRUE (settings.existsAsFile());
        EXPECT_EQ (settings.getSize(), 0);
        EXPECT_TRUE (userDataRoot.getChildFile ("Samples").getChildFile ("Downloads").isDirectory());

        juce::StringArray order;
        for (auto child : library->getLibraryTree())
        {
            order.add (child.getType().toString());
            if (! child.hasType ("directories"))
                EXPECT_EQ (child.getNumChildren(), 0);
        }
        // "directories" follows: the start-up scan records its folder there.
        EXPECT_EQ (order, juce::StringArray ({ "Packs", "Presets", "Samples", "Tracks", "directories" }));
        // Comparing two ValueTrees asks whether they refer to the same node, not whether their
        // contents match. An equal copy would fail here.
        EXPECT_EQ (library->getLibraryTree().getChildWithName ("Samples"), library->getSamplesTree());
    }
    for (auto* name : { "Samples", "Tracks", "Presets", "Packs" })
        EXPECT_EQ (readValueTreeFile (indexFile (name)).getType().toString(), name);
    // The file that was zero bytes long during the library's life now holds a tree with both of
    // its sections.
    auto settings = readValueTreeFile (indexFile ("Settings"));
    EXPECT_EQ (settings.getType().toString(), "settings");
    EXPECT_TRUE (settings.getChildWithName ("Library").isValid());
    EXPECT_TRUE (settings.getChildWithName ("PathList").isValid());
}

// One library holds competing matches. "/a" is the path of both a pack and a sample, and "/b" is
// the audioFile of that sample but the path of a track, so each rule of precedence decides one
// case.
TEST_F (Library, itemsAreFoundByPathBeforeAudioFileInTreeOrder)
{
    auto library = makeLibrary();
    auto packs = library->getPacksTree().getOrCreateChildWithName ("Tavrin", nullptr);
    packs.appendChild (juce::ValueTree ("pack").setProperty ("path", "/a", nullptr), nullptr);
    library->getSamplesTree().appendChild (juce::ValueTree ("Sample").setProperty ("path", "/a", nullptr)
                                                                      .setProperty ("audioFile", "/b", nullptr), nullptr);
    library->getTracksTree().appendChild (juce::ValueTree ("Track").setProperty ("path", "/b", nullptr), nullptr);
    library->getTracksTree().appendChild (juce::ValueTree ("Track").setProperty ("audioFile", "/c", nullptr), nullptr);

    const struct { const char* path; const char* type; } cases[] = {
        { "/a", "pack" },   // the pack before the sample
        { "/b", "Track" },  // a "path" match beats an earlier "audioFile" match
        { "/c", "Track" },  // "audioFile" when no node has the path
        { "/none", "" },
    };
    for (auto& c : cases)
    {
        auto found = library->findItemWithPath (c.path);
        EXPECT_EQ (found.getType().toString(), juce::String (c.type)) << c.path;
    }

    // "Sample Player" has no node of its own below the presets tree: its presets are the samples
    // tree itself.
    EXPECT_EQ (library->getPresetTreeFor ("Sample Player"), library->getSamplesTree());
    auto tavrin = library->getPresetTreeFor ("Tavrin");
    EXPECT_EQ (tavrin.getParent(), library->getPresetsTree());
    // The first call creates the product's node and later calls return that same node, so the
    // presets tree still has one child afterwards.
    EXPECT_EQ (library->getPresetTreeFor ("Tavrin"), tavrin);
    EXPECT_EQ (library->getPresetsTree().getNumChildren(), 1);
}

// Creates packs and presets in both roots before the library starts, then checks the merged name
// lists. Names found in both roots must appear once, and numbers sort by value, so "pack 9" comes
// before "pack 10".
TEST_F (Library, packAndPresetNamesComeFromBothRootsOnceInNaturalOrder)
{
    // Only the last extension is cut from a folder name. "Drums.Loops" becomes "Drums" and merges
    // with the user's "Drums", while "Other.zip.d" becomes "Other.zip".
    for (auto* path : { "shared/Drums.Loops", "shared/pack 10", "shared/pack 9", "shared/Both", "user/Both", "user/Drums",
                        "user/Other.zip.d" })
        (juce::String (path).startsWith ("shared") ? sharedPresetsFolder : userPresetsFolder)
            .getChildFile ("Tavrin").getChildFile (juce::String (path).fromFirstOccurrenceOf ("/", false, false)).createDirectory();
    for (auto* name : { "Take 10.fx", "Take 9.fx", "notes.txt" })
        sharedPresetsFolder.getChildFile ("Tavrin/Both").getChildFile (name).create();
    // "Take 9" now exists in both roots and must be listed once, while "Mine" exists only in the
    // user's root. The "notes.txt" above is no preset and must not show up.
    userPresetsFolder.getChildFile ("Tavrin/Both/Take 9.fx").create();
    userPresetsFolder.getChildFile ("Tavrin/Both/Mine.fx").create();

    auto library = makeLibrary();
    EXPECT_EQ (library->getPackNames ("Tavrin"), juce::StringArray ({ "Both", "Drums", "Other.zip", "pack 9", "pack 10" }));
    EXPECT_EQ (library->getPresetNamesInPack ("Tavrin", "Both"), juce::StringArray ({ "Mine", "Take 9", "Take 10" }));
    EXPECT_TRUE (library->getPackNames ("Nobody").isEmpty());
    // A pack name that climbs out of the product's folder yields no names.
    EXPECT_TRUE (library->getPresetNamesInPack ("Tavrin", "../../Settings").isEmpty());
    // Created after the library has started and found without another scan, so this lookup reads
    // the folder itself.
    userPresetsFolder.getChildFile ("Tavrin/Loose.fx").create();
    EXPECT_EQ (library->getPresetNamesInPack ("Tavrin", ""), juce::StringArray ("Loose")) << "no pack: the loose files";
}

// The name selects the entry, and the id decides what survives. An answer with the same name but a
// new id replaces everything, including the "plugin" property and "Old One". An answer with the
// same id keeps the known presets and adds the new ones, giving "First", "Second".
TEST_F (Library, packAnswersReplaceByNameAndKeepKnownPresets)
{
    auto library = makeLibrary();
    library->updatePackInfo ("Tavrin", pack (1, "Beats", { "Old One" }).setProperty ("plugin", "x", nullptr));
    library->updatePackInfo ("Tavrin", pack (2, "Beats", { "First" }));
    auto owner = library->getPacksTree().getChildWithName ("Tavrin");
    ASSERT_EQ (owner.getNumChildren(), 1);
    auto entry = owner.getChild (0);
    EXPECT_EQ ((int) entry.getProperty ("id"), 2);
    EXPECT_FALSE (entry.hasProperty ("plugin"));
    EXPECT_EQ (presetNamesOf (entry), juce::StringArray ({ "First" }));

    library->updatePackInfo ("Tavrin", pack (2, "Beats", { "Second" }));
    ASSERT_EQ (owner.getNumChildren(), 1);
    EXPECT_EQ (presetNamesOf (owner.getChild (0)), juce::StringArray ({ "First", "Second" }));

    // An answer without an id adds no entry.
    library->updatePackInfo ("Tavrin", juce::ValueTree ("response").setProperty ("name", "No Id", nullptr));
    EXPECT_EQ (owner.getNumChildren(), 1);
}

// Makes one good write, then blocks writing and changes the tree. Both the explicit write and the
// one at destruction must leave the earlier bytes alone.
TEST_F (Library, aFailingWriteKeepsTheOldFiles)
{
    auto library = makeLibrary();
    library->getSamplesTree().appendChild (juce::ValueTree ("Sample").setProperty ("name", "A", nullptr), nullptr);
    ASSERT_TRUE (library->writeIndexFiles());
    juce::MemoryBlock before;
    ASSERT_TRUE (indexFile ("Samples").loadFileAsData (before));

    // The flag is static and so affects every library in the process. It stays set until the
    // library is gone, so that the write at exit fails too, and is cleared before the test ends.
    LibraryManager::failIndexWrites = true;
    library->getSamplesTree().appendChild (juce::ValueTree ("Sample").setProperty ("name", "B", nullptr), nullptr);
    EXPECT_FALSE (library->writeIndexFiles());
    library.reset();
    LibraryManager::failIndexWrites = false;

    juce::MemoryBlock after;
    ASSERT_TRUE (indexFile ("Samples").loadFileAsData (after));
    EXPECT_EQ (before, after);
}

// The library is still alive when the file is read, so the contents can only come from the delayed
// write and not from the one at exit.
TEST_F (Library, changesAreWrittenOnceTheySettleWithoutAnExit)
{
    auto library = makeLibrary();
    // Start-up may already have written the files, so the test waits for a count above this one
    // instead of a fixed number.
    const int writesBefore = library->getNumIndexWrites();
    library->getTracksTree().appendChild (juce::ValueTree ("Track").setProperty ("name", "Settled", nullptr), nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return library->getNumIndexWrites() > writesBefore; }, 30000));
    auto tracks = readValueTreeFile (indexFile ("Tracks"));
    ASSERT_EQ (tracks.getNumChildren(), 1);
    EXPECT_EQ (tracks.getChild (0).getProperty ("name").toString(), "Settled");
}

// The change is made in a child process, which is then killed so that no destructor can write it.
// Only the delayed write can have put the sample on disk.
TEST_F (Library, aProcessKilledSixSecondsAfterAChangeKeepsIt)
{
    const auto folder = roots.folder().getChildFile ("child");
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { TAVRIN_CRASH_CHILD, folder.getFullPathName(), "library" }, 0));
    const auto marker = folder.getChildFile ("changed");
    // Also stops when the child ends early, so a crash fails at the next check instead of using up
    // the whole timeout.
    ASSERT_TRUE (test::pumpUntil ([&] { return marker.existsAsFile() || ! child.isRunning(); }, 30000));
    ASSERT_TRUE (child.isRunning());
    // Taken when the marker is seen, which is at or after the moment it appeared, so the six
    // seconds counted from here are never too short.
    const auto changedAt = juce::Time::getMillisecondCounter();

    const auto samples = folder.getChildFile ("user/Library/Samples");
    auto holdsChange = [&] {
        auto tree = readValueTreeFile (samples);
        // Both times are unsigned 32-bit values, so the difference stays right even if the
        // millisecond counter wraps to zero in between.
        return tree.getNumChildren() == 1 && tree.getChild (0).getProperty ("name").toString() == "Kept Sample";
    };
    // Killed no earlier than six seconds after the change (later only on a slow machine).
    EXPECT_TRUE (test::pumpUntil ([&] { return juce::Time::getMillisecondCounter() - changedAt >= 6000 && holdsChange(); }, 30000));
    ASSERT_TRUE (child.kill());
    child.waitForProcessToFinish (10000);
    // Read again after the kill, to show that ending the process did not damage a file that was
    // complete before.
    EXPECT_TRUE (holdsChange());
}

// ---- the reader -----------------------------------------------------------------------

class LibraryReading : public test::DataRootsTest
{
protected:
    // As a member of the fixture it is in place before a test builds its library and outlives that
    // library, so notices from start-up and from exit are both collected.
    NoticeCapture notices;
};

// Even when there is nothing to read, listeners get one change, so they can tell that reading has
// ended.
TEST_F (LibraryReading, withNoFilesNothingChangesAndOneChangeIsSent)
{
    ChangeCount changes;
    auto library = makeLibrary (&changes);
    EXPECT_EQ (changes.count, 1);
    for (auto child : library->getLibraryTree())
        if (! child.hasType ("directories")) // the start-up scan's folder record
            EXPECT_EQ (child.getNumChildren(), 0);
    // The counter is destroyed before the library, having been declared first would reverse that,
    // so it is detached explicitly while both still exist.
    library->removeChangeListener (&changes);
}

// Mixes good, empty, absent and corrupt files over two library lives. A bad file must cost only
// its own tree: the empty one is deleted silently, and the corrupt one is renamed and reported.
TEST_F (LibraryReading, everyFileThatOpensIsReadAndBadOnesAreHandledAlone)
{
    writeIndex ("Tracks", treeWith ("Tracks", "Track", "Only Track"));
    indexFile ("Presets").create();
    writeIndex ("Packs", treeWith ("Packs", "Tavrin", "x"));
    {
        ChangeCount changes;
        auto library = makeLibrary (&changes);
        EXPECT_EQ (library->getTracksTree().getChild (0).getProperty ("name").toString(), "Only Track");
        EXPECT_EQ (library->getSamplesTree().getNumChildren(), 0);
        EXPECT_FALSE (indexFile ("Presets").exists()) << "a zero-length file goes";
        EXPECT_EQ (library->getPacksTree().getNumChildren(), 1);
        // One change covers the whole read, however many files were found.
        EXPECT_EQ (changes.count, 1);
        library->removeChangeListener (&changes);
    }
    // Checked after the library is gone, so a notice at exit would count as well. Neither the
    // absent "Samples" nor the empty "Presets" is worth one.
    EXPECT_TRUE (notices.get().isEmpty());

    // A corrupt file is set aside with a notice.
    indexFile ("Samples").replaceWithText ("not a tree");
    {
        auto library = makeLibrary();
        EXPECT_EQ (library->getSamplesTree().getNumChildren(), 0);
        EXPECT_EQ (library->getTracksTree().getNumChildren(), 1);
    }
    // The bytes are kept under the new name, so the user's data is not lost. The library's exit
    // then writes a fresh file under the old name.
    EXPECT_EQ (indexFile ("Samples.damaged").loadFileAsString(), "not a tree");
    ASSERT_EQ (notices.get().size(), 1);
    EXPECT_TRUE (notices.get()[0].contains ("Samples.damaged"));
}

// A file that exists but cannot be opened is not treated as corrupt, since its contents may be
// fine. Its tree stays empty in memory, and the file must not be overwritten with that emptiness
// at exit.
TEST_F (LibraryReading, aFileThatWillNotOpenIsLeftAsItIsAndTheRestIsRead)
{
    writeIndex ("Samples", treeWith ("Samples", "Sample", "S"));
    writeIndex ("Tracks", treeWith ("Tracks", "Track", "T"));
    writeIndex ("Presets", treeWith ("Presets", "Tavrin", "P"));
    writeIndex ("Packs", treeWith ("Packs", "Tavrin", "K"));
    juce::MemoryBlock before;
    ASSERT_TRUE (indexFile ("Tracks").loadFileAsData (before));

    // A hook in place of a real locked file: it reports an open failure for "Tracks" alone, so the
    // other three are read normally.
    LibraryReader::openFailure() = [] (const juce::File& f) { return f.getFileName() == "Tracks"; };
    {
        auto library = makeLibrary();
        // Cleared once reading is over, so the file could be opened again by the time the library
        // exits. What protects it then is the library's record that it was never read.
        LibraryReader::openFailure() = nullptr;
        EXPECT_EQ (library->getSamplesTree().getNumChildren(), 1);
        EXPECT_EQ (library->getTracksTree().getNumChildren(), 0);
        EXPECT_EQ (library->getPresetsTree().getNumChildren(), 1);
        EXPECT_EQ (library->getPacksTree().getNumChildren(), 1);
        // Index 1 is "Tracks", the file whose opening was made to fail.
        EXPECT_FALSE (library->isIndexFileRead (1));
        // Both trees are changed so that both have something to write at exit. "Samples" must end
        // up with two children, the one read and the one added, while "Tracks" must keep its
        // bytes.
        library->getTracksTree().appendChild (juce::ValueTree ("Track"), nullptr);
        library->getSamplesTree().appendChild (juce::ValueTree ("Sample"), nullptr);
    }
    LibraryReader::openFailure() = nullptr;
    juce::MemoryBlock after;
    ASSERT_TRUE (indexFile ("Tracks").loadFileAsData (after));
    EXPECT_EQ (before, after);
    EXPECT_EQ (readValueTreeFile (indexFile ("Samples")).getNumChildren(), 2);
}

// ---- requests to the service -----------------------------------------------------------

class LibraryRequests : public WebServiceTest {};

// Makes each kind of lookup once and then compares the service's request log. Known items must
// leave no trace there, and an unknown one must be asked for once, at the address that fits its
// product.
TEST_F (LibraryRequests, lookupsAskTheServiceOnlyForWhatIsMissing)
{
    auto library = makeLibrary();
    ASSERT_TRUE (service.waitForRequests ("presets/list_packs/", 1));
    EXPECT_EQ (service.getRequests ("presets/list_packs/")[0].field ("product"), "Tavrin");

    // A negative id is answered without a request; the single audio request checked below is the
    // one for id 7.
    EXPECT_FALSE (library->getSampleById (-1).isValid());
    library->getSamplesTree().appendChild (juce::ValueTree ("sample").setProperty ("id", 3, nullptr).setProperty ("owned", true, nullptr), nullptr);
    EXPECT_TRUE (library->isSampleOwned (3));
    EXPECT_FALSE (library->getSampleById (7).isValid());
    library->updatePackInfo ("Tavrin", pack (5, "Known", {}));
    EXPECT_TRUE (library->getPackById ("Tavrin", 5).isValid());
    EXPECT_FALSE (library->getPackById ("Tavrin", 6).isValid());
    // The same call goes to a different address for "Sample Player": clip/get_pack_info/ instead
    // of presets/get_pack/.
    EXPECT_FALSE (library->getPackById ("Sample Player", 8).isValid());
    // An unknown name gets a usable entry at once, under a readable form of the name: "deep_house"
    // becomes "Deep House". The request still carries the name as it was passed.
    auto named = library->getPackByName ("Tavrin", "deep_house");
    EXPECT_EQ (named.getProperty ("name").toString(), "Deep House");
    library->getPackByName ("Sample Player", "Clip Pack");
    library->getPackByName ("Tavrin", "Known"); // has an id: nothing asked

    // An empty queue is not enough, as the last request may still be running. Both conditions must
    // hold before the exact request counts below mean anything.
    ASSERT_TRUE (test::pumpUntil ([&] { return library->getWebClient().getNumQueued() == 0 && ! library->getWebClient().isBusy(); }));
    ASSERT_TRUE (service.waitForRequests ("clip/get_pack_info/", 2));
    const auto audioInfo = service.getRequests ("clip/get_audio_info/");
    ASSERT_EQ (audioInfo.size(), 1);
    EXPECT_EQ (audioInfo[0].field ("id"), "7");
    const auto packsAsked = service.getRequests ("presets/get_pack/");
    ASSERT_EQ (packsAsked.size(), 2);
    EXPECT_EQ (packsAsked[0].field ("id"), "6");
    EXPECT_EQ (packsAsked[1].field ("pack_name"), "deep_house");
    const auto clipPacks = service.getRequests ("clip/get_pack_info/");
    EXPECT_EQ (clipPacks[0].field ("id"), "8");
    EXPECT_EQ (clipPacks[1].field ("name"), "Clip Pack");
}

// The library is built on another thread while this one blocks. The wait has a limit, so a
// constructor that needs the message thread shows up as a failure rather than a deadlock.
TEST_F (LibraryRequests, aLibraryBuiltOffTheMessageThreadNeedsNoMessageLoopToFinish)
{
    // The message thread waits here without running its loop: a message-manager lock taken by
    // the constructor would never be granted.
    std::unique_ptr<LibraryManager> library;
    juce::WaitableEvent built;
    std::thread builder ([&] { library = std::make_unique<LibraryManager>(); built.signal(); });
    const bool finished = built.wait (10000);
    // Joining would block forever if the constructor were stuck, and destroying a joinable thread
    // would end the process, so the thread is detached before the result is checked.
    builder.detach();
    ASSERT_TRUE (finished);

    // Its start-up requests follow once the loop runs.
    ASSERT_TRUE (service.waitForRequests ("presets/list_packs/", 1));
    ASSERT_TRUE (test::pumpUntil ([&] { return library->hasFinishedReading(); }));
    library.reset();
}

} // namespace library_manager_test
