// Folder change stamps and the library's pack and preset listings kept by them: a listing is
// trusted only well after the folder's last change, and a change shows at the next call.

#include "presets_library/FolderStamps.h"
#include "presets_library/LibraryManager.h"
#include "core/Constants.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>

namespace folder_stamps_test
{

namespace
{
    // The parent folders come first because replaceWithText cannot create a file in a folder that
    // does not exist. False means that either step failed, so callers assert on the result.
    bool writeFile (const juce::File& file)
    {
        return file.getParentDirectory().createDirectory() && file.replaceWithText ("x");
    }
}

class FolderStampsTest : public test::DataRootsTest {};

TEST_F (FolderStampsTest, trustOnlyListingsMadeWellAfterTheLastChange)
{
    const auto folder = roots.folder().getChildFile ("stamps");
    // The folder is not there yet, and -1 is the value that stands for that.
    EXPECT_EQ (FolderStamps::stampOf (folder), -1);
    ASSERT_TRUE (folder.createDirectory());
    const auto stamp = FolderStamps::stampOf (folder);
    EXPECT_NE (stamp, -1);
    EXPECT_FALSE (FolderStamps::isSettled (stamp, FolderStamps::now())) << "just changed";
    EXPECT_TRUE (FolderStamps::isSettled (stamp, stamp + 3'000'000'000)) << "three seconds later";
    EXPECT_FALSE (FolderStamps::isSettled (stamp, stamp + 50'000'000)) << "within a tick";
    // Stamps count nanoseconds. 4'000'000'000 has no fraction of a second, so it is taken as a
    // coarse stamp, and the one second that has passed here is too short to trust it.
    EXPECT_FALSE (FolderStamps::isSettled (4'000'000'000, 5'000'000'000)) << "whole-second stamps wait two seconds";
    EXPECT_TRUE (FolderStamps::isSettled (-1, 0)) << "a missing folder lists nothing until it appears";
}

TEST_F (FolderStampsTest, keptPackAndPresetListingsFollowTheFolders)
{
    LibraryManager library;
    ASSERT_TRUE (test::pumpUntil ([&] { return library.hasFinishedReading(); }));
    const auto product = userPresetsFolder.getChildFile ("Gain");
    ASSERT_TRUE (writeFile (product.getChildFile ("Pack 10/A.fx")));
    ASSERT_TRUE (writeFile (product.getChildFile ("Pack 9/B.fx")));
    ASSERT_TRUE (writeFile (sharedPresetsFolder.getChildFile ("Gain/Pack 9/C.fx")));

    // Waits up to ten seconds for the pack folder and its product folder, since a preset changes
    // the first and a new pack the second.
    const auto settle = [&] (const juce::String& pack)
    {
        // Until both folders are old enough the listings are made afresh; then they are kept.
        return test::pumpUntil ([&]
        {
            return FolderStamps::isSettled (FolderStamps::stampOf (product.getChildFile (pack)), FolderStamps::now())
                   && FolderStamps::isSettled (FolderStamps::stampOf (product), FolderStamps::now());
        }, 10000);
    };
    // Numbers in names compare by value: plain text order would put "Pack 10" first, and it was
    // also created first.
    EXPECT_EQ (library.getPackNames ("Gain"), juce::StringArray ({ "Pack 9", "Pack 10" }));
    // B comes from the user's folder and C from the shared one; packs of the same name are listed
    // as one.
    EXPECT_EQ (library.getPresetNamesInPack ("Gain", "Pack 9"), juce::StringArray ({ "B", "C" }));

    ASSERT_TRUE (settle ("Pack 9"));
    EXPECT_EQ (library.getPresetNamesInPack ("Gain", "Pack 9"), juce::StringArray ({ "B", "C" }));
    // The folder has settled and the listing was just read, so a kept listing exists here. One
    // added and one deleted file must both show without any waiting.
    ASSERT_TRUE (writeFile (product.getChildFile ("Pack 9/A.fx")));
    ASSERT_TRUE (product.getChildFile ("Pack 9/B.fx").deleteFile());
    EXPECT_EQ (library.getPresetNamesInPack ("Gain", "Pack 9"), juce::StringArray ({ "A", "C" }));

    ASSERT_TRUE (settle ("Pack 9"));
    EXPECT_EQ (library.getPackNames ("Gain"), juce::StringArray ({ "Pack 9", "Pack 10" }));
    // The new pack is listed as "Drums": the name ends at the dot.
    ASSERT_TRUE (product.getChildFile ("Drums.Loops").createDirectory());
    EXPECT_EQ (library.getPackNames ("Gain"), juce::StringArray ({ "Drums", "Pack 9", "Pack 10" }));
}

} // namespace folder_stamps_test
