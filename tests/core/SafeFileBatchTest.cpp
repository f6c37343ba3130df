/*
 * Writes groups of small files into real folders below the test's own root and compares contents
 * and folder listings before and after the commit. Writes are held back until commit puts them in
 * place in the order they were made, and a batch destroyed without a commit takes its data with
 * it. A folder that does not exist yet can be staged before its files are written, so that it
 * appears in one move. Listings count as much as contents here, because a forgotten temporary file
 * shows up in them.
 */
#include "core/SafeFileBatch.h"
#include "core/FileUtils.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>

namespace safe_file_batch_test
{

namespace
{
    std::function<bool (juce::OutputStream&)> textWriter (const juce::String& text)
    {
        // The text is captured by value, so the writer may outlive the call. No byte order mark or
        // line-ending conversion is added, so the file reads back as exactly this text.
        return [text] (juce::OutputStream& out) { return out.writeText (text, false, false, nullptr); };
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        // Looks one level deep and includes folders and hidden files, so that temporary files of
        // any kind are seen. The search order depends on the file system, hence the sort.
        for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
}

class SafeFileBatchTest : public test::DataRootsTest
{
protected:
    juce::File folder = roots.folder().getChildFile ("batch");
};

TEST_F (SafeFileBatchTest, targetsChangeOnlyAtCommitAndADroppedBatchLeavesThemAsTheyWere)
{
    const auto a = folder.getChildFile ("a.fx");
    ASSERT_TRUE (folder.createDirectory());
    // Longer than its replacements, so that overwriting without truncating would leave a visible
    // tail.
    ASSERT_TRUE (a.replaceWithText ("old a, longer than the new one"));

    {
        SafeFileBatch dropped;
        ASSERT_TRUE (dropped.write (a, textWriter ("dropped")));
        ASSERT_TRUE (dropped.write (folder.getChildFile ("b.fx"), textWriter ("dropped b")));
        EXPECT_EQ (a.loadFileAsString(), "old a, longer than the new one");
    }
    EXPECT_EQ (namesIn (folder), juce::StringArray ("a.fx")) << "a dropped batch leaves no temporary file";

    SafeFileBatch batch;
    ASSERT_TRUE (batch.write (a, textWriter ("new a")));
    ASSERT_TRUE (batch.write (folder.getChildFile ("sub/b.fx"), textWriter ("b")));
    ASSERT_TRUE (batch.write (a, textWriter ("newer a"))) << "the same target twice: the later write wins";
    EXPECT_EQ (a.loadFileAsString(), "old a, longer than the new one");
    // Counts writes, not targets: a.fx twice and sub/b.fx once make 3, though two files result.
    EXPECT_EQ (batch.commit(), 3);
    EXPECT_EQ (batch.pending(), 0);
    EXPECT_EQ (a.loadFileAsString(), "newer a");
    EXPECT_EQ (folder.getChildFile ("sub/b.fx").loadFileAsString(), "b");
    EXPECT_EQ (namesIn (folder), juce::StringArray ("a.fx", "sub"));
}

TEST_F (SafeFileBatchTest, failedWritesLeaveNothingAndARenameThatFailsStopsTheCommit)
{
    // The inner folder keeps dir.fx from being empty, so it cannot simply be removed to make room
    // for a file.
    ASSERT_TRUE (folder.getChildFile ("dir.fx/inner").createDirectory());
    SafeFileBatch batch;
    EXPECT_FALSE (batch.write (folder.getChildFile ("dir.fx"), textWriter ("x"))) << "a folder holds the place";
    EXPECT_FALSE (batch.write (folder.getChildFile ("refused.fx"), [] (juce::OutputStream&) { return false; }));
    // A global switch that would also fail later writes. The check before its reset is an EXPECT,
    // since a failing ASSERT would leave the test with the switch still on.
    failFileWritesForTests = true;
    EXPECT_FALSE (batch.write (folder.getChildFile ("full.fx"), textWriter ("x")));
    failFileWritesForTests = false;
    EXPECT_EQ (batch.pending(), 0);
    EXPECT_EQ (namesIn (folder), juce::StringArray ("dir.fx"));

    // A folder that appears after the write blocks the rename: the files after it are dropped.
    ASSERT_TRUE (batch.write (folder.getChildFile ("first.fx"), textWriter ("1")));
    ASSERT_TRUE (batch.write (folder.getChildFile ("late.fx"), textWriter ("2")));
    ASSERT_TRUE (batch.write (folder.getChildFile ("third.fx"), textWriter ("3")));
    ASSERT_TRUE (folder.getChildFile ("late.fx/inner").createDirectory());
    // first.fx is in place before late.fx fails and is not rolled back. third.fx is given up
    // although nothing blocks its own target.
    EXPECT_EQ (batch.commit(), 1);
    EXPECT_EQ (folder.getChildFile ("first.fx").loadFileAsString(), "1");
    EXPECT_EQ (namesIn (folder), juce::StringArray ("dir.fx", "first.fx", "late.fx"));
}

TEST_F (SafeFileBatchTest, aStagedNewFolderAppearsWholeAtCommitAndFallsBackToEachFileWhenItAppearedMeanwhile)
{
    const auto staging = roots.folder().getChildFile ("staging");
    struct Case
    {
        const char* what;
        bool folderAppearsBeforeCommit;
    };
    for (const auto& c : { Case { "moved whole", false }, Case { "appeared meanwhile", true } })
    {
        SCOPED_TRACE (c.what);
        // The two cases use different names, because the folder made by the first would make
        // stageNewFolder refuse the second.
        const auto pack = folder.getChildFile (c.folderAppearsBeforeCommit ? "late" : "new");
        SafeFileBatch batch;
        ASSERT_TRUE (batch.stageNewFolder (pack, staging));
        EXPECT_FALSE (batch.stageNewFolder (pack, staging)) << "already staged";
        ASSERT_TRUE (batch.write (pack.getChildFile ("a.fx"), textWriter ("first a")));
        ASSERT_TRUE (batch.write (pack.getChildFile ("sub/b.fx"), textWriter ("b")));
        ASSERT_TRUE (batch.write (pack.getChildFile ("a.fx"), textWriter ("a"))) << "the later write of a target wins";
        EXPECT_FALSE (batch.write (pack.getChildFile ("c.fx"), [] (juce::OutputStream&) { return false; }));
        EXPECT_FALSE (pack.exists()) << "nothing shows before the commit";
        if (c.folderAppearsBeforeCommit)
            ASSERT_TRUE (pack.createDirectory() && pack.getChildFile ("other.fx").replaceWithText ("kept"));

        // The count is the same on both paths: two writes of a.fx and one of sub/b.fx. The refused
        // c.fx neither counts nor holds up the rest.
        EXPECT_EQ (batch.commit(), 3);
        EXPECT_EQ (pack.getChildFile ("a.fx").loadFileAsString(), "a");
        EXPECT_EQ (pack.getChildFile ("sub/b.fx").loadFileAsString(), "b");
        EXPECT_EQ (namesIn (pack), c.folderAppearsBeforeCommit ? juce::StringArray ("a.fx", "other.fx", "sub")
                                                               : juce::StringArray ("a.fx", "sub"));
        // The batch is still alive here, so it is the commit that clears the staging folder, not
        // the destructor.
        EXPECT_FALSE (staging.exists()) << "the staging folder goes with the batch";
    }

    // An existing folder is not staged; a dropped staged batch leaves nothing.
    EXPECT_FALSE (SafeFileBatch().stageNewFolder (folder.getChildFile ("new"), staging));
    {
        SafeFileBatch dropped;
        ASSERT_TRUE (dropped.stageNewFolder (folder.getChildFile ("dropped"), staging));
        ASSERT_TRUE (dropped.write (folder.getChildFile ("dropped/x.fx"), textWriter ("x")));
    }
    EXPECT_FALSE (folder.getChildFile ("dropped").exists());
    EXPECT_FALSE (staging.exists());
}

TEST_F (SafeFileBatchTest, moreFilesThanMayStayOpenArriveWholeAndADroppedBatchOfThemLeavesNothing)
{
    // Past the number of files kept open for their sync, the rest are opened again for it.
    constexpr int n = 600;
    const auto staging = roots.folder().getChildFile ("staging");
    const auto pack = folder.getChildFile ("pack");
    ASSERT_TRUE (folder.createDirectory());
    {
        SafeFileBatch dropped;
        ASSERT_TRUE (dropped.stageNewFolder (pack, staging));
        // Even numbers go into the staged folder and odd ones straight beside it, so 300 files
        // take each route and the clean-up has to cover both.
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (dropped.write ((i % 2 == 0 ? pack : folder).getChildFile ("d" + juce::String (i) + ".fx"), textWriter ("d")));
    }
    EXPECT_TRUE (namesIn (folder).isEmpty());
    EXPECT_FALSE (staging.exists());

    SafeFileBatch batch;
    ASSERT_TRUE (batch.stageNewFolder (pack, staging));
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE (batch.write ((i % 2 == 0 ? pack : folder).getChildFile ("f" + juce::String (i) + ".fx"),
                                  textWriter ("file " + juce::String (i))));
    EXPECT_EQ (batch.commit(), n);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ ((i % 2 == 0 ? pack : folder).getChildFile ("f" + juce::String (i) + ".fx").loadFileAsString(), "file " + juce::String (i)) << i;
    EXPECT_EQ (namesIn (pack).size(), n / 2) << "no temporary file is left";
    // The 300 odd-numbered files plus the pack folder itself, 301 entries.
    EXPECT_EQ (namesIn (folder).size(), n / 2 + 1);
}

TEST_F (SafeFileBatchTest, onlyStagingFoldersLeftLongAgoAreRemoved)
{
    const auto staging = roots.folder().getChildFile ("staging");
    const auto old = staging.getChildFile ("old_1"), recent = staging.getChildFile ("recent_2");
    ASSERT_TRUE (old.getChildFile ("a.fx").create().wasOk());
    ASSERT_TRUE (recent.getChildFile ("b.fx").create().wasOk());
    // Set after a.fx is created, because adding a file renews the folder's own time. The file
    // inside stays new, so the two hours count for the folder alone.
    ASSERT_TRUE (old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2.0)));

    SafeFileBatch::removeAbandonedStaging (staging, juce::RelativeTime::hours (1.0));
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (recent.getChildFile ("b.fx").existsAsFile()) << "another install may still be writing there";

    ASSERT_TRUE (recent.deleteRecursively());
    // Deleting the recent folder has just renewed the time of the staging root, yet it goes: the
    // one-hour limit does not protect a root that is empty.
    SafeFileBatch::removeAbandonedStaging (staging, juce::RelativeTime::hours (1.0));
    EXPECT_FALSE (staging.exists()) << "an empty staging root goes";
}

} // namespace safe_file_batch_test
