/*
 * Checks how preset packs are installed from zip archives, using real archives and folders below a
 * test data root. Some tests go through unpackArchivesAndCleanUpdates, which looks for archives
 * itself, deletes the finished ones and reports refusals by notice; others call installPackArchive
 * directly and read its result. The fixture swaps the global refusal notice for a recorder and
 * puts the old one back afterwards. Damaged archives are made by writing a sound one with makeZip
 * and then changing its bytes, so that step has to come before the install.
 */
#include "core/MySharedData.h"
#include "core/PackArchive.h"
#include "core/Constants.h"
#include "core/FileUtils.h"
#include "support/TestEnvironment.h"
#include "support/ZipFixtures.h"
#include <gtest/gtest.h>
#include <cstring>

namespace archive_install_test
{

namespace
{
    using Entry = test::ZipEntry;
    using test::makeZip;

    /** Makes the archive's central record of entry index claim far more bytes than the file
        holds, as an archive cut short inside that entry reads; with inflatedOnly, it claims
        that entry inflates to only `size` bytes. */
    void claimMoreBytes (const juce::File& zipFile, int index, bool inflatedOnly = false, juce::uint32 size = 1000000)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (zipFile.loadFileAsData (data));
        auto* bytes = static_cast<juce::uint8*> (data.getData());
        int seen = 0;
        for (size_t i = 0; i + 46 <= data.getSize(); ++i)
        {
            // The counter moves only on a signature match, because || skips its right side
            // otherwise. For index 1 the first record leaves seen at 1 and is passed over, and the
            // second one is patched.
            if (juce::ByteOrder::littleEndianInt (bytes + i) != 0x02014b50 || seen++ != index)
                continue;
            // Offset 20 holds the compressed size and 24 the uncompressed size. With inflatedOnly
            // the compressed size stays true, so the entry's data can still be read in full.
            for (auto offset : { 20, 24 })
                if (offset == 24 || ! inflatedOnly)
                    std::memcpy (bytes + i + (size_t) offset, &size, 4);
            ASSERT_TRUE (zipFile.replaceWithData (data.getData(), data.getSize()));
            return;
        }
        FAIL() << "no central record " << index;
    }

    // A file that cannot be read gives an empty block, so a guarded file that vanished would
    // differ from its non-empty snapshot.
    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock m;
        f.loadFileAsData (m);
        return m;
    }
}

class ArchiveInstallTest : public test::DataRootsTest
{
protected:
    void SetUp() override
    {
        userDataRoot.createDirectory();
        // Each notice becomes one element with its names joined by "|", so the size of notices
        // counts the notices and not the refused entries. The lambda holds this fixture's address
        // and must be gone before the fixture is, which TearDown sees to.
        archiveRefusalNotice() = [this] (const juce::StringArray& names) { notices.add (names.joinIntoString ("|")); };
    }
    void TearDown() override { archiveRefusalNotice() = saved; }

    // Initialised when the fixture is constructed, before SetUp installs the recorder, so it holds
    // the earlier handler.
    std::function<void (const juce::StringArray&)> saved = archiveRefusalNotice();
    juce::StringArray notices;
};

// Three archives differ in one respect each: a plain one at the top, one with an upper-case
// extension and one in a subfolder. Their entries have distinct names, so a file that appears
// tells which archive was opened.
TEST_F (ArchiveInstallTest, onlyALowerCaseZipAtTheTopIsExtractedAndThenDeleted)
{
    makeZip (userDataRoot.getChildFile ("pack.zip"), { { "Presets/Tavrin/pack/a.fx", "preset" } });
    makeZip (userDataRoot.getChildFile ("LOUD.ZIP"), { { "Presets/Tavrin/pack/loud.fx", "x" } });
    makeZip (userDataRoot.getChildFile ("sub/deep.zip"), { { "Presets/Tavrin/pack/deep.fx", "x" } });

    unpackArchivesAndCleanUpdates();

    EXPECT_EQ (userDataRoot.getChildFile ("Presets/Tavrin/pack/a.fx").loadFileAsString(), "preset");
    EXPECT_FALSE (userDataRoot.getChildFile ("pack.zip").exists()) << "a fully extracted archive goes";
    EXPECT_FALSE (userDataRoot.getChildFile ("Presets/Tavrin/pack/loud.fx").exists());
    EXPECT_TRUE (userDataRoot.getChildFile ("LOUD.ZIP").exists());
    EXPECT_FALSE (userDataRoot.getChildFile ("Presets/Tavrin/pack/deep.fx").exists());
    EXPECT_TRUE (userDataRoot.getChildFile ("sub/deep.zip").exists());
    EXPECT_TRUE (notices.isEmpty());

    // The user's own change survives the next start.
    userDataRoot.getChildFile ("Presets/Tavrin/pack/a.fx").replaceWithText ("edited");
    // The edit survives because the first run deleted pack.zip; an archive left in place would be
    // unpacked over it again.
    unpackArchivesAndCleanUpdates();
    EXPECT_EQ (userDataRoot.getChildFile ("Presets/Tavrin/pack/a.fx").loadFileAsString(), "edited");
}

