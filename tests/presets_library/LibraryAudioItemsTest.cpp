// The library's audio items: files made into samples and tracks with their metadata, the
// sorted artist menus of the pads' load menu and the start-up scan's folders.

#include "presets_library/LibraryManager.h"
#include "presets_library/ValueTreeSorter.h"
#include "engine/AudioFixtures.h"
#include "ui/widgets/StyleSheet.h"
#include "support/TestEnvironment.h"
#include "core/Constants.h"
#include "core/FileUtils.h"
#include <gtest/gtest.h>
#include <atomic>

namespace library_audio_items_test
{

namespace
{
    // A low rate keeps the minute-long files small: 60 seconds are 480000 samples.
    constexpr double rate = 8000.0;

    juce::File audioFile (const juce::File& file, double seconds, const juce::StringPairArray& metadata = {})
    {
        // Rounding keeps the sample count exact where the product falls just below a whole number:
        // 59.9 seconds give 479200 samples, not one fewer.
        return fixtures::writeAudio (file, rate, (int) std::lround (seconds * rate), fixtures::sine (220.0, rate), 1, metadata);
    }

    std::unique_ptr<LibraryManager> makeLibrary()
    {
        auto library = std::make_unique<LibraryManager>();
        // Reading the index and the start-up scan both add entries, so a test that began earlier
        // could see its counts change. Pending messages are delivered as well before the library
        // is handed to the caller, who owns it.
        EXPECT_TRUE (test::pumpUntil ([&] { return library->hasFinishedReading() && ! library->isScanRunning(); }, 10000));
        EXPECT_TRUE (test::deliverPending());
        return library;
    }

    // Builds an entry with just the two fields the menus sort and label by. It has no path, so it
    // does not stand for a file on disk.
    juce::ValueTree item (const juce::String& type, const juce::String& artist, const juce::String& title)
    {
        return juce::ValueTree (type).setProperty ("artist", artist, nullptr).setProperty ("title", title, nullptr);
    }

    // One menu item flattened for comparison. The sub-menu's title and whether it has an icon
    // belong to the artist and are repeated for each of the artist's items.
    struct MenuEntry
    {
        juce::String subMenu, text;
        int id;
        juce::Colour colour;
        bool hasIcon;
    };

    /** The artist sub-menus and their items, in menu order. */
    std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> entries;
        // The iterator does not descend into sub-menus (false), so this loop sees the artists and
        // the inner one their items. The pointer is checked again because a failed EXPECT does not
        // stop the function.
        for (juce::PopupMenu::MenuItemIterator top (menu, false); top.next();)
        {
            const auto& sub = top.getItem();
            EXPECT_NE (sub.subMenu, nullptr) << "only artist sub-menus at the top";
            if (sub.subMenu == nullptr)
                continue;
            for (juce::PopupMenu::MenuItemIterator it (*sub.subMenu, false); it.next();)
                entries.push_back ({ sub.text, it.getItem().text, it.getItem().itemID, it.getItem().colour,
                                     sub.image != nullptr });
        }
        return entries;
    }

    class LibraryAudioItems : public test::DataRootsTest
    {
    protected:
        // Audio made by the tests lives in its own branch under the test root, one sub-folder per
        // name, and that name is what the library reports as the artist.
        juce::File folder (const juce::String& name) { return roots.folder().getChildFile ("audio").getChildFile (name); }
    };
}

