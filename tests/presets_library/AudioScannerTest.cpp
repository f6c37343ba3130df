// The audio folder scanner and its window: which files a walk hands to the library, scans
// replacing scans, link loops, and the "Scan for Audio" window driven like a user would.

#include "presets_library/AudioScanner.h"
#include "presets_library/LibraryManager.h"
#include "presets_library/ScanForAudioUI.h"
#include "presets_library/ScanForAudioWindow.h"
#include "core/MySharedData.h"
#include "engine/AudioFixtures.h"
#include "ui/UiTestKit.h"
#include "LibraryNoticeCapture.h"
#include "support/TestEnvironment.h"
#include "core/Constants.h"
#include <gtest/gtest.h>
#include <atomic>

namespace audio_scanner_test
{

namespace
{
    // A quarter of a second is 2000 samples at this rate, and even the file of 61 seconds stays at
    // 488000.
    constexpr double rate = 8000.0;

    juce::File audioFile (const juce::File& file, double seconds = 0.25)
    {
        return fixtures::writeAudio (file, rate, (int) (seconds * rate), fixtures::sine (330.0, rate), 1);
    }

    juce::FileSearchPath pathOf (std::initializer_list<juce::File> folders)
    {
        juce::FileSearchPath path;
        for (const auto& f : folders)
            path.add (f);
        return path;
    }

    juce::StringArray titlesOf (const juce::ValueTree& tree)
    {
        juce::StringArray titles;
        for (auto child : tree)
            titles.add (child.getProperty ("title").toString());
        // The walk's order depends on the file system, so titles are sorted, with case taken into
        // account, and expected lists must be written in that order.
        titles.sort (false);
        return titles;
    }

    /** The scanner's file hook for a test: counts the files, and holds the walk at each one
        while asked to (a stop request lets it go). */
    struct WalkHook
    {
        // The hook is static and called on the scanning thread, so it keeps a pointer to this
        // object. Cases therefore wait for the scan to end before the object goes out of scope.
        WalkHook()
        {
            AudioScanner::fileHook() = [this] (const juce::File& f)
            {
                {
                    // Held only while the name is added and not during the wait below, so get()
                    // can be called while the walk is held.
                    const juce::ScopedLock sl (lock);
                    files.add (f.getFullPathName());
                }
                // Set after the name was stored, so a test that sees it finds at least one file in
                // the list.
                reached = true;
                // Checks for the stop request too; otherwise a scan that replaces a held one could
                // wait for it without end.
                while (hold.load() && ! juce::Thread::currentThreadShouldExit())
                    juce::Thread::sleep (1);
            };
        }
        ~WalkHook() { AudioScanner::fileHook() = nullptr; }
        juce::StringArray get() const { const juce::ScopedLock sl (lock); return files; }

        juce::CriticalSection lock;
        juce::StringArray files;
        std::atomic<bool> hold { false }, reached { false };
    };

    using NoticeCapture = test::LibraryNoticeCapture;

    ScanForAudioWindow* findScanWindow()
    {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* w = dynamic_cast<ScanForAudioWindow*> (juce::Desktop::getInstance().getComponent (i)))
                return w;
        return nullptr;
    }

    class AudioScanning : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            // The library reads its data in the background, so a case waits until no reading or
            // scan can change the trees under it.
            ASSERT_TRUE (test::pumpUntil ([&] { return library().hasFinishedReading() && ! library().isScanRunning(); }, 10000));
        }
        void TearDown() override
        {
            // Relies on closeButtonPressed taking the window off the desktop at once; if it stayed
            // there, this loop would not end.
            while (auto* w = findScanWindow())
                w->closeButtonPressed();
        }
        LibraryManager& library() { return shared->getLibraryManager(); }
        // Starts a scan and pumps messages until it is over; false means that it still ran after
        // 30 seconds.
        bool scan (std::initializer_list<juce::File> folders)
        {
            library().scanFolders (pathOf (folders));
            return test::pumpUntil ([&] { return ! library().isScanRunning(); }, 30000);
        }
        juce::File folder (const juce::String& name) { return roots.folder().getChildFile ("audio").getChildFile (name); }

        // Held through a unique_ptr so that a case can give up its share of the state before it
        // ends.
        std::unique_ptr<juce::SharedResourcePointer<MySharedData>> sharedHolder
            = std::make_unique<juce::SharedResourcePointer<MySharedData>>();
        // A plain pointer that keeps nothing alive: after sharedHolder is reset it is valid only
        // while something else holds the state. It has to be declared after sharedHolder, which it
        // reads.
        MySharedData* shared = &sharedHolder->get();
    };
}

