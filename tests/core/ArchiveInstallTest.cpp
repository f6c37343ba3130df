#include "core/MySharedData.h"
#include "core/Constants.h"
#include "core/FileUtils.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>

namespace archive_install_test
{

namespace
{
    struct Entry { juce::String path, text; bool link = false; };

    /** Writes a zip archive; a link entry stores its target text as a symbolic link. */
    void makeZip (const juce::File& zipFile, const std::vector<Entry>& entries)
    {
        auto scratch = zipFile.getParentDirectory().getNonexistentChildFile ("scratch", {}, false);
        scratch.createDirectory();
        juce::ZipFile::Builder builder;
        int n = 0;
        for (auto& e : entries)
        {
            auto source = scratch.getChildFile (juce::String (n++));
            if (e.link)
                juce::File::createSymbolicLink (source, e.text, true);
            else
                source.replaceWithText (e.text);
            builder.addFile (source, 9, e.path);
        }
        zipFile.getParentDirectory().createDirectory();
        {
            juce::FileOutputStream out (zipFile);
            out.truncate();
            builder.writeToStream (out, nullptr);
        }
        scratch.deleteRecursively();
    }
}

class ArchiveInstallTest : public test::DataRootsTest
{
protected:
    void SetUp() override
    {
        userDataRoot.createDirectory();
        archiveRefusalNotice() = [this] (const juce::StringArray& names) { notices.add (names.joinIntoString ("|")); };
    }
    void TearDown() override { archiveRefusalNotice() = saved; }

    std::function<void (const juce::StringArray&)> saved = archiveRefusalNotice();
    juce::StringArray notices;
};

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
    unpackArchivesAndCleanUpdates();
    EXPECT_EQ (userDataRoot.getChildFile ("Presets/Tavrin/pack/a.fx").loadFileAsString(), "edited");
}

TEST_F (ArchiveInstallTest, entriesOutsidePresetsLinksAndPathsThroughLinksAreRefusedInOneNotice)
{
    juce::ValueTree account ("userData");
    account.setProperty ("email", "ana@example.com", nullptr);
    ASSERT_TRUE (writeValueTreeFile (MySharedData::getUserDataFile(), account));
    juce::MemoryBlock before;
    MySharedData::getUserDataFile().loadFileAsData (before);

    // "Presets/linked" points at the settings folder.
    userDataRoot.getChildFile ("Presets").createDirectory();
    ASSERT_TRUE (juce::File::createSymbolicLink (userDataRoot.getChildFile ("Presets/linked"),
                                                 userSettingsFolder.getFullPathName(), true));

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

    ASSERT_EQ (notices.size(), 1);
    for (auto name : { "Settings/user", "../x", "Presets/Tavrin/link.fx", "Presets/linked/user", "Presets/../Settings/user" })
        EXPECT_TRUE (notices[0].contains (name)) << name;
    EXPECT_FALSE (notices[0].contains ("good.fx"));
}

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

TEST_F (ArchiveInstallTest, filesInUpdatesGoAndItsSubfoldersFilesStay)
{
    userUpdatesFolder.getChildFile ("keep").createDirectory();
    userUpdatesFolder.getChildFile ("keep/inner.bin").replaceWithText ("x");
    userUpdatesFolder.getChildFile ("old.bin").replaceWithText ("x");

    {
        juce::SharedResourcePointer<MySharedData> sd;
    }

    EXPECT_FALSE (userUpdatesFolder.getChildFile ("old.bin").exists());
    EXPECT_TRUE (userUpdatesFolder.getChildFile ("keep/inner.bin").exists());
}

} // namespace archive_install_test