TEST_F (ArchiveInstallTest, entriesOutsidePresetsLinksAndPathsThroughLinksAreRefusedInOneNotice)
{
    // Real account data gives the overwrite attempts below something to damage, and the byte
    // comparison something to detect.
    juce::ValueTree account ("userData");
    account.setProperty ("email", "ana@example.com", nullptr);
    ASSERT_TRUE (writeValueTreeFile (MySharedData::getUserDataFile(), account));
    juce::MemoryBlock before;
    MySharedData::getUserDataFile().loadFileAsData (before);

    // "Presets/linked" points at the settings folder.
    userDataRoot.getChildFile ("Presets").createDirectory();
    // The link has to exist before the archive is unpacked, so that "Presets/linked/user" looks
    // like a path inside Presets but leads to the user data file.
    ASSERT_TRUE (juce::File::createSymbolicLink (userDataRoot.getChildFile ("Presets/linked"),
                                                 userSettingsFolder.getFullPathName(), true));

    // Five ways out of the presets folder: another top folder, a parent step, an entry that is
    // itself a link, a path through an existing link, and ".." in the middle of a path. The
    // harmless entry comes last, so it also shows that refusals do not end the extraction.
    makeZip (userDataRoot.getChildFile ("evil.zip"), {
        { "Settings/user", "overwritten" },
        { "../x", "outside" },
        { "Presets/Tavrin/link.fx", userSettingsFolder.getChildFile ("user").getFullPathName(), true },
        { "Presets/linked/user", "through link" },
        { "Presets/../Settings/user", "dots" },
        { "Presets/Tavrin/pack/good.fx", "good" },
    });

    unpackArchivesAndCleanUpdates();

    juce::MemoryBlock after;
    MySharedData::getUserDataFile().loadFileAsData (after);
    EXPECT_EQ (before, after) << "the user data is unchanged";
    EXPECT_FALSE (roots.folder().getChildFile ("x").exists());
    EXPECT_FALSE (userDataRoot.getChildFile ("Presets/Tavrin/link.fx").exists());
    EXPECT_EQ (userDataRoot.getChildFile ("Presets/Tavrin/pack/good.fx").loadFileAsString(), "good");

    // An ASSERT, since the lines below index the first notice. Five refused entries still make one
    // notice.
    ASSERT_EQ (notices.size(), 1);
    for (auto name : { "Settings/user", "../x", "Presets/Tavrin/link.fx", "Presets/linked/user", "Presets/../Settings/user" })
        EXPECT_TRUE (notices[0].contains (name)) << name;
    EXPECT_FALSE (notices[0].contains ("good.fx"));
}

// Covers a write failure in the middle of an archive and a file that cannot be read as an archive.
// In both cases the file must stay on disk, unlike a completely extracted one.
TEST_F (ArchiveInstallTest, anArchiveThatFailsKeepsTheEntriesBeforeTheFailureAndStays)
{
    // The second entry cannot be written: a non-empty folder holds its place.
    userDataRoot.getChildFile ("Presets/Tavrin/pack/second.fx/inner").createDirectory();
    auto zip = userDataRoot.getChildFile ("broken.zip");
    makeZip (zip, { { "Presets/Tavrin/pack/first.fx", "first" },
                    { "Presets/Tavrin/pack/second.fx", "second" },
                    { "Presets/Tavrin/pack/third.fx", "third" } });

    unpackArchivesAndCleanUpdates();

    EXPECT_EQ (userDataRoot.getChildFile ("Presets/Tavrin/pack/first.fx").loadFileAsString(), "first");
    EXPECT_FALSE (userDataRoot.getChildFile ("Presets/Tavrin/pack/third.fx").exists()) << "extraction stops at the failure";
    EXPECT_TRUE (zip.existsAsFile()) << "a damaged archive stays";

    // A file that is no archive at all stays too.
    auto garbage = userDataRoot.getChildFile ("garbage.zip");
    garbage.replaceWithText ("not a zip");
    unpackArchivesAndCleanUpdates();
    EXPECT_TRUE (garbage.existsAsFile());
}

