/*
 * Checks how the shared user data is merged, saved and read back, by looking at the live tree and
 * at the file on disk. Each test holds the object through a juce::SharedResourcePointer, which
 * creates it for the first holder and destroys it with the last. Ending that scope and opening
 * another therefore stands for a restart that reads the saved file. The switch that makes writes
 * fail is static, so it outlives the object and is put back after each test.
 */
#include "core/MySharedData.h"
#include "core/Constants.h"
#include "core/FileUtils.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>

namespace user_data_test
{

using SharedData = juce::SharedResourcePointer<MySharedData>;

class UserDataTest : public test::DataRootsTest
{
protected:
    void TearDown() override { MySharedData::failUserDataWrites = false; }

    // Counts direct children alone. getChildWithName returns the first match and would hide a
    // second child of the same type.
    static int countChildren (const juce::ValueTree& tree, const juce::Identifier& type)
    {
        int n = 0;
        for (auto c : tree)
            n += c.hasType (type) ? 1 : 0;
        return n;
    }
};

TEST_F (UserDataTest, aMergeCarryingAPasswordWritesAFileWithoutIt)
{
    SharedData sd;
    juce::ValueTree reply ("userData");
    reply.setProperty ("email", "ana@example.com", nullptr);
    reply.setProperty ("password", "hunter2-secret", nullptr);
    juce::ValueTree profile ("profile");
    // A second password one level down: stripping the top-level properties alone would leave this
    // one in the file.
    profile.setProperty ("password", "inner-secret", nullptr);
    reply.appendChild (profile, nullptr);
    sd->mergeUserData (reply);
    ASSERT_TRUE (sd->saveUserData());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (MySharedData::getUserDataFile().loadFileAsData (bytes));
    // The binary stream holds NUL bytes, so search the raw bytes.
    const std::string raw (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_NE (raw.find ("ana@example.com"), std::string::npos);
    EXPECT_EQ (raw.find ("password"), std::string::npos);
    // Both password values contain this word, so one search covers the outer and the nested one.
    EXPECT_EQ (raw.find ("secret"), std::string::npos);
}

TEST_F (UserDataTest, mergedChildrenReplaceTheirTypeAndOwnKeysAreNeverTaken)
{
    SharedData sd;
    auto folderBefore = sd->userFolder.getFullPathName();
    juce::ValueTree reply ("reply");
    reply.setProperty ("name", "Ana", nullptr);
    reply.setProperty ("directory", "/somewhere/else", nullptr);
    juce::ValueTree purchases ("purchases");
    purchases.setProperty ("count", 1, nullptr);
    reply.appendChild (purchases, nullptr);
    juce::ValueTree product (toIdentifierCharacters ("Tavrin"));
    // Differs from the 9.07 expected below, which shows that the merge left the existing child
    // alone.
    product.setProperty ("version", 1.0, nullptr);
    reply.appendChild (product, nullptr);

    sd->mergeUserData (reply);
    // A ValueTree is a handle to shared data, so this also changes the child already inside the
    // reply, and the second merge carries count 2.
    purchases.setProperty ("count", 2, nullptr);
    sd->mergeUserData (reply);

    EXPECT_EQ (countChildren (sd->userData, "purchases"), 1);
    EXPECT_EQ ((int) sd->userData.getChildWithName ("purchases").getProperty ("count"), 2) << "the newer child wins";
    EXPECT_EQ (countChildren (sd->userData, "Tavrin"), 1);
    EXPECT_NEAR ((double) sd->userData.getChildWithName ("Tavrin").getProperty ("version"), 9.07, 1e-6);
    EXPECT_FALSE (sd->userData.hasProperty ("directory"));
    EXPECT_EQ (sd->userFolder.getFullPathName(), folderBefore);
}

TEST_F (UserDataTest, savedDirectoryRestoresTheUserFolderOnlyWhenItExists)
{
    auto existing = roots.folder().getChildFile ("music");
    existing.createDirectory();
    struct Case { juce::File folder; bool restored; };
    for (auto c : { Case { existing, true }, Case { roots.folder().getChildFile ("gone"), false } })
    {
        {
            // The inner scope drops its holder before the next one is made, so the folder checked
            // below comes from the file and not from memory.
            SharedData sd;
            sd->userFolder = c.folder;
            ASSERT_TRUE (sd->saveUserData());
        }
        SharedData sd;
        if (c.restored)
            EXPECT_EQ (sd->userFolder, c.folder);
        else
            EXPECT_EQ (sd->userFolder, juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
    }
}

TEST_F (UserDataTest, aFailedWriteKeepsTheOldFile)
{
    SharedData sd;
    sd->userData.setProperty ("email", "ana@example.com", nullptr);
    ASSERT_TRUE (sd->saveUserData());
    juce::MemoryBlock before;
    MySharedData::getUserDataFile().loadFileAsData (before);

    sd->userData.setProperty ("email", "other@example.com", nullptr);
    // Switched on after a first good save, so there is an old file to compare with.
    MySharedData::failUserDataWrites = true;
    EXPECT_FALSE (sd->saveUserData());

    juce::MemoryBlock after;
    MySharedData::getUserDataFile().loadFileAsData (after);
    EXPECT_EQ (before, after);
    EXPECT_EQ (MySharedData::getUserDataFile().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1)
        << "no temporary file is left";
}

TEST_F (UserDataTest, aSaveRightAfterStartIsWritten)
{
    SharedData sd;
    sd->userData.setProperty ("id", 5, nullptr);
    ASSERT_TRUE (sd->saveUserData());
    // Read from disk, since the live tree would hold 5 even if nothing had been written.
    EXPECT_EQ ((int) readValueTreeFile (MySharedData::getUserDataFile()).getProperty ("id"), 5);
}

} // namespace user_data_test
