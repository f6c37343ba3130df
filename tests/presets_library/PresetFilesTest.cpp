// Preset files: readable names, the ".fx" text, finding a preset's file, reading it into a
// processor's preset trees and merging descriptions, also from hostile names and links.

#include "presets_library/PresetFiles.h"
#include "PresetTestProcessor.h"
#include "support/TestEnvironment.h"
#include "core/Constants.h"
#include "core/FileUtils.h"
#include <gtest/gtest.h>
#include <unistd.h>

namespace preset_files_test
{

namespace
{
    using test::PresetProcessor;

    // Presets lie one folder per product below a root. The root is a parameter because the tests
    // place files under both userPresetsFolder and sharedPresetsFolder.
    juce::File productFolder (const juce::File& root) { return root.getChildFile ("PassThrough"); }

    juce::File writeText (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        // With a null line-end argument JUCE writes the text as it stands. The LF copy of a preset
        // and the comparisons of set-aside content depend on that.
        file.replaceWithText (text, false, false, nullptr);
        return file;
    }

    // Attributes and children go into the XML unescaped, so callers must pass well-formed text
    // with its own quotes.
    juce::File writePreset (const juce::File& file, const juce::String& attributes, const juce::String& children = {})
    {
        return writeText (file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset " + attributes + ">" + children + "</Preset>\n");
    }

    // Moves the modification time back from now, so a larger number means an older file: of two
    // copies aged 100 and 10, the second is the newer one.
    void setAge (const juce::File& file, int secondsAgo)
    {
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (secondsAgo));
    }