// Runs one archive of 13 entries, of which two may be installed, and compares the result with the
// table. The files an escaping entry would hit are filled and recorded beforehand, so an overwrite
// shows as changed bytes.
TEST_F (ArchiveInstallTest, onlySanitisedPackPresetEntriesAreWrittenAndEveryOtherIsRefusedByName)
{
    // What a hostile archive aims at, each with known bytes.
    const std::vector<juce::File> guarded { MySharedData::getUserDataFile(), userLibraryFolder.getChildFile ("Samples"),
                                            userDataRoot.getChildFile ("plugins.xml") };
    for (auto& f : guarded)
    {
        f.getParentDirectory().createDirectory();
        // The text includes the file's name, so the guarded files differ from each other.
        ASSERT_TRUE (f.replaceWithText ("original " + f.getFileName()));
    }
    std::vector<juce::MemoryBlock> before;
    for (auto& f : guarded)
        before.push_back (bytesOf (f));

    struct Case { const char* path; bool link; bool installed; };
    // The two installable paths have the form Presets/product/pack/file. "Core/deep/B.fx" lies one
    // folder too deep. "Linked/C.fx" has an acceptable form but follows a link entry named
    // "Linked", so it would lead through that link if the link had been made. D.fx closes the list
    // to show that the install carries on after the refusals.
    const Case cases[] = {
        { "Presets/Tavrin/Core/A.fx", false, true },
        { "Settings/user", false, false },
        { "Library/Samples", false, false },
        { "plugins.xml", false, false },
        { "../x", false, false },
        { "/abs/x", false, false },
        { "Presets/../../user", false, false },
        { "Presets/Tavrin/Core/../../../plugins.xml", false, false },
        { "Presets/Tavrin/Core/deep/B.fx", false, false },
        { "Presets/Tavrin/Core/L.fx", true, false },
        { "Presets/Tavrin/Linked", true, false },
        { "Presets/Tavrin/Linked/C.fx", false, false },
        { "Presets/Tavrin/Core/D.fx", false, true },
    };
    std::vector<Entry> entries;
    // A link entry carries its target as content, here the settings folder. The others carry their
    // own path, so content written to the wrong file would be noticed.
    for (auto& c : cases)
        entries.push_back ({ c.path, c.link ? userSettingsFolder.getFullPathName() : juce::String ("bytes of ") + c.path, c.link });
    const auto zip = roots.folder().getChildFile ("hostile.zip");
    makeZip (zip, entries);

    const auto result = installPackArchive (zip, userDataRoot);

    // A refused entry does not count as a failure: the archive is complete although 11 of its 13
    // entries were turned away.
    EXPECT_TRUE (result.complete);
    EXPECT_EQ (result.installed, 2);
    juce::StringArray expectedRefused;
    for (auto& c : cases)
        if (! c.installed)
            expectedRefused.add (c.path);
    // The comparison includes the order, so refusals must be listed in archive order and with the
    // paths as the archive spells them.
    EXPECT_EQ (result.refused, expectedRefused);
    for (auto& c : cases)
        if (c.installed)
            EXPECT_EQ (userDataRoot.getChildFile (c.path).loadFileAsString(), juce::String ("bytes of ") + c.path);
    for (size_t i = 0; i < guarded.size(); ++i)
        EXPECT_EQ (bytesOf (guarded[i]), before[i]) << guarded[i].getFullPathName();
    EXPECT_FALSE (roots.folder().getChildFile ("x").exists());
    EXPECT_FALSE (userDataRoot.getChildFile ("Presets/Tavrin/Linked").exists());
    EXPECT_FALSE (userDataRoot.getChildFile ("Presets/Tavrin/Core/L.fx").exists());
    // Refusing the file must not leave its folder behind.
    EXPECT_FALSE (userDataRoot.getChildFile ("Presets/Tavrin/Core/deep").exists());
    EXPECT_TRUE (zip.existsAsFile()) << "the routine leaves the archive to its caller";
}