TEST_F (LibraryAudioItems, filesUnderAMinuteAreSamplesAndLongerOnesTracksWithTheirFolderAsArtist)
{
    auto library = makeLibrary();
    const auto shortOne = audioFile (folder ("Drums").getChildFile ("Almost.wav"), 59.9);
    // The two files sit on either side of the limit: 59.9 seconds is still a sample, while exactly
    // 60.0 already counts as a track.
    const auto longOne = audioFile (folder ("Songs").getChildFile ("Full Minute.wav"), 60.0);
    juce::StringPairArray tag;
    // IART is the artist field of a WAV file's info block. The entry is still expected to have
    // "Folder Artist", so the folder wins over the tag.
    tag.set ("IART", "Tagged Artist");
    const auto tagged = audioFile (folder ("Folder Artist").getChildFile ("Tagged.wav"), 1.0, tag);
    const auto flac = audioFile (folder ("Formats").getChildFile ("One.flac"), 1.0);
    // 22050 samples at 22050 Hz make one second, so this is a sample too.
    const auto ogg = fixtures::writeAudio (folder ("Formats").getChildFile ("Two.ogg"), 22050.0, 22050,
                                           fixtures::sine (220.0, 22050.0), 1);
    // The source lies outside the "audio" branch and is never added itself. Without an encoder the
    // result is an empty File, which the loop and the final count both allow for.
    const auto mp3 = fixtures::encodeMp3 (audioFile (roots.folder().getChildFile ("mp3source.wav"), 1.0),
                                          folder ("Formats").getChildFile ("Three.mp3"), "Three");
    // A name ending in "_p" is refused as a preview. The comparison is case-sensitive, so "Loop_P"
    // below is accepted.
    const auto preview = audioFile (folder ("Web").getChildFile ("Loop_p.wav"), 1.0);
    const auto notPreview = audioFile (folder ("Web").getChildFile ("Loop_P.wav"), 1.0);
    // The extension is right but the content cannot be decoded, so addAudioFile has no length to
    // sort it by.
    const auto notAudio = folder ("Web").getChildFile ("Fake.wav");
    notAudio.replaceWithText ("no audio in here");

    const struct { juce::File file; const char* type; } cases[] = {
        { shortOne, "Sample" }, { longOne, "Track" }, { tagged, "Sample" }, { flac, "Sample" }, { ogg, "Sample" },
        { mp3, "Sample" }, { preview, nullptr }, { notPreview, "Sample" }, { notAudio, nullptr }, { folder ("Web"), nullptr },
    };
    for (const auto& c : cases)
    {
        if (c.file == juce::File())
            continue; // no encoder installed
        // A refused file gives an invalid tree, not an error. The refused cases are a preview, a
        // file without audio and a folder.
        const auto entry = library->addAudioFile (c.file.getFullPathName());
        if (c.type == nullptr)
        {
            EXPECT_FALSE (entry.isValid()) << c.file.getFileName();
            continue;
        }
        ASSERT_TRUE (entry.hasType (c.type)) << c.file.getFileName();
        EXPECT_EQ (entry.getProperty ("path").toString(), c.file.getFullPathName());
        EXPECT_EQ (entry.getProperty ("originalFile").toString(), c.file.getFullPathName());
        EXPECT_EQ (entry.getProperty ("source").toString(), c.file.getFullPathName());
        EXPECT_EQ (entry.getProperty ("title").toString(), c.file.getFileNameWithoutExtension());
        EXPECT_EQ (entry.getProperty ("name").toString(), c.file.getFileNameWithoutExtension());
        // The artist is the name of the direct parent folder, such as "Drums" for Almost.wav.
        EXPECT_EQ (entry.getProperty ("artist").toString(), c.file.getParentDirectory().getFileName());
        EXPECT_EQ (entry.getProperty ("length"), entry.getProperty ("duration"));
    }

    EXPECT_NEAR ((double) library->getSamplesTree().getChildWithProperty ("path", shortOne.getFullPathName())
                     .getProperty ("length"), 59.9, 1e-3);
    EXPECT_NEAR ((double) library->getTracksTree().getChild (0).getProperty ("length"), 60.0, 1e-3);
    EXPECT_EQ (library->getTracksTree().getNumChildren(), 1);
    // The samples are Almost, Tagged, One, Two, Loop_P and, where an encoder exists, Three: six,
    // or five without it.
    EXPECT_EQ (library->getSamplesTree().getNumChildren(), mp3 == juce::File() ? 5 : 6);

    // The direct ways in: a sample needs only an existing file, a track a decodable one.
    EXPECT_FALSE (library->addTrack (notAudio.getFullPathName()).isValid());
    // addSample does not decode the file, so the text file refused above is accepted here. This
    // has to follow the counts, since it adds one more sample.
    EXPECT_TRUE (library->addSample (notAudio.getFullPathName()).isValid());
    EXPECT_FALSE (library->addSample ({}).isValid());
    // A relative name does not identify a file, so it is refused like the empty one.
    EXPECT_FALSE (library->addSample ("relative/name.wav").isValid());
}