    // Lists files at any depth without following links, so a folder that links to its own parent
    // cannot make the listing endless. Directory order is not defined, hence the sort before lists
    // are compared.
    juce::StringArray relativeFiles (const juce::File& folder)
    {
        juce::StringArray names;
        for (auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            names.add (f.getRelativePathFrom (folder));
        names.sort (false);
        return names;
    }
}

TEST (PresetNames, readableFormOfNames)
{
    // The rows show the rules together: an underscore or white space ends a word, a run of them
    // becomes one space, and a capital after a small letter starts a new word, while "ABC" stays
    // whole. Leading and trailing runs differ: "_abc" keeps one space in front, "trailing_ _"
    // loses everything after the word.
    const struct { const char* name; const char* readable; } cases[] = {
        { "myPreset", "My Preset" },
        { "deep_night  pad", "Deep Night Pad" },
        { "ABC", "ABC" },
        { "a__b", "A B" },
        { "_abc", " Abc" },
        { "helloWorld_preset", "Hello World Preset" },
        { "", "" },
        { "trailing_ _", "Trailing" },
        { "tab\tand\nline", "Tab And Line" },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (makeReadableName (juce::String::fromUTF8 (c.name)), juce::String::fromUTF8 (c.readable)) << c.name;
        EXPECT_EQ (makeReadableName (c.readable), juce::String (c.readable)) << "the readable form is its own form: " << c.readable;
    }
}

// ---- the file's text ------------------------------------------------------------------

class PresetFileFormat : public test::DataRootsTest {};

TEST_F (PresetFileFormat, writtenBytesHoldTheDeclarationCrLfTreeOrderStateTextAndAnEmptyAsset)
{
    juce::ValueTree meta ("meta");
    // The tree mixes what must survive with what must not: "Owned" is spelled with a capital to
    // show that the filter ignores case, and the old "state" must give way to the bytes passed in
    // beside it.
    meta.setProperty ("name", "Warm Pad", nullptr)
        .setProperty ("Owned", true, nullptr)
        .setProperty ("pack", "User", nullptr)
        .setProperty ("comments", "a long comment that makes the attribute list wrap somewhere", nullptr)
        .setProperty ("state", "stale", nullptr);
    // The small first byte shows that a byte takes two lower-case digits: 0x0a and 0xff become "0a
    // ff", not "a ff".
    const juce::uint8 raw[] = { 0x0a, 0xff };
    auto tree = makePresetFileTree (meta, juce::MemoryBlock (raw, sizeof (raw)));

    const auto file = roots.folder().getChildFile ("Warm Pad.fx");
    ASSERT_TRUE (writePresetFile (file, tree));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line ends in CR LF";
    EXPECT_TRUE (text.contains ("state=\"0a ff\"")) << text;
    EXPECT_FALSE (text.containsIgnoreCase ("owned")) << text;
    EXPECT_FALSE (text.contains ("stale"));
    EXPECT_TRUE (text.contains ("<asset/>")) << text;
    // A wrapped attribute may follow a line break instead of a space. Flattening the breaks lets
    // one search with a leading space find it, and that space keeps " name=" from matching inside
    // "preset_name=".
    const auto flat = text.replace ("\r\n", " ");
    // preset_name and state are expected behind the copied properties, although meta held an old
    // state before either was added. An attribute missing after the first one gives -1 and fails
    // the comparison.
    const int positions[] = { flat.indexOf (" name="), flat.indexOf (" pack="), flat.indexOf (" comments="),
                              flat.indexOf (" preset_name=\"Warm Pad\""), flat.indexOf (" state=") };
    for (size_t i = 1; i < std::size (positions); ++i)
        EXPECT_LT (positions[i - 1], positions[i]) << "attribute " << i << " in tree order: " << text;
    const auto openingTag = text.fromFirstOccurrenceOf ("<Preset", false, false).upToFirstOccurrenceOf (">", false, false);
    EXPECT_TRUE (openingTag.contains ("\r\n")) << "a long attribute list wraps: " << text;

    // A file with LF line ends reads as the same tree.
    const auto lfFile = writeText (roots.folder().getChildFile ("lf.fx"), text.replace ("\r\n", "\n"));
    auto fromCrLf = readXmlTreeFile (file);
    auto fromLf = readXmlTreeFile (lfFile);
    ASSERT_TRUE (fromCrLf.isValid());
    EXPECT_TRUE (fromCrLf.isEquivalentTo (fromLf));
    EXPECT_EQ (fromLf.getProperty ("state").toString(), "0a ff");
}

TEST_F (PresetFileFormat, aSavedPresetHasItsProductVersionAssetAndNoOwnership)
{
    PresetProcessor p;
    p.getPresetMeta().setProperty ("name", "Mine", nullptr).setProperty ("owned", true, nullptr);
    p.savePreset();
    const auto file = productFolder (userPresetsFolder).getChildFile ("User").getChildFile ("Mine.fx");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("<asset/>")) << text;
    EXPECT_FALSE (text.containsIgnoreCase ("owned")) << text;
    auto tree = readXmlTreeFile (file);
    EXPECT_EQ (tree.getProperty ("product_name").toString(), "PassThrough");
    EXPECT_EQ (tree.getProperty ("product_version").toString(), "9.07");
    EXPECT_EQ (tree.getProperty ("preset_name").toString(), "Mine");
    juce::MemoryBlock state;
    p.getStateInformation (state);
    EXPECT_EQ (tree.getProperty ("state").toString(), toPresetStateText (state));
}

TEST_F (PresetFileFormat, unreadableFilesAreSetAsideNotDeleted)
{
    const struct { const char* content; bool setAside; } cases[] = {
        { "not xml at all", true },
        { "<Preset></Preset>", true },  // a root without attributes is not a preset
        { "", false },                  // zero bytes: nothing worth keeping
    };
    for (auto& c : cases)
    {
        const auto file = writeText (roots.folder().getChildFile ("Hand Made.fx"), c.content);
        juce::StringArray notices;
        EXPECT_FALSE (readXmlTreeFile (file, [&] (const juce::String& t) { notices.add (t); }).isValid());
        const auto damaged = file.getSiblingFile ("Hand Made.fx.damaged");
        EXPECT_FALSE (file.exists()) << c.content;
        EXPECT_EQ (damaged.existsAsFile(), c.setAside) << c.content;
        if (c.setAside)
        {
            EXPECT_EQ (damaged.loadFileAsString(), juce::String (c.content));
            ASSERT_EQ (notices.size(), 1);
            EXPECT_TRUE (notices[0].contains ("Hand Made.fx.damaged")) << notices[0];
        }
        // Cleared for the next row, which uses the same name. Left over from the second row, this
        // file would make the third one look set aside.
        damaged.deleteFile();
    }
}

// ---- finding a preset's file ------------------------------------------------------------

class LocatePresetFile : public test::DataRootsTest {};

// A lookup also tidies up: copies of the name within the user root are reduced to the newest, and
// the others are deleted. The shared root supplies the result when the user root has no match, and
// its files stay in these rows.
TEST_F (LocatePresetFile, newestOfOneRootIsKeptAndTheUserRootComesFirst)
{
    struct Placed { bool user; const char* path; int age; };
    const struct
    {
        const char* what;
        std::vector<Placed> files;
        const char* sought;
        const char* found;       // "user:..." / "shared:..." / "" for none
        std::vector<const char*> left;
    } cases[] = {
        { "older copy in another pack goes", { { true, "User/Lead.fx", 100 }, { true, "Core/Lead.fx", 10 } },
          "lead", "user:Core/Lead.fx", { "user:Core/Lead.fx" } },
        { "newer in the user pack", { { true, "User/Lead.fx", 10 }, { true, "Core/Lead.fx", 100 } },
          "Lead", "user:User/Lead.fx", { "user:User/Lead.fx" } },
        { "ties keep the first by path", { { true, "User/Lead.fx", 50 }, { true, "Core/Lead.fx", 50 } },
          "Lead", "user:Core/Lead.fx", { "user:Core/Lead.fx" } },
        { "shared only", { { false, "Core/Lead.fx", 10 } }, "Lead", "shared:Core/Lead.fx", { "shared:Core/Lead.fx" } },
        { "user beats a newer shared one", { { true, "User/Lead.fx", 100 }, { false, "Core/Lead.fx", 1 } },
          "Lead", "user:User/Lead.fx", { "shared:Core/Lead.fx", "user:User/Lead.fx" } },
        { "case of the file name is ignored", { { true, "User/MY LEAD.FX", 10 } }, "my_lead", "user:User/MY LEAD.FX",
          { "user:User/MY LEAD.FX" } },
        { "other names are not matched", { { true, "User/Lead 2.fx", 10 }, { true, "User/Lead.fx.damaged", 10 } },
          "Lead", "", { "user:User/Lead 2.fx", "user:User/Lead.fx.damaged" } },
    };

    for (auto& c : cases)
    {
        const auto user = productFolder (userPresetsFolder), shared = productFolder (sharedPresetsFolder);
        user.deleteRecursively();
        shared.deleteRecursively();
        // The files say name="x" whatever their path, so a match can come from the file name
        // alone.
        for (auto& f : c.files)
            setAge (writePreset ((f.user ? user : shared).getChildFile (f.path), "name=\"x\""), f.age);

        // In the first row "lead" matches both copies. Core/Lead.fx is 10 seconds old against 100
        // for User/Lead.fx, so it is returned and the other is deleted.
        const auto found = locatePresetFile ("PassThrough", c.sought);
        juce::String expected (c.found);
        if (expected.isEmpty())
            EXPECT_EQ (found, juce::File()) << c.what;
        else
            EXPECT_EQ (found, (expected.startsWith ("user:") ? user : shared).getChildFile (expected.fromFirstOccurrenceOf (":", false, false)))
                << c.what;

        juce::StringArray left;
        for (auto& name : relativeFiles (user))
            left.add ("user:" + name);
        for (auto& name : relativeFiles (shared))
            left.add ("shared:" + name);
        left.sort (false);
        juce::StringArray wanted;
        for (auto* name : c.left)
            wanted.add (name);
        wanted.sort (false);
        EXPECT_EQ (left, wanted) << c.what;
    }
}

// A lookup may delete older copies, so a name that matches too much costs files. Patterns, links
// that leave the root and links that form a cycle are ways in which one name could reach several
// paths.
TEST_F (LocatePresetFile, patternsLinksAndCyclesNeverCostAFile)
{
    const auto user = productFolder (userPresetsFolder);
    // Even numbers go to "User" and odd ones to "Core", so "Preset 4" and "Preset 3", used below,
    // lie in different packs.
    for (int i = 0; i < 20; ++i)
        writePreset (user.getChildFile (i % 2 == 0 ? "User" : "Core").getChildFile ("Preset " + juce::String (i) + ".fx"), "name=\"x\"");

    // Read as a wildcard, "Preset ?" would match the ten files 0 to 9, and nine of them would go
    // as older copies. The names must be compared as plain text, which finds nothing.
    for (auto* pattern : { "*", "?", "*.fx", "Preset *", "Preset ?" })
        EXPECT_EQ (locatePresetFile ("PassThrough", pattern), juce::File()) << pattern;
    EXPECT_EQ (relativeFiles (user).size(), 20);

    // An older same-named preset reached through a link that leaves the presets root.
    const auto outside = roots.folder().getChildFile ("outside");
    const auto outsideFile = writePreset (outside.getChildFile ("Preset 3.fx"), "name=\"x\"");
    setAge (outsideFile, 1000);
    ASSERT_TRUE (outside.createSymbolicLink (user.getChildFile ("Linked"), true));
    EXPECT_EQ (locatePresetFile ("PassThrough", "Preset 3"), user.getChildFile ("Core").getChildFile ("Preset 3.fx"));
    EXPECT_TRUE (outsideFile.existsAsFile());

    // A folder link back up the tree: the walk ends, and one file seen twice is one file.
    ASSERT_TRUE (user.createSymbolicLink (user.getChildFile ("User").getChildFile ("loop"), true));
    EXPECT_EQ (locatePresetFile ("PassThrough", "Nothing Here"), juce::File());
    // Preset 4.fx can be reached directly and again through "loop". Taken for two copies, one
    // would be removed, and that is the sole file. The test therefore accepts either path and then
    // checks the real one.
    const auto found = locatePresetFile ("PassThrough", "Preset 4");
    EXPECT_TRUE (found.existsAsFile());
    EXPECT_TRUE (user.getChildFile ("User").getChildFile ("Preset 4.fx").existsAsFile());
    EXPECT_TRUE (outsideFile.existsAsFile());
}

// ---- reading files into the preset trees ------------------------------------------------

class ReadPresetFile : public test::DataRootsTest {};

TEST_F (ReadPresetFile, aFileThatIsNotXmlIsSetAsideAndItsEntryForgotten)
{
    PresetProcessor p;
    // getPresetNode creates the entry when there is none, which gives the failed read something to
    // forget, in the tree here and in the name list below.
    p.getPresetNode ("Broken");
    p.setPresetNames ({ "Broken" });
    const auto file = writeText (productFolder (userPresetsFolder).getChildFile ("User").getChildFile ("Broken.fx"), "garbage");

    // The content yields no name, so the entry to drop can be found from the file name alone.
    p.readPresetFile (file);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (file.getSiblingFile ("Broken.fx.damaged").loadFileAsString(), "garbage");
    EXPECT_EQ (p.getPresetsTree().getNumChildren(), 0);
    EXPECT_FALSE (p.getPresetNames().contains ("Broken"));
    ASSERT_EQ (p.notices.size(), 1);
    EXPECT_TRUE (p.notices[0].contains ("Broken.fx.damaged"));
}

TEST_F (ReadPresetFile, aLooseFileMovesIntoItsPackAndNamesSortNaturally)
{
    PresetProcessor p;
    const auto folder = productFolder (userPresetsFolder);
    // Take 10 is read first, so the expected order cannot come from the order of reading. The
    // second row has no pack and falls back to "User".
    const struct { const char* file; const char* attributes; const char* pack; } cases[] = {
        { "Take 10.fx", "name=\"Take 10\" pack=\"Drums\"", "Drums" },
        { "Take 9.fx", "name=\"Take 9\"", "User" },
    };
    for (auto& c : cases)
    {
        const auto loose = writePreset (folder.getChildFile (c.file), c.attributes);
        p.readPresetFile (loose);
        EXPECT_FALSE (loose.exists()) << c.file;
        EXPECT_TRUE (folder.getChildFile (c.pack).getChildFile (c.file).existsAsFile()) << c.file;
    }
    // Natural order compares the numbers, 9 before 10; plain text order would put "Take 10" first,
    // as '1' sorts before '9'.
    EXPECT_EQ (p.getPresetNames(), juce::StringArray ({ "Take 9", "Take 10" }));
    EXPECT_EQ (p.getPresetsTree().getNumChildren(), 2);
    EXPECT_TRUE (p.notices.isEmpty());
}

TEST_F (ReadPresetFile, ownershipIsNeverTakenFromAFile)
{
    PresetProcessor p;
    // "owned" sits on the root, on the child and on the grandchild, so stripping the top level
    // alone would not pass.
    const auto file = writePreset (productFolder (sharedPresetsFolder).getChildFile ("Core").getChildFile ("Shared.fx"),
                                   "name=\"Shared\" owned=\"1\" title=\"T\"", "<asset id=\"4\" owned=\"1\"><inner owned=\"1\"/></asset>");
    p.readPresetFile (file);
    auto entry = p.getPresetNode ("Shared");
    EXPECT_EQ (entry.getProperty ("title").toString(), "T");
    EXPECT_FALSE (entry.hasProperty ("owned"));
    auto asset = entry.getChildWithName ("asset");
    EXPECT_EQ ((int) asset.getProperty ("id"), 4);
    EXPECT_FALSE (asset.hasProperty ("owned"));
    EXPECT_FALSE (asset.getChild (0).hasProperty ("owned"));
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (ReadPresetFile, aHostileNameOrPackIsRefusedAndNothingMoves)
{
    const auto userFile = MySharedData::getUserDataFile();
    writeText (userFile, "user data");
    PresetProcessor p;
    const auto folder = productFolder (userPresetsFolder);
    const auto loose = writePreset (folder.getChildFile ("Loose.fx"), "name=\"Loose\" pack=\"../../Settings/user\"");
    // The name "Loose" is fine; the pack is what fails. It would become a folder name, and its
    // ".." steps lead out of the presets folder, so the file stays where it is and the notice
    // names the pack.
    p.readPresetFile (loose);
    EXPECT_TRUE (loose.existsAsFile());
    EXPECT_EQ (userFile.loadFileAsString(), "user data");
    EXPECT_TRUE (p.notices.contains ("Preset name not usable: ../../Settings/user")) << p.notices.joinIntoString ("|");

    p.notices.clear();
    p.downloadPresetFile ("../../Settings/user");
    EXPECT_TRUE (p.notices.contains ("Preset name not usable: ../../Settings/user")) << p.notices.joinIntoString ("|");
    EXPECT_EQ (p.getWebClient().getNumQueued(), 0);
    EXPECT_FALSE (p.getWebClient().isDownloading ({}));
    EXPECT_EQ (userFile.loadFileAsString(), "user data");
}

// ---- merging descriptions -----------------------------------------------------------------

class PresetMerge : public test::DataRootsTest
{
protected:
    // A "preset" tree with a name and the product of the test processor, since a description of
    // another product is ignored. The tests add the properties they are about.
    static juce::ValueTree info (const juce::String& name)
    {
        return juce::ValueTree ("preset").setProperty ("name", name, nullptr).setProperty ("product_name", "PassThrough", nullptr);
    }
};

TEST_F (PresetMerge, descriptionsMergeByTheirRules)
{
    PresetProcessor p;

    // Another processor's preset changes nothing.
    p.setPresetMeta (info ("Other").setProperty ("product_name", "Someone Else", nullptr));
    EXPECT_EQ (p.getPresetsTree().getNumChildren(), 0);

    // A ValueTree is a handle on shared data, so entry shows what setPresetMeta later does to the
    // processor's own tree.
    auto entry = p.getPresetNode ("Kept");
    entry.setProperty ("owned", true, nullptr).setProperty ("download_link", "https://x/audio.wav", nullptr)
         .setProperty ("group", "g", nullptr).setProperty ("title", "Old", nullptr);

    // Traced by property: title is replaced and id is added, owned keeps its true, and the link
    // ending in ".fx" does not displace the audio link. state, dirty and the empty preset_name are
    // not taken over, and the entry's group, which the description lacks, goes.
    p.setPresetMeta (info ("Kept").setProperty ("owned", false, nullptr).setProperty ("download_link", "https://x/Kept.fx", nullptr)
                                  .setProperty ("title", "New", nullptr).setProperty ("id", 12, nullptr)
                                  .setProperty ("state", "00", nullptr).setProperty ("dirty", true, nullptr)
                                  .setProperty ("preset_name", "", nullptr));
    EXPECT_TRUE ((bool) entry.getProperty ("owned")) << "never lowered";
    EXPECT_EQ (entry.getProperty ("download_link").toString(), "https://x/audio.wav") << "a preset file is no asset link";
    EXPECT_EQ (entry.getProperty ("title").toString(), "New");
    EXPECT_EQ ((int) entry.getProperty ("id"), 12);
    for (auto* gone : { "state", "dirty", "preset_name", "group" })
        EXPECT_FALSE (entry.hasProperty (gone)) << gone;

    // Raised from false; an "id" already there stays.
    auto second = p.getPresetNode ("Raised");
    // The same id on both sides makes this a merge; a different id would replace the entry.
    second.setProperty ("id", 5, nullptr).setProperty ("owned", false, nullptr);
    p.setPresetMeta (info ("Raised").setProperty ("owned", true, nullptr).setProperty ("id", 5, nullptr));
    EXPECT_TRUE ((bool) second.getProperty ("owned"));

    // The local version is newer: nothing is merged.
    auto newer = p.getPresetNode ("Newer");
    // 9.5 ranks above 9.07 here, so the versions are not compared part by part, where 7 would beat
    // 5.
    newer.setProperty ("product_version", "9.5", nullptr).setProperty ("title", "Mine", nullptr);
    p.setPresetMeta (info ("Newer").setProperty ("product_version", "9.07", nullptr).setProperty ("title", "Theirs", nullptr));
    EXPECT_EQ (newer.getProperty ("title").toString(), "Mine");
    EXPECT_EQ (p.getWebClient().getNumQueued(), 0);

    // An asset record is not a preset description.
    auto plain = p.getPresetNode ("Plain");
    p.setPresetMeta (juce::ValueTree ("Asset").setProperty ("name", "Plain", nullptr).setProperty ("product_name", "PassThrough", nullptr)
                                              .setProperty ("title", "X", nullptr));
    EXPECT_FALSE (plain.hasProperty ("title"));
}

TEST_F (PresetMerge, anotherStoreIdUnderTheSameNameReplacesTheEntryWithoutAMessage)
{
    PresetProcessor p;
    auto entry = p.getPresetNode ("Same");
    entry.setProperty ("id", 3, nullptr).setProperty ("title", "Old", nullptr).appendChild (juce::ValueTree ("asset"), nullptr);
    // Setting up the entry may leave change messages pending. They are delivered before the
    // counter is attached, so they are not counted.
    ASSERT_TRUE (test::deliverPending());

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    p.addChangeListener (&counter);
    auto replacement = info ("same").setProperty ("id", 4, nullptr).setProperty ("price", 2, nullptr);
    replacement.setProperty ("name", "Same", nullptr);
    p.setPresetMeta (replacement);
    ASSERT_TRUE (test::deliverPending());
    // counter is destroyed before p, which must not keep a pointer to it.
    p.removeChangeListener (&counter);

    EXPECT_EQ (entry.getNumProperties(), replacement.getNumProperties()) << entry.toXmlString();
    for (int i = 0; i < replacement.getNumProperties(); ++i)
        EXPECT_EQ (entry.getProperty (replacement.getPropertyName (i)), replacement.getProperty (replacement.getPropertyName (i)));
    EXPECT_EQ (entry.getNumChildren(), 0);
    EXPECT_EQ (counter.count, 0);
}

TEST_F (PresetMerge, aSessionRestoredWhileTheLockIsHeldKeepsItsNameAndOneAsset)
{
    PresetProcessor p;
    p.getAssetNode().setProperty ("id", 1, nullptr);
    juce::ValueTree source ("Preset");
    source.setProperty ("name", "Restored", nullptr).setProperty ("product_name", "PassThrough", nullptr)
          .appendChild (juce::ValueTree ("asset").setProperty ("id", 2, nullptr), nullptr);

    // A scan holds the preset lock for a moment; the restore waits for it instead of dropping.
    juce::WaitableEvent locked, release;
    std::thread scan ([&] {
        const juce::ScopedLock sl (p.getPresetLock());
        locked.signal();
        // The limit prevents a deadlock: release is signalled only after loadFromTree returns, and
        // loadFromTree waits for the lock held here. The scan gives up after 300 ms, which frees
        // the lock.
        release.wait (300);
    });
    // Without this wait the restore could run before the scan has the lock, and the test would
    // check nothing.
    ASSERT_TRUE (locked.wait (5000));
    p.loadFromTree (source);
    release.signal();
    scan.join();

    EXPECT_EQ (p.getCurrentPresetName(), "Restored");
    // The asset with id 1 was there before the restore. It must be replaced, not joined by the one
    // with id 2.
    int assets = 0;
    for (auto child : p.getPresetMeta())
        assets += child.hasType ("asset") ? 1 : 0;
    EXPECT_EQ (assets, 1);
    EXPECT_EQ ((int) p.getPresetMeta().getChildWithName ("asset").getProperty ("id"), 2);
    EXPECT_TRUE (p.getPresetNode ("Restored").isValid());
}

} // namespace preset_files_test