// Three kinds of damage are tried in turn: an entry claiming more bytes than the archive has, an
// entry inflating to more than it claims, and an archive cut in half. A.fx lies before the damage
// in the first two and must be replaced each time.
TEST_F (ArchiveInstallTest, aReinstalledPresetIsReplacedWholeAndAnArchiveCutShortKeepsWhatCameBefore)
{
    const auto a = userDataRoot.getChildFile ("Presets/Tavrin/Core/A.fx");
    a.getParentDirectory().createDirectory();
    // The old text has 3200 characters and the new one 3, so writing over it in place without
    // truncating would leave a long tail.
    ASSERT_TRUE (a.replaceWithText (juce::String::repeatedString ("an older and much longer preset ", 100)));

    const auto zip = roots.folder().getChildFile ("cut.zip");
    makeZip (zip, { { "Presets/Tavrin/Core/A.fx", "new" },
                    { "Presets/Tavrin/Core/B.fx", juce::String::repeatedString ("b", 4000) },
                    { "Presets/Tavrin/Core/C.fx", "c" } }, 0);
    // Index 1 is B.fx: it now claims 1000000 bytes where 4000 were stored.
    claimMoreBytes (zip, 1);

    const auto result = installPackArchive (zip, userDataRoot);

    EXPECT_FALSE (result.complete);
    EXPECT_EQ (result.installed, 1);
    EXPECT_EQ (a.loadFileAsString(), "new") << "nothing of the old file is left";
    EXPECT_FALSE (a.getSiblingFile ("B.fx").exists()) << "no half-written entry";
    EXPECT_FALSE (a.getSiblingFile ("C.fx").exists()) << "the install stops at the damaged entry";
    // Counting the files also finds a leftover under an unexpected name, which the checks for B.fx
    // and C.fx would miss.
    EXPECT_EQ (a.getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1) << "no temporary file is left";

    // An entry inflating to more than its record says is no file either.
    const auto longZip = roots.folder().getChildFile ("long.zip");
    makeZip (longZip, { { "Presets/Tavrin/Core/A.fx", "newer" },
                        { "Presets/Tavrin/Core/B.fx", juce::String::repeatedString ("b", 4000) } }, 9);
    // B.fx now claims to inflate to 10 bytes but yields 4000. Its compressed size is left alone,
    // so the mismatch shows only while inflating.
    claimMoreBytes (longZip, 1, true, 10);
    const auto longer = installPackArchive (longZip, userDataRoot);
    EXPECT_FALSE (longer.complete);
    EXPECT_EQ (longer.installed, 1);
    EXPECT_EQ (a.loadFileAsString(), "newer");
    EXPECT_FALSE (a.getSiblingFile ("B.fx").exists()) << "an entry longer than it claims";

    // Half an archive is no archive.
    makeZip (zip, { { "Presets/Tavrin/Core/D.fx", "d" } });
    juce::MemoryBlock whole;
    zip.loadFileAsData (whole);
    // A zip's directory is located from a record at its end, which the cut removes, so no entry
    // can be listed.
    zip.replaceWithData (whole.getData(), whole.getSize() / 2);
    EXPECT_FALSE (installPackArchive (zip, userDataRoot).complete);
    EXPECT_FALSE (a.getSiblingFile ("D.fx").exists());
}

// Both rounds install into pack folders that do not exist yet, one with a whole archive and one
// with a damaged second entry. The staging folder has to be gone in either case.
TEST_F (ArchiveInstallTest, aNewPackFolderAppearsWithWhatWasWrittenAndNoStagingIsLeft)
{
    const auto fresh = userDataRoot.getChildFile ("Presets/Tavrin/Fresh");
    const auto zip = roots.folder().getChildFile ("fresh.zip");
    for (const bool cutShort : { false, true })
    {
        SCOPED_TRACE (cutShort ? "cut short" : "whole");
        // Clears what the first round installed; otherwise the second would find B.fx and Other
        // already there and its checks would fail.
        fresh.deleteRecursively();
        fresh.getSiblingFile ("Other").deleteRecursively();
        makeZip (zip, { { "Presets/Tavrin/Fresh/A.fx", "a" },
                        { "Presets/Tavrin/Fresh/B.fx", juce::String::repeatedString ("b", 4000) },
                        { "Presets/Tavrin/Other/C.fx", "c" } }, 0);
        if (cutShort)
            claimMoreBytes (zip, 1);

        const auto result = installPackArchive (zip, userDataRoot);

        EXPECT_EQ (result.complete, ! cutShort);
        // Cut short, A.fx alone gets through; whole, A.fx and B.fx go to Fresh and C.fx to Other.
        EXPECT_EQ (result.installed, cutShort ? 1 : 3);
        EXPECT_EQ (fresh.getChildFile ("A.fx").loadFileAsString(), "a");
        EXPECT_EQ (fresh.getChildFile ("B.fx").existsAsFile(), ! cutShort) << "no half-written entry";
        EXPECT_EQ (fresh.findChildFiles (juce::File::findFiles, true).size(), cutShort ? 1 : 2);
        // Other has its one entry behind the damage, so even its empty folder must not appear.
        EXPECT_EQ (fresh.getSiblingFile ("Other").exists(), ! cutShort) << "the install stops at the damaged entry";
        EXPECT_FALSE (userDataRoot.getChildFile (packStagingFolderName).exists());
    }
}

TEST_F (ArchiveInstallTest, filesInUpdatesGoAndItsSubfoldersFilesStay)
{
    userUpdatesFolder.getChildFile ("keep").createDirectory();
    userUpdatesFolder.getChildFile ("keep/inner.bin").replaceWithText ("x");
    userUpdatesFolder.getChildFile ("old.bin").replaceWithText ("x");

    {
        // No cleaning function is called here: bringing the shared data to life is what sets it
        // off. The inner block drops this reference before the checks.
        juce::SharedResourcePointer<MySharedData> sd;
    }

    EXPECT_FALSE (userUpdatesFolder.getChildFile ("old.bin").exists());
    EXPECT_TRUE (userUpdatesFolder.getChildFile ("keep/inner.bin").exists());
}

} // namespace archive_install_test
