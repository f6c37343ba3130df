// The library shared while it changes: two main processors of one process saving, scanning
// and loading at once, and a second process saving into the same folders during scans.

#include "presets_library/PresetSearcher.h"
#include "presets_library/LibraryManager.h"
#include "presets_library/PresetFiles.h"
#include "core/TavrinProcessor.h"
#include "support/TestEnvironment.h"
#include "core/Constants.h"
#include <gtest/gtest.h>
#include <set>

namespace library_concurrency_test
{

namespace
{
    // Folders below this one are packs, so a file such as "Pack 2/Seed 7.fx" counts as a preset of
    // the product.
    juce::File product() { return userPresetsFolder.getChildFile ("Tavrin"); }

    juce::ValueTree libraryTree (TavrinProcessor& p)
    {
        return p.getSharedData().getLibraryManager().getPresetTreeFor ("Tavrin");
    }

    // Runs one full scan and returns when its results are in the tree. A refresh asked for during
    // a scan is dropped, so a running scan is waited out first. The scan counter must then rise as
    // well, because an idle searcher alone could mean that the new scan has not started yet.
    void scan (TavrinProcessor& p)
    {
        auto& searcher = p.getPresetSearcher();
        ASSERT_TRUE (test::pumpUntil ([&] { return ! searcher.isThreadRunning(); }, 20000));
        const int before = searcher.getNumFolderScans();
        p.refreshPresetList();
        ASSERT_TRUE (test::pumpUntil ([&] { return searcher.getNumFolderScans() > before && ! searcher.isThreadRunning(); }, 20000));
        ASSERT_TRUE (test::deliverPending());
    }

    // A set drops repeated names, so its size equals the number of files only because the tests
    // give every preset its own name.
    std::set<juce::String> fileNames()
    {
        std::set<juce::String> names;
        for (const auto& f : product().findChildFiles (juce::File::findFiles, true, "*.fx"))
            names.insert (f.getFileNameWithoutExtension());
        return names;
    }

    // The library lock is held for the whole walk, since scans and saves may change the tree from
    // elsewhere while its children are read.
    std::set<juce::String> entryNames (TavrinProcessor& p)
    {
        const juce::ScopedLock sl (p.getSharedData().getLibraryManager().libraryLock);
        std::set<juce::String> names;
        for (auto child : libraryTree (p))
            names.insert (child.getProperty ("name").toString());
        return names;
    }

    int setAsideFiles()
    {
        return userDataRoot.findChildFiles (juce::File::findFiles, true, "*.damaged").size();
    }

    // Spreads the presets over five packs by i % 5, so "Seed 7" lands in "Pack 2". The files are
    // written directly, without a processor, so the library learns of them only by scanning.
    void seed (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            juce::ValueTree meta ("meta");
            meta.setProperty ("name", "Seed " + juce::String (i), nullptr).setProperty ("product_name", "Tavrin", nullptr);
            const auto file = product().getChildFile ("Pack " + juce::String (i % 5)).getChildFile ("Seed " + juce::String (i) + ".fx");
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (writePresetFile (file, makePresetFileTree (meta, juce::MemoryBlock (64, true))));
        }
    }

    class LibraryConcurrency : public test::DataRootsTest {};
}

TEST_F (LibraryConcurrency, twoMainProcessorsSaveScanAndLoadAtOnceAndTheTreeListsExactlyTheFiles)
{
    seed (40);
    TavrinProcessor saver, scanner;
    saver.autoLoadDefault = scanner.autoLoadDefault = false;
    // The test depends on this: both processors must work on one manager, or their saves and scans
    // would never meet in the same tree.
    ASSERT_EQ (&saver.getSharedData().getLibraryManager(), &scanner.getSharedData().getLibraryManager());
    scan (scanner);

    int saved = 0;
    for (int i = 0; i < 200; ++i)
    {
        saver.getPresetMeta().setProperty ("name", "Saved " + juce::String (i), nullptr);
        saved += saver.savePreset() ? 1 : 0;
        if (i % 10 == 0)
            scanner.refreshPresetList(); // dropped while one runs
        // Loads at i = 0, 25, 50 and so on. The modulo keeps the number within the 40 seeded
        // presets, so i = 50 asks for "Seed 10".
        if (i % 25 == 0)
            scanner.loadPreset ("Seed " + juce::String (i % 40), false);
        // Gives the message loop a turn between saves, so that scans and loads overlap with the
        // saving instead of piling up behind it.
        test::pumpFor (1);
    }
    EXPECT_EQ (saved, 200);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! scanner.isLoadingOrBusy(); }, 20000));
    scan (scanner);
    scan (saver);

    const auto files = fileNames();
    // 40 seeded files plus 200 saved ones.
    EXPECT_EQ (files.size(), 240u) << "none lost";
    EXPECT_EQ (entryNames (scanner), files);
    EXPECT_EQ (setAsideFiles(), 0);
    for (const auto& f : product().findChildFiles (juce::File::findFiles, true, "*.fx"))
        EXPECT_NE (juce::parseXML (f), nullptr) << f.getFullPathName();
}

TEST_F (LibraryConcurrency, aSecondProcessSavingDuringScansLosesNothingAndNothingIsSetAside)
{
    seed (200);
    TavrinProcessor main;
    main.autoLoadDefault = false;
    scan (main);

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { TAVRIN_CRASH_CHILD, roots.folder().getFullPathName(), "save", "150" }, 0));
    int scans = 0;
    // Scans follow one another for as long as the child lives, so its saves fall into every stage
    // of a scan. The limit turns a hanging child into a failure.
    while (child.isRunning())
    {
        scan (main);
        ++scans;
        ASSERT_LT (scans, 2000) << "the child never finished";
    }
    EXPECT_EQ (child.getExitCode(), 0u);
    EXPECT_EQ (roots.folder().getChildFile ("saved").loadFileAsString(), "150");
    EXPECT_GE (scans, 1);
    // The last scan in the loop may have passed a folder before the child's final save, so one
    // more runs after its exit.
    scan (main);

    const auto files = fileNames();
    for (int i = 0; i < 150; ++i)
    {
        const auto file = product().getChildFile ("User").getChildFile ("Child " + juce::String (i) + ".fx");
        EXPECT_NE (juce::parseXML (file), nullptr) << file.getFileName();
    }
    // 200 seeded files plus the child's 150.
    EXPECT_EQ (files.size(), 350u) << "nothing deleted";
    EXPECT_EQ (setAsideFiles(), 0) << "nothing set aside";
    EXPECT_EQ (entryNames (main), files);
}

}
