// The administrator's content tool: refreshing presets from the service, exporting packs as
// folders and archives on a temporary desktop.

#include "presets_library/PresetFiles.h"
#include "PresetTestProcessor.h"
#include "web/WebServiceFixture.h"
#include "web/WebCache.h"
#include "core/Constants.h"
#include "core/FileUtils.h"
#include "core/TavrinProcessor.h"
#include <gtest/gtest.h>

namespace content_tool_test
{

using namespace juce;
using Answer = TestWebService::Answer;

namespace
{
    /** A top processor of any name whose notices are kept. */
    struct ToolProcessor : test::PresetProcessor
    {
        // The name is also the folder of the processor's presets and the base of its export
        // folder, so cases choose it to test paths.
        explicit ToolProcessor (const String& n = "PassThrough") : name (n) { makeTopLevel(); autoLoadDefault = false; }
        const String getName() const override { return name; }
        const String name;
    };

    /** Notes any change of a tree made off the message thread. */
    struct ThreadWatch : ValueTree::Listener
    {
        // JUCE registers listeners with the ValueTree object and not with the data it refers to,
        // so the watched handles are kept as members for as long as they listen.
        explicit ThreadWatch (std::initializer_list<ValueTree> watched) : trees (watched)
        {
            for (auto& t : trees)
                t.addListener (this);
        }
        ~ThreadWatch() override
        {
            for (auto& t : trees)
                t.removeListener (this);
        }
        // Tree callbacks run on the thread that made the change, so checking the current thread
        // here tells where the change was made. The counter is atomic because of that.
        void note() { if (! MessageManager::existsAndIsCurrentThread()) ++offThread; }
        void valueTreePropertyChanged (ValueTree&, const Identifier&) override { note(); }
        void valueTreeChildAdded (ValueTree&, ValueTree&) override { note(); }
        void valueTreeChildRemoved (ValueTree&, ValueTree&, int) override { note(); }
        void valueTreeChildOrderChanged (ValueTree&, int, int) override { note(); }
        std::vector<ValueTree> trees;
        std::atomic<int> offThread { 0 };
    };

    class ContentTool : public WebServiceTest
    {
    protected:
        void SetUp() override
        {
            WebServiceTest::SetUp();
            desktop = roots.folder().getChildFile ("desktop");
            desktop.createDirectory();
            previousDesktop = InternalPlugin::Preset_Scanner::getDesktop();
            // Redirected before a case builds its processor, because the tool puts its report and
            // export folder on this desktop.
            InternalPlugin::Preset_Scanner::redirectDesktop (desktop);
            // Both copies of the user data get the address; each loop variable is a handle, so the
            // property reaches the original tree.
            for (auto data : { processUserData(), shared->userData })
                data.setProperty ("email", "boss@tavrin.test", nullptr);
            // Lists the same address as the email set above, which makes this user an
            // administrator.
            shared->getSettingsTree ("Tavrin").setProperty ("adminIdentities", "boss@tavrin.test", nullptr);
        }

        void TearDown() override
        {
            // The settings and user data are shared state, so the administrator's marks are taken
            // back before the next case.
            shared->getSettingsTree ("Tavrin").removeProperty ("adminIdentities", nullptr);
            shared->userData.removeProperty ("email", nullptr);
            InternalPlugin::Preset_Scanner::redirectDesktop (previousDesktop);
            WebServiceTest::TearDown();
        }

        /** Runs one job and waits for its thread to end. */
        static bool runJob (InternalPlugin& p, int mode, int timeoutMs = 60000)
        {
            auto& tool = p.getContentScanner();
            // The number of started jobs is noted before the request. Without it, a thread that
            // has not started yet would look like one that has finished.
            const auto before = tool.startedModes.size();
            tool.requestRun (mode);
            // Messages are pumped while waiting, as a job changes the processor's trees on the
            // message thread and would otherwise wait for it in vain. A pending restart counts as
            // unfinished, although no thread may be running at that moment.
            return test::pumpUntil ([&] { return tool.startedModes.size() > before && ! tool.isThreadRunning() && ! tool.isRestartPending(); },
                                    timeoutMs);
        }

        /** A preset file of the processor in a pack folder of a root, listed in its presets tree. */
        static File addPreset (InternalPlugin& p, const File& presetsRoot, const String& pack, const String& name, bool listed = true)
        {
            ValueTree meta ("meta");
            meta.setProperty ("name", name, nullptr).setProperty ("pack", pack, nullptr);
            // The layout is root, processor name, pack, then the preset's name with ".fx".
            const auto file = presetsRoot.getChildFile (p.getName()).getChildFile (pack).getChildFile (name + ".fx");
            file.getParentDirectory().createDirectory();
            // EXPECT and not ASSERT, since GoogleTest's fatal checks can be used only in functions
            // that return nothing.
            EXPECT_TRUE (writePresetFile (file, makePresetFileTree (meta, MemoryBlock ("s", 1))));
            // With listed set to false the file exists on disk but the processor's tree has no
            // entry for it.
            if (listed)
                p.getPresetsTree().appendChild (ValueTree ("Preset").setProperty ("name", name, nullptr).setProperty ("pack", pack, nullptr), nullptr);
            return file;
        }