TEST_F (AudioScanning, filesDirectlyInQuillonSynthAreSkippedAndEveryKnownFormatIsAdded)
{
    const auto root = folder ("Root");
    audioFile (root.getChildFile ("Quillon Synth").getChildFile ("Skipped.wav"));
    // Only files lying directly in "Quillon Synth" are left out; one folder further down they
    // count again.
    audioFile (root.getChildFile ("Quillon Synth").getChildFile ("Bass").getChildFile ("Deeper.wav"));
    audioFile (root.getChildFile ("quillon synth").getChildFile ("Other Case.wav"));
    audioFile (root.getChildFile ("Upper.WAV"));
    audioFile (root.getChildFile ("Lossless.flac"));
    root.getChildFile ("Readme.txt").replaceWithText ("not audio");

    // A folder that does not exist neither fails the scan nor leaves the list, which still has two
    // paths below.
    ASSERT_TRUE (scan ({ root, folder ("Missing") }));
    EXPECT_EQ (titlesOf (library().getSamplesTree()), juce::StringArray ({ "Deeper", "Lossless", "Other Case", "Upper" }));
    // The artist is taken from the name of the folder that holds the file.
    EXPECT_EQ (library().getSamplesTree().getChildWithProperty ("title", "Deeper").getProperty ("artist").toString(), "Bass");
    ASSERT_EQ (library().libraryFolders.getNumPaths(), 2);
    EXPECT_EQ (library().getLibraryTree().getChildWithName ("directories")
                   .getChildWithProperty ("path", root.getFullPathName()).isValid(), true);
}

TEST_F (AudioScanning, aSecondScanStopsTheFirstBeforeEmptyingTheTreesAndAnEmptyListEmptiesThem)
{
    const auto big = folder ("Big"), small = folder ("Small");
    for (int i = 0; i < 40; ++i)
        audioFile (big.getChildFile ("Big " + juce::String (i) + ".wav"));
    audioFile (small.getChildFile ("Small.wav"));
    // At 61 seconds this file ends up in the tracks tree, while the quarter-second files go to the
    // samples tree.
    audioFile (small.getChildFile ("Long.wav"), 61.0);

    WalkHook hook;
    // Set before the scan starts, so the walk cannot get past its first file.
    hook.hold = true;
    library().scanFolders (pathOf ({ big }));
    ASSERT_TRUE (test::pumpUntil ([&] { return hook.reached.load(); }));

    // The held walk is asked to stop: it hands no further file to the library.
    library().scanFolders (pathOf ({ small }));
    // The second walk may by now be waiting at its own first file, so the hold has to go before
    // the end is waited for.
    hook.hold = false;
    ASSERT_TRUE (test::pumpUntil ([&] { return ! library().isScanRunning(); }, 30000));
    EXPECT_EQ (titlesOf (library().getSamplesTree()), juce::StringArray ("Small")) << "nothing of the first scan";
    EXPECT_EQ (titlesOf (library().getTracksTree()), juce::StringArray ("Long"));
    // One file from "Big", where the first walk was held, and the two of "Small"; a first walk
    // that ran on could bring this to 42.
    EXPECT_EQ (hook.get().size(), 1 + 2);

    ASSERT_TRUE (scan ({}));
    EXPECT_EQ (library().getSamplesTree().getNumChildren(), 0);
    EXPECT_EQ (library().getTracksTree().getNumChildren(), 0);
}

TEST_F (AudioScanning, aLinkLoopIsWalkedOnceNamedInANoticeAndTheScanEnds)
{
    const auto root = folder ("Looped");
    audioFile (root.getChildFile ("Top.wav"));
    audioFile (root.getChildFile ("Inner").getChildFile ("Inside.wav"));
    // This link inside "Inner" leads back to the root above it, so following it blindly would
    // never end.
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("Inner").getChildFile ("Back Up"), true));
    // A second way to "Inner" but not back to a parent: its file must not be counted twice, and
    // the notice below does not name it.
    ASSERT_TRUE (root.getChildFile ("Inner").createSymbolicLink (root.getChildFile ("Alias"), true));

    NoticeCapture notices;
    WalkHook hook;
    ASSERT_TRUE (scan ({ root }));
    auto files = hook.get();
    files.sort (false);
    // The hook sees each file the walk visits, so this shows that the walk itself went through the
    // folders once, not merely that the library dropped duplicates.
    EXPECT_EQ (files.size(), 2) << files.joinIntoString ("\n");
    EXPECT_EQ (titlesOf (library().getSamplesTree()), juce::StringArray ({ "Inside", "Top" }));
    // The notice arrives as a message, so it can be read only after delivery.
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (notices.get(), juce::StringArray (AudioScanner::loopNotice ({ root.getChildFile ("Inner").getChildFile ("Back Up").getFullPathName() })));
}

