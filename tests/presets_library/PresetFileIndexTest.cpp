// The index of preset files by name: what a look-up finds after files come, go and change
// case, and that an unchanged tree is not walked again.

#include "presets_library/PresetFileIndex.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>

namespace preset_file_index_test
{

namespace
{
    bool writeFile (const juce::File& file, const juce::String& text = "<Preset name=\"x\"/>")
    {
        return file.getParentDirectory().createDirectory() && file.replaceWithText (text);
    }

    /** The files' paths below root, sorted, joined by "|". */
    juce::String pathsUnder (const juce::File& root, const juce::Array<juce::File>& files)
    {
        juce::StringArray paths;
        for (const auto& f : files)
            paths.add (f.getRelativePathFrom (root));
        paths.sort (false);
        return paths.joinIntoString ("|");
    }

    /** Looks up until a look-up no longer walks the tree (its folders are old enough to trust). */
    bool waitUntilSettled (PresetFileIndex& index, const juce::File& folder)
    {
        return test::pumpUntil ([&]
        {
            const int before = index.getNumWalks();
            index.filesNamed (folder, "x.fx");
            return index.getNumWalks() == before;
        }, 10000);
    }
}

class PresetFileIndexTest : public test::DataRootsTest
{
protected:
    juce::File product = roots.folder().getChildFile ("index/Product");
    PresetFileIndex index;
};

TEST_F (PresetFileIndexTest, findsEveryCopyIgnoringCaseAndFollowsChangesOfASettledTree)
{
    for (const auto* path : { "User/Bass.fx", "Pack A/bass.FX", "Pack A/Deep/Bass.fx", "Pack B/Lead.fx", "Bass.fx.damaged" })
        ASSERT_TRUE (writeFile (product.getChildFile (path)));
    EXPECT_EQ (pathsUnder (product, index.filesNamed (product, "BASS.fx")),
               "Pack A/Deep/Bass.fx|Pack A/bass.FX|User/Bass.fx");
    EXPECT_TRUE (index.filesNamed (product.getChildFile ("missing"), "Bass.fx").isEmpty());

    ASSERT_TRUE (waitUntilSettled (index, product));
    const int walks = index.getNumWalks();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (index.filesNamed (product, "Lead.fx").size(), 1);
    EXPECT_EQ (index.getNumWalks(), walks) << "an unchanged tree is not walked again";

    // Each change of a settled tree shows at the next look-up, at any depth.
    struct Step { std::function<void()> change; const char* name; const char* expected; };
    const Step steps[] = {
        { [&] { writeFile (product.getChildFile ("Pack B/Pad.fx")); }, "Pad.fx", "Pack B/Pad.fx" },
        { [&] { product.getChildFile ("Pack A/Deep/Bass.fx").deleteFile(); }, "Bass.fx", "Pack A/bass.FX|User/Bass.fx" },
        { [&] { product.getChildFile ("User/Bass.fx").moveFileTo (product.getChildFile ("User/Other.fx")); }, "bass.fx", "Pack A/bass.FX" },
        { [&] { writeFile (product.getChildFile ("Pack C/Sub/Lead.fx")); },
          "lead.fx", "Pack B/Lead.fx|Pack C/Sub/Lead.fx" },
        { [&] { product.getChildFile ("Pack B").deleteRecursively(); }, "Lead.fx", "Pack C/Sub/Lead.fx" },
    };
    for (const auto& step : steps)
    {
        ASSERT_TRUE (waitUntilSettled (index, product)) << step.name;
        step.change();
        EXPECT_EQ (pathsUnder (product, index.filesNamed (product, step.name)), juce::String (step.expected)) << step.name;
    }
}

TEST_F (PresetFileIndexTest, aFolderReachedTwiceThroughALinkIsWalkedOnce)
{
    ASSERT_TRUE (writeFile (product.getChildFile ("Pack/Bass.fx")));
    ASSERT_TRUE (product.getChildFile ("Pack").createSymbolicLink (product.getChildFile ("Pack/Loop"), true));
    const auto found = index.filesNamed (product, "Bass.fx");
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0], product.getChildFile ("Pack/Bass.fx"));
}

} // namespace preset_file_index_test