TEST_F (LibraryAudioItems, theSamePathTwiceKeepsOneEntryAndItsOwnFields)
{
    auto library = makeLibrary();
    const auto file = audioFile (folder ("Keys").getChildFile ("Chord.wav"), 2.0);
    const auto first = library->addAudioFile (file.getFullPathName());
    ASSERT_TRUE (first.isValid());
    // A ValueTree is a handle to shared data, so these edits change the library's own entry and
    // later changes by the library show through it. The length of 1.5 differs from the file's real
    // 2.0 seconds, so a second reading that overwrote it would be noticed.
    auto entry = library->getSamplesTree().getChild (0);
    entry.setProperty ("name", "My Own Name", nullptr).setProperty ("length", 1.5, nullptr);

    // Both ways of adding must find the existing entry by its path and leave its fields alone.
    library->addAudioFile (file.getFullPathName());
    library->addSample (file.getFullPathName());
    ASSERT_EQ (library->getSamplesTree().getNumChildren(), 1);
    EXPECT_EQ (entry.getProperty ("name").toString(), "My Own Name");
    EXPECT_EQ ((double) entry.getProperty ("length"), 1.5);

    // Another writer's entry for the same path is found too (the path index follows the tree).
    const auto other = audioFile (folder ("Keys").getChildFile ("Other.wav"), 1.0);
    // The entry goes straight into the tree, past the add methods. Adding the same file afterwards
    // must still find it, otherwise there would be three entries instead of two.
    library->getSamplesTree().appendChild (juce::ValueTree ("Sample").setProperty ("path", other.getFullPathName(), nullptr)
                                               .setProperty ("name", "Hand Made", nullptr), nullptr);
    library->addAudioFile (other.getFullPathName());
    EXPECT_EQ (library->getSamplesTree().getNumChildren(), 2);
    EXPECT_EQ (library->getSamplesTree().getChild (1).getProperty ("name").toString(), "Hand Made");

    // readAudioInfo completes what an entry lacks and leaves the rest.
    juce::ValueTree loose ("Track");
    loose.setProperty ("path", other.getFullPathName(), nullptr).setProperty ("title", "Kept", nullptr);
    library->readAudioInfo (loose);
    EXPECT_EQ (loose.getProperty ("title").toString(), "Kept");
    EXPECT_EQ (loose.getProperty ("filename").toString(), "Other");
    EXPECT_NEAR ((double) loose.getProperty ("duration"), 1.0, 1e-3);
}

TEST_F (LibraryAudioItems, artistsMakeSubMenusWithIdsInSortedOrderAndHuesAThousandthApart)
{
    auto library = makeLibrary();
    // Both trees get the same three items in the order B/x, A/z, A/y, which is wrong by artist and
    // by title.
    for (auto* type : { "Sample", "Track" })
    {
        auto tree = juce::String (type) == "Sample" ? library->getSamplesTree() : library->getTracksTree();
        tree.appendChild (item (type, "B", "x"), nullptr);
        tree.appendChild (item (type, "A", "z"), nullptr);
        tree.appendChild (item (type, "A", "y"), nullptr);
    }

    // Each menu has its own range of ids, so a chosen id tells samples from tracks. The colour is
    // the one the items' hues start from.
    const struct { juce::PopupMenu menu; int base; juce::Colour colour; } menus[] = {
        { library->createSamplesMenu(), 100000, juce::Colours::lightblue },
        { library->createTracksMenu(), 200000, juce::Colours::lightseagreen },
    };
    for (const auto& m : menus)
    {
        const auto entries = entriesOf (m.menu);
        ASSERT_EQ (entries.size(), 3u);
        // Artists are sorted first and titles within them, so A/y moves from last place to first.
        const std::pair<const char*, const char*> expected[] = { { "A", "y" }, { "A", "z" }, { "B", "x" } };
        for (size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ (entries[i].subMenu, expected[i].first);
            EXPECT_EQ (entries[i].text, expected[i].second);
            // The index runs on across sub-menus and does not restart per artist: in the samples
            // menu A has 100000 and 100001, and B has 100002.
            EXPECT_EQ (entries[i].id, m.base + (int) i);
            // The hue moves on by a thousandth per index (8-bit channels round it).
            EXPECT_EQ (entries[i].colour, juce::Colour::fromHSV (m.colour.getHue() + (float) i / 1000.0f, m.colour.getSaturation(),
                                                                 m.colour.getBrightness(), m.colour.getFloatAlpha())) << i;
            // The icon comes from the style sheet, so it is expected only when the default look
            // and feel is one.
            EXPECT_EQ (entries[i].hasIcon, dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr);
        }
        int subMenus = 0;
        for (juce::PopupMenu::MenuItemIterator top (m.menu, false); top.next();)
            ++subMenus;
        EXPECT_EQ (subMenus, 2) << "A, then B";
    }
    // Making the menu reorders the library's tree itself, which keeps the ids in step with the
    // positions of the entries.
    EXPECT_EQ (library->getSamplesTree().getChild (0).getProperty ("title").toString(), "y") << "sorted in place";
    EXPECT_TRUE (entriesOf (makeLibrary()->createSamplesMenu()).empty());
}