TEST_F (AudioScanning, theWindowListsTheFoldersScansOnClickAndClosingItKeepsTheScan)
{
    const auto chosen = folder ("Chosen");
    for (int i = 0; i < 3; ++i)
        audioFile (chosen.getChildFile ("Take " + juce::String (i) + ".wav"));
    {
        // The library's lock is held while its folder list is replaced from outside.
        const juce::ScopedLock sl (library().libraryLock);
        library().libraryFolders = pathOf ({ chosen });
    }

    auto* window = library().openScanWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Scan for Audio");
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (window->isOnDesktop());
    auto* ui = dynamic_cast<ScanForAudioUI*> (window->getContentComponent());
    ASSERT_NE (ui, nullptr);
    EXPECT_GE (window->getWidth(), 350 + 20) << "centred at its content's size and 20 pixels more";
    EXPECT_EQ (window->getTitleBarHeight(), 20);
    EXPECT_EQ (ui->getFolderList().getPath().toString(), chosen.getFullPathName());
    const int w = ui->getWidth(), h = ui->getHeight();
    // 30 pixels stay free above the list and 40 below it. At 350 by 420 the list is at (10, 30)
    // with 330 by 350, and the button at (150, 390), in the middle of the lower strip.
    EXPECT_EQ (ui->getFolderList().getBounds(), juce::Rectangle<int> (10, 30, w - 20, h - 70));
    EXPECT_EQ (ui->getScanButton().getBounds(), juce::Rectangle<int> (w / 2 - 25, h - 30, 50, 20));
    EXPECT_EQ (ScanForAudioUI().getBounds(), juce::Rectangle<int> (0, 0, 350, 420));

    // Taken before the click, as the reference for the darkening measured further down.
    const auto idle = test::ui::snapshot (*ui);
    test::ui::writeArtefact (idle, "scan_for_audio_idle");
    EXPECT_FALSE (test::ui::isBlank (idle));

    // A synthetic click on "Scan", with the walk held at its first file: the overlay shows.
    WalkHook hook;
    hook.hold = true;
    ASSERT_TRUE (test::ui::clickOnScreen (ui->getScanButton(), ui->getScanButton().getLocalBounds().getCentre()));
    ASSERT_TRUE (test::pumpUntil ([&] { return hook.reached.load(); }));
    EXPECT_TRUE (library().isScanRunning());
    EXPECT_TRUE (ui->isWatchingScan());
    const auto scanning = test::ui::snapshot (*ui);
    test::ui::writeArtefact (scanning, "scan_for_audio_scanning");
    // Despite its name this is the whole content area, so both averages cover all of it.
    const auto centre = ui->getLocalBounds();
    EXPECT_LT (test::ui::averageColour (scanning, centre).getBrightness(), test::ui::averageColour (idle, centre).getBrightness())
        << "darkened while scanning";

    // Closing the window leaves the scan running to its end.
    window->closeButtonPressed();
    EXPECT_EQ (findScanWindow(), nullptr);
    // Released only after the window is gone, so the scan was surely still running when the window
    // closed.
    hook.hold = false;
    ASSERT_TRUE (test::pumpUntil ([&] { return ! library().isScanRunning(); }, 20000));
    EXPECT_EQ (titlesOf (library().getSamplesTree()), juce::StringArray ({ "Take 0", "Take 1", "Take 2" }));
}

TEST_F (AudioScanning, theWindowKeepsTheSharedStateAliveAfterTheLastOtherHolderGoes)
{
    const auto chosen = folder ("Late");
    audioFile (chosen.getChildFile ("Late.wav"));
    auto* window = library().openScanWindow();
    auto* ui = dynamic_cast<ScanForAudioUI*> (window->getContentComponent());
    ASSERT_NE (ui, nullptr);
    // Changes only the list in the window; the scan button below has to hand these folders to the
    // library.
    ui->getFolderList().setPath (pathOf ({ chosen }));

    // Taken while the fixture still holds the shared state. After the reset the window alone keeps
    // the library alive, so this reference is good only as long as the window is open.
    auto& kept = library();
    sharedHolder.reset(); // the last plug-in closes
    ui->getScanButton().triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return titlesOf (kept.getSamplesTree()) == juce::StringArray ("Late"); }, 20000));
    // The window closes only after the scan and its watching have ended, since closing may release
    // the last holder and with it the library behind the reference.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! ui->isWatchingScan() && ! kept.isScanRunning(); }, 20000));
    window->closeButtonPressed();
}

}