        static StringArray relativeFiles (const File& folder)
        {
            StringArray names;
            // Paths are relative, with forward slashes and sorted, so that the result can be
            // compared directly with the entries of an archive.
            for (auto& f : folder.findChildFiles (File::findFiles, true, "*", File::FollowSymlinks::no))
                names.add (f.getRelativePathFrom (folder).replaceCharacter ('\\', '/'));
            names.sort (false);
            return names;
        }

        static StringArray zipEntries (const File& zip)
        {
            ZipFile archive (zip);
            StringArray names;
            for (int i = 0; i < archive.getNumEntries(); ++i)
                names.add (archive.getEntry (i)->filename);
            names.sort (false);
            return names;
        }

        File exportRoot (InternalPlugin& p) { return p.getContentScanner().getExportRoot(); }

        SharedResourcePointer<MySharedData> shared;
        File desktop, previousDesktop;
    };
}

TEST_F (ContentTool, theToolMakesAnEmptyReportAndExportsIntoAnInvisiblyMarkedFolderOnTheDesktop)
{
    desktop.getChildFile ("broken clip list.txt").replaceWithText ("old report");
    ToolProcessor p;
    auto& tool = p.getContentScanner();
    EXPECT_EQ (tool.getThreadName(), "OB Content RESCANNER");
    EXPECT_EQ (tool.getReportFile(), desktop.getChildFile ("broken clip list.txt"));
    EXPECT_TRUE (tool.getReportFile().existsAsFile());
    EXPECT_EQ (tool.getReportFile().getSize(), 0);
    EXPECT_EQ (tool.getExportRoot().getParentDirectory(), desktop);
    // U+2069 has no visible shape, so the folder looks like "pack_installers" but is not the same
    // as one with that plain name.
    EXPECT_EQ (tool.getExportRoot().getFileName(), String ("pack_installers") + String::charToString ((juce_wchar) 0x2069));
}

TEST_F (ContentTool, aListOnTheDesktopRefreshesSavesAndUploadsExactlyItsPresetsInOrder)
{
    ToolProcessor p;
    for (auto name : { "Deep Bass", "Lead One", "Pad", "Other" })
        addPreset (p, userPresetsFolder, "Core", name);
    // One name is quoted, one has blanks around it and the last ends with a line break; all three
    // must be read as bare names. "Other" is a preset too, but is not listed and must not be asked
    // for.
    desktop.getChildFile ("broken_to_scan.txt").replaceWithText ("\"Deep Bass\", Lead One ,Pad\n");
    Array<Answer> records;
    // One record for each listed preset, in the order in which they should be asked for.
    for (auto name : { "Deep Bass", "Lead One", "Pad" })
        records.add (Answer::json (String (R"({"preset": {"name": ")") + name + "\"}}"));
    ASSERT_TRUE (service.script ("presets/get_preset/", records));
    ASSERT_TRUE (service.script ("presets/upload_preset/", Answer::json (R"({"ok": 1})")));

    ThreadWatch watch { p.getPresetsTree(), p.getPresetMeta() };
    ASSERT_TRUE (runJob (p, 1));

    StringArray asked, uploaded;
    // A load may ask for its preset's record too: each preset counts once.
    for (auto& r : service.getRequests ("presets/get_preset/"))
        if (asked.isEmpty() || asked[asked.size() - 1] != r.field ("preset_name"))
            asked.add (r.field ("preset_name"));
    for (auto& r : service.getRequests ("presets/upload_preset/"))
    {
        uploaded.add (r.field ("name"));
        // The last part of the upload has to be the preset file itself; a request without parts
        // gives an empty name and fails.
        EXPECT_EQ (r.parts.size() > 0 ? r.parts.getLast().name : String(), "preset_file");
    }
    const StringArray expected { "Deep Bass", "Lead One", "Pad" };
    EXPECT_EQ (asked, expected) << asked.joinIntoString ("|");
    EXPECT_EQ (uploaded, expected);
    EXPECT_EQ (watch.offThread.load(), 0) << "the processor's trees change on the message thread only";
}

TEST_F (ContentTool, refreshingEveryPresetShowsItsProgressInEighths)
{
    ToolProcessor p;
    // Versions are added from 8 down to 1, so sorting them has to turn the list round.
    for (int i = 0; i < 8; ++i)
        p.getPresetsTree().appendChild (ValueTree ("Preset").setProperty ("product_version", String (8 - i), nullptr), nullptr);

    // The same mode as in the case before, but with no broken_to_scan.txt on the desktop it goes
    // through every preset.
    ASSERT_TRUE (runJob (p, 1));

    StringArray progress;
    for (auto& n : p.notices)
        if (n.startsWith ("REFRESH - "))
            progress.add (n.fromLastOccurrenceOf (" ", false, false));
    // Eight presets make steps of 100 / 8 = 12.5, so the third one reports 37.5.
    EXPECT_EQ (progress, StringArray ({ "12.5", "25.0", "37.5", "50.0", "62.5", "75.0", "87.5", "100.0" }));
    EXPECT_EQ (p.getPresetsTree().getChild (0)["product_version"].toString(), "1") << "sorted by version first";
    for (auto entry : p.getPresetsTree())
        EXPECT_TRUE (entry.getChildWithName ("asset").isValid());
}

TEST_F (ContentTool, exportingAllPacksCopiesEachPackOnceIntoItsFolderAndZipsEveryFolderAgain)
{
    ToolProcessor p;
    addPreset (p, userPresetsFolder, "Core", "Alpha");
    addPreset (p, sharedPresetsFolder, "Core", "Shared One");
    addPreset (p, userPresetsFolder, "User", "Mine");
    // Listed in Core's shared folder, but the user's own copy in "User" is the one found.
    addPreset (p, sharedPresetsFolder, "Core", "Taken");
    addPreset (p, userPresetsFolder, "User", "Taken", false);
    // Its clip is in the download cache already.
    const URL clip (service.getBaseAddress() + "clips/alpha_sample.flac");
    // Writing a file to the place where the cache keeps this address makes the clip count as
    // downloaded.
    const auto cached = getLocalFileForURL (clip);
    cached.getParentDirectory().createDirectory();
    ASSERT_TRUE (cached.replaceWithText ("flac"));
    p.getPresetsTree().getChildWithProperty ("name", "Alpha").getOrCreateChildWithName ("asset", nullptr)
        .setProperty ("id", 7, nullptr).setProperty ("download_link", clip.toString (false), nullptr);
    for (auto pack : { "Core", "User" })
        p.getPacksTree().appendChild (ValueTree (pack).setProperty ("name", pack, nullptr), nullptr);

    ThreadWatch watch { p.getPresetsTree(), p.getPresetMeta() };
    ASSERT_TRUE (runJob (p, 4));

    const auto product = exportRoot (p).getChildFile ("PassThrough");
    const auto core = product.getChildFile ("Core");
    // The files keep their paths inside the pack folder, so its content mirrors the layout of the
    // data root.
    const auto coreFiles = relativeFiles (core);
    EXPECT_TRUE (coreFiles.contains (cached.getRelativePathFrom (userDataRoot).replaceCharacter ('\\', '/'))) << "the clip, below its own root";
    EXPECT_TRUE (coreFiles.contains ("Presets/PassThrough/Core/Alpha.fx")) << coreFiles.joinIntoString (", ");
    EXPECT_TRUE (coreFiles.contains ("Presets/PassThrough/Core/Shared One.fx")) << "a shared preset stays inside the export folder";
    // The clip, "Alpha" and "Shared One". "Taken" is listed in "Core" too, but the copy found for
    // it lies in "User" and is left out.
    EXPECT_EQ (coreFiles.size(), 3) << coreFiles.joinIntoString (", ");
    for (auto& f : exportRoot (p).findChildFiles (File::findFiles, true))
        EXPECT_TRUE (f.isAChildOf (exportRoot (p))) << f.getFullPathName();
    EXPECT_FALSE (product.getChildFile ("User").exists()) << "the user's own presets are not exported";
    // The archive stands beside the folder it was made from and has to hold the same files under
    // the same relative paths.
    EXPECT_EQ (zipEntries (product.getChildFile ("Core.zip")), coreFiles);
    EXPECT_EQ (p.notices.size(), 3) << p.notices.joinIntoString ("|");   // Alpha, Shared One, Taken
    EXPECT_EQ (watch.offThread.load(), 0);

    // Again: nothing is copied over the exported files, but every archive is written anew.
    const auto alpha = core.getChildFile ("Presets/PassThrough/Core/Alpha.fx");
    // The changed text serves as a marker: it survives in the folder only if the second run does
    // not copy over it, and gets into the archive only if that is written anew.
    ASSERT_TRUE (alpha.replaceWithText ("edited export"));
    ASSERT_TRUE (runJob (p, 4));
    EXPECT_EQ (alpha.loadFileAsString(), "edited export");
    ZipFile archive (product.getChildFile ("Core.zip"));
    const auto index = archive.getIndexOfFileName ("Presets/PassThrough/Core/Alpha.fx");
    // The index is -1 when the archive has no such entry.
    ASSERT_GE (index, 0);
    std::unique_ptr<InputStream> in (archive.createStreamForEntry (index));
    ASSERT_NE (in, nullptr);
    EXPECT_EQ (in->readEntireStreamAsString(), "edited export");

    // An archive that cannot be written leaves the old one whole.
    const auto entries = zipEntries (product.getChildFile ("Core.zip"));
    failFileWritesForTests = true;
    const bool ran = runJob (p, 4);
    // Switched off before the result is asserted, so a failed run cannot leave writing broken for
    // later cases.
    failFileWritesForTests = false;
    ASSERT_TRUE (ran);
    EXPECT_EQ (zipEntries (product.getChildFile ("Core.zip")), entries);
}

TEST_F (ContentTool, aProcessorsNameWithBlanksBecomesItsExportFolderWithUnderscores)
{
    ToolProcessor p ("Sample Player");
    addPreset (p, userPresetsFolder, "Drums", "Kick");
    // Mode 3 is run for one preset, which the processor's meta tree names here.
    p.getPresetMeta().setProperty ("name", "Kick", nullptr);
    ASSERT_TRUE (runJob (p, 3));
    // Only the outer folder gets the underscore, "Sample_Player"; below "Presets" the processor's
    // name keeps its blank.
    EXPECT_TRUE (exportRoot (p).getChildFile ("Sample_Player/Drums/Presets/Sample Player/Drums/Kick.fx").existsAsFile());
}

TEST_F (ContentTool, choosingAnotherJobStopsTheRunningOneAndItsStalledRequestAtOnce)
{
    ToolProcessor p;
    // Gives the job the pack it is to ask the service about.
    p.getPresetMeta().setProperty ("pack", "Core", nullptr);
    ASSERT_TRUE (service.script ("presets/get_pack/", Answer::json ("{}").withStall (0, 60000)));
    API_Adaptor::setTimeoutScale (20.0);   // the stalled request would hold its job for 100 s

    auto& tool = p.getContentScanner();
    tool.requestRun (2);
    // Waits until the request has reached the service, so the first job is surely stuck in it when
    // the next one is chosen.
    ASSERT_TRUE (service.waitForRequests ("presets/get_pack/", 1, 10000));
    tool.requestRun (3);
    EXPECT_TRUE (tool.isRestartPending()) << "the message thread does not wait for the running job";
    // Ten seconds are far less than the stall of 60 and the timeout of 100, so this can pass only
    // if the request was broken off.
    ASSERT_TRUE (test::pumpUntil ([&] { return tool.startedModes.size() == 2 && ! tool.isThreadRunning() && ! tool.isRestartPending(); }, 10000));
    // Both jobs were started once, in the order in which they were chosen.
    EXPECT_EQ (tool.startedModes, Array<int> ({ 2, 3 }));
}

// Closing the plug-in while a job runs: the job ends before the processor releases its pads,
// chain and parameters (a sanitizer build sees any use of them after they went).
TEST_F (ContentTool, destroyingTheMainProcessorWhileAJobPollsItStopsTheJobFirst)
{
    auto main = std::make_unique<TavrinProcessor>();
    main->makeTopLevel();
    main->autoLoadDefault = false;
    for (auto name : { "First", "Second" })
        addPreset (*main, userPresetsFolder, "Core", name);
    // Two names, so that the job still has a preset to go when the first record has arrived.
    desktop.getChildFile ("broken_to_scan.txt").replaceWithText ("First, Second\n");
    ASSERT_TRUE (service.script ("presets/get_preset/", Answer::json (R"({"preset": {"name": "First"}})")));

    // A reference into the processor, so it must not be used after main is reset below.
    auto& tool = main->getContentScanner();
    tool.requestRun (1);
    // The job has asked for the first record and goes on to load it and poll the processor.
    ASSERT_TRUE (service.waitForRequests ("presets/get_preset/", 1, 20000));
    // Lets messages through for a moment, so the job can go on to the steps that need the message
    // thread.
    test::pumpFor (50);
    // If the job had ended already, destroying the processor would prove nothing.
    ASSERT_TRUE (tool.isThreadRunning());

    const auto started = juce::Time::getMillisecondCounter();
    main.reset();
    // The counter is unsigned, so the difference stays right even if it wraps round between the
    // two readings.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u) << "the job stopped promptly";
}

} // namespace content_tool_test