TEST_F (LibraryAudioItems, samplesAreNotSortedWhileTheLockIsBusyAndTheMenuListsThemAsTheyAre)
{
    auto library = makeLibrary();
    auto samples = library->getSamplesTree();
    for (auto* title : { "c", "a", "b" })
        samples.appendChild (item ("Sample", "Same", title), nullptr);

    // The thread below refers to these flags and to the library, so the test has to see done
    // before they go out of scope.
    std::atomic<bool> held { false }, release { false }, done { false };
    juce::Thread::launch ([&]
    {
        {
            // The lock must be held by another thread. It is re-entrant, so holding it on this one
            // would not keep sortSamples from entering.
            const juce::ScopedLock sl (library->libraryLock);
            held = true;
            while (! release.load())
                juce::Thread::sleep (1);
        }
        done = true;
    });
    // Without this wait the sort could run before the lock is taken and would then succeed.
    ASSERT_TRUE (test::pumpUntil ([&] { return held.load(); }));
    // It must give up rather than wait: release is set further down on this same thread, so
    // waiting for the lock here would never end. The order c, a, b shows that nothing was sorted.
    library->sortSamples(); // returns at once
    EXPECT_EQ (samples.getChild (0).getProperty ("title").toString(), "c");
    release = true;
    ASSERT_TRUE (test::pumpUntil ([&] { return done.load(); }));

    // The menu sorts again by itself, so the skipped sort is made up for the next time it is
    // opened.
    const auto entries = entriesOf (library->createSamplesMenu());
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].text, "a") << "sorted once the lock is free";
}

TEST_F (LibraryAudioItems, aRestartScansOnlyTheDownloadsFoldersAndKeepsTheChosenOnes)
{
    const auto chosen = folder ("Chosen");
    audioFile (chosen.getChildFile ("Mine.wav"), 1.0);
    const auto samplesDownloads = userDataRoot.getChildFile ("Samples").getChildFile ("Downloads");
    audioFile (samplesDownloads.getChildFile ("Bought.wav"), 1.0);
    audioFile (userDownloadsFolder.getChildFile ("Fetched.wav"), 1.0);

    {
        auto library = makeLibrary();
        juce::FileSearchPath path;
        path.add (chosen);
        library->scanFolders (path);
        ASSERT_TRUE (test::pumpUntil ([&] { return ! library->isScanRunning(); }, 20000));
        // Only the chosen folder's file is listed, although both downloads folders already contain
        // one.
        EXPECT_EQ (library->getSamplesTree().getNumChildren(), 1);
        EXPECT_EQ (library->getScanFolders().joinIntoString ("|"), chosen.getFullPathName());
    }

    auto library = makeLibrary();
    // After the restart the scan covers the two downloads folders, the samples one first, and
    // leaves out the chosen folder.
    EXPECT_EQ (library->getScanFolders().joinIntoString ("|"),
               samplesDownloads.getFullPathName() + "|" + userDownloadsFolder.getFullPathName());
    juce::StringArray titles;
    for (auto child : library->getSamplesTree())
        titles.addIfNotAlreadyThere (child.getProperty ("title").toString());
    // Sorted because the test does not depend on the order in which the entries were found. "Mine"
    // can come only from the saved index, as its folder is not scanned again.
    titles.sort (false);
    EXPECT_EQ (titles, juce::StringArray ({ "Bought", "Fetched", "Mine" })) << "the index kept the earlier scan's entry";
    // The chosen folder is remembered here although it is missing from the scan list above: the
    // two lists are separate.
    ASSERT_EQ (library->libraryFolders.getNumPaths(), 1);
    EXPECT_EQ (library->libraryFolders[0], chosen);
    auto directories = library->getLibraryTree().getChildWithName ("directories");
    EXPECT_EQ (directories.getNumChildren(), 1) << "the chosen folders are not recorded across a restart";
}

}
