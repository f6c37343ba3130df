#include "engine/SamplePlayerTestKit.h"
#include "engine/AudioFixtures.h"
#include "engine/ChainTestKit.h"
#include "presets_library/LibraryManager.h"
#include "presets_library/ScanForAudioWindow.h"
#include "web/WebCache.h"
#include "web/WebServiceFixture.h"
#include <atomic>

namespace sample_player_loading_test
{

namespace
{
    using padtest::rate;

    /** Waits until the pad has taken up a finished load of path. */
    bool waitForLoad (SamplePlayer& pad, const juce::String& path)
    {
        return test::pumpUntil ([&] {
            return ! pad.getClip().isLoading() && ! pad.getClip().isThreadRunning()
                && pad.getPresetMeta()["path"].toString() == path;
        }, 30000);
    }

    juce::String metaText (SamplePlayer& pad, const char* key) { return pad.getPresetMeta()[key].toString(); }
}

class SamplePlayerLoadingTest : public test::DataRootsTest
{
protected:
    juce::File file (const juce::String& name) const { return roots.folder().getChildFile ("clips").getChildFile (name); }

    juce::File wav (const juce::String& name, double seconds = 1.0, const juce::StringPairArray& metadata = {})
    {
        return fixtures::writeAudio (file (name), rate, (int) (seconds * rate), fixtures::sine (220.0, rate), 2, metadata);
    }

    bool load (const juce::File& f)
    {
        rig.pad.loadFile (f.getFullPathName());
        return waitForLoad (rig.pad, f.getFullPathName());
    }

    // The process's rate is the pad's, as in a host.
    void SetUp() override { previousRate = rig.pad.getSharedData().sampleRate.exchange (rate); }
    void TearDown() override { rig.pad.getSharedData().sampleRate = previousRate; }

    padtest::PadRig rig;
    double previousRate = 0.0;
};

TEST_F (SamplePlayerLoadingTest, aPreviewBesideItsFullVersionsLoadsTheLastOneFoundAndOwnsIt)
{
    auto preview = wav ("kick_p.wav");
    wav ("kick.wav");
    auto flac = fixtures::writeAudio (file ("kick.flac"), rate, (int) rate, fixtures::sine (220.0, rate));

    rig.pad.loadFile (preview.getFullPathName());
    ASSERT_TRUE (waitForLoad (rig.pad, flac.getFullPathName()));
    EXPECT_EQ (rig.pad.getClip().getPath(), flac.getFullPathName());
    EXPECT_TRUE ((bool) rig.pad.getPresetMeta()["owned"]);
    EXPECT_FALSE (rig.pad.isPreviewClip());

    // Without a full version the preview stays one.
    auto lone = wav ("snare_p.wav");
    ASSERT_TRUE (load (lone));
    EXPECT_TRUE (rig.pad.isPreviewClip());
}

TEST_F (SamplePlayerLoadingTest, aLoopClipCountsAsWholeBarsBetween80And180Bpm)
{
    struct Case { double seconds; float measures; };
    for (const auto& c : { Case { 2.0, 1.0f }, Case { 8.0, 4.0f }, Case { 0.5, 0.25f }, Case { 3.0, 1.0f } })
    {
        SCOPED_TRACE (c.seconds);
        rig.pad.setLooping (true);
        rig.pad.getLoopPoint (0)->setRealValue (0.3f);
        rig.pad.getLoopPoint (1)->setRealValue (0.6f);
        rig.pad.getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
        ASSERT_TRUE (load (wav ("loop" + juce::String (c.seconds) + ".wav", c.seconds)));
        EXPECT_FLOAT_EQ (rig.pad.getParam (SamplePlayer::measureLengthParam)->getRealValue(), c.measures);
        EXPECT_EQ (rig.pad.getLoopPoint (0)->getRealValue(), 0.0f);
        EXPECT_EQ (rig.pad.getLoopPoint (1)->getRealValue(), 1.0f);
        EXPECT_EQ (rig.pad.getParam (SamplePlayer::syncLockParam)->getRealValue(), 1.0f);
        EXPECT_EQ (rig.pad.getPlayMode(), SamplePlayer::loopMode);
    }
}

TEST_F (SamplePlayerLoadingTest, everyNewClipIsTakenUpThoughItsTakeMayLiveWhereTheOldOneDid)
{
    // The old take is freed before the next is made, so the allocator often hands the next
    // one the same address: the pad must still see a new take every time.
    const auto a = wav ("first.wav", 0.5), b = wav ("second.wav", 0.5);
    for (int i = 0; i < 120; ++i)
    {
        SCOPED_TRACE (i);
        const auto& f = i % 2 == 0 ? a : b;
        ASSERT_TRUE (load (f));
        EXPECT_EQ (rig.pad.getClip().getPath(), f.getFullPathName());
    }
}

TEST_F (SamplePlayerLoadingTest, aPlayingLoopHandedANewClipNeverRunsItAtTheOldClipsMeasures)
{
    // The old clip's measures applied to the new one would give "Tempo" 0.5 or 0.125.
    struct Case { double oldSeconds; float oldMeasures; };
    for (const auto& c : { Case { 4.0, 2.0f }, Case { 16.0, 8.0f } })
    {
        SCOPED_TRACE (c.oldSeconds);
        auto* tempo = rig.pad.getParam (SamplePlayer::tempoParam);
        rig.pad.setLooping (true);
        ASSERT_TRUE (load (wav ("old" + juce::String (c.oldSeconds) + ".wav", c.oldSeconds)));
        ASSERT_FLOAT_EQ (rig.pad.getParam (SamplePlayer::measureLengthParam)->getRealValue(), c.oldMeasures);
        rig.press (SamplePlayer::launchParam);
        for (int b = 0; b < 20; ++b)
            rig.runBlock();
        ASSERT_NEAR (tempo->getRealValue(), 1.0f, 1.0e-4f);

        // Blocks run between the loader's hand-over and the message thread's measure fit.
        const auto next = wav ("new" + juce::String (c.oldSeconds) + ".wav", 2.0);
        rig.pad.loadFile (next.getFullPathName());
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while ((rig.pad.getClip().isLoading() || rig.pad.getClip().isWorking()) && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::yield();
        ASSERT_EQ (rig.pad.getClip().getNumSamples(), (int) (2.0 * rate));
        for (int b = 0; b < 10; ++b)
        {
            rig.runBlock();
            EXPECT_NEAR (tempo->getRealValue(), 1.0f, 1.0e-4f) << "block " << b << " after the hand-over";
        }
        ASSERT_TRUE (waitForLoad (rig.pad, next.getFullPathName()));
        ASSERT_TRUE (test::deliverPending());
        EXPECT_FLOAT_EQ (rig.pad.getParam (SamplePlayer::measureLengthParam)->getRealValue(), 1.0f);
        rig.runBlock();
        EXPECT_NEAR (tempo->getRealValue(), 1.0f, 1.0e-4f);
    }
}

TEST_F (SamplePlayerLoadingTest, aLongFileLoadsAsATrackWithoutSyncLock)
{
    // 90 s at a low rate keeps the fixture small; the pad converts it to its own rate.
    auto f = fixtures::writeAudio (file ("set.wav"), 8000.0, 90 * 8000, fixtures::sine (110.0, 8000.0), 1);
    rig.pad.setLooping (true);
    ASSERT_TRUE (load (f));
    EXPECT_TRUE (rig.pad.isTrack());
    EXPECT_EQ (rig.pad.getPlayMode(), SamplePlayer::trackMode);
    EXPECT_EQ (rig.pad.getParam (SamplePlayer::syncLockParam)->getRealValue(), 0.0f);
    EXPECT_NEAR ((double) rig.pad.getPresetMeta()["duration"], 90.0, 1e-3);
}

TEST_F (SamplePlayerLoadingTest, aFileWithAnotherNameClearsThePadFirst)
{
    auto first = wav ("beat_one.wav");
    ASSERT_TRUE (load (first));
    EXPECT_EQ (metaText (rig.pad, "filename"), "beat_one");

    // Another folder, same name: nothing is cleared before the new load.
    rig.pad.startPlayback (-1, 1.0f);
    rig.runBlock();
    ASSERT_TRUE (rig.pad.isPlaying());
    auto sameName = fixtures::writeAudio (roots.folder().getChildFile ("other").getChildFile ("beat_one.wav"), rate,
                                          (int) rate, fixtures::constant (0.2f));
    rig.pad.loadFile (sameName.getFullPathName());
    EXPECT_NE (rig.pad.getPlayState(), SamplePlayer::idleState);
    ASSERT_TRUE (waitForLoad (rig.pad, sameName.getFullPathName()));

    // A blank never survives into "filename", so such a name always differs.
    rig.pad.startPlayback (-1, 1.0f);
    rig.runBlock();
    ASSERT_TRUE (rig.pad.isPlaying());
    auto blank = wav ("beat one.wav");
    rig.pad.loadFile (blank.getFullPathName());
    EXPECT_EQ (rig.pad.getPlayState(), SamplePlayer::idleState);
    ASSERT_TRUE (waitForLoad (rig.pad, blank.getFullPathName()));
    EXPECT_EQ (metaText (rig.pad, "filename"), "beatone");

    // The current file again does nothing at all.
    rig.pad.loadFile (blank.getFullPathName());
    EXPECT_FALSE (rig.pad.getClip().isLoading());
}

TEST_F (SamplePlayerLoadingTest, fileMetadataFillsTheMeta)
{
    juce::StringPairArray loop;
    loop.set ("NumSampleLoops", "1");
    loop.set ("Loop0Type", "0");
    loop.set ("Loop0Start", "1000");
    loop.set ("Loop0End", "5000");
    loop.set (juce::WavAudioFormat::riffInfoTitle, "Drum Loop");
    loop.set (juce::WavAudioFormat::riffInfoArtist, "Kit Maker");

    ASSERT_TRUE (load (wav ("tagged.wav", 2.0, loop)));
    EXPECT_EQ (metaText (rig.pad, "loop_start"), "1000");
    EXPECT_EQ (metaText (rig.pad, "loop_end"), "5000");
    EXPECT_EQ (metaText (rig.pad, "title"), "Drum Loop");
    EXPECT_EQ (metaText (rig.pad, "artist"), "Kit Maker");
    EXPECT_EQ (metaText (rig.pad, "album"), "unknown");
    EXPECT_NEAR ((double) rig.pad.getPresetMeta()["length"], 2.0, 1e-4);
    EXPECT_NEAR ((double) rig.pad.getPresetMeta()["bpm"], 120.0, 1e-3);

    // A meta that already has a loop start keeps it (the same name, so nothing is cleared).
    rig.pad.getPresetMeta().setProperty ("loop_start", "7", nullptr);
    loop.set ("Loop0Start", "2000");
    ASSERT_TRUE (load (fixtures::writeAudio (roots.folder().getChildFile ("again").getChildFile ("tagged.wav"), rate,
                                             (int) (2.0 * rate), fixtures::sine (220.0, rate), 2, loop)));
    EXPECT_EQ (metaText (rig.pad, "loop_start"), "7");

    // Without any metadata: the file's name, an unknown artist and no album.
    ASSERT_TRUE (load (wav ("plain-take.wav")));
    EXPECT_EQ (metaText (rig.pad, "title"), "plaintake");
    EXPECT_EQ (metaText (rig.pad, "artist"), "Unknown");
    EXPECT_EQ (metaText (rig.pad, "album"), "");
}

TEST_F (SamplePlayerLoadingTest, anMp3TakesItsTitleFromItsId3Tag)
{
    auto source = wav ("source.wav", 1.0);
    auto mp3 = fixtures::encodeMp3 (source, file ("loopa.mp3"), "Loop A");
    if (mp3 == juce::File())
        mp3 = juce::File (TAVRIN_TEST_SOURCE_DIR).getChildFile ("engine/fixtures/loopa.mp3");
    ASSERT_TRUE (mp3.existsAsFile());
    ASSERT_TRUE (load (mp3));
    EXPECT_EQ (metaText (rig.pad, "title"), "Loop A");
}

TEST_F (SamplePlayerLoadingTest, theLoadMenuOffersTheLibraryAndItsIdsLoadTheItems)
{
    auto library = rig.pad.getSharedData().getLibraryManager().getLibraryTree();
    auto samples = library.getOrCreateChildWithName ("Samples", nullptr);
    auto tracks = library.getOrCreateChildWithName ("Tracks", nullptr);
    juce::StringArray paths;
    for (int i = 0; i < 5; ++i)
    {
        juce::ValueTree item (i < 3 ? "Sample" : "Track");
        auto f = wav ("lib" + juce::String (i) + ".wav", 0.5);
        paths.add (f.getFullPathName());
        item.setProperty ("path", f.getFullPathName(), nullptr);
        item.setProperty ("title", "Item " + juce::String (i), nullptr);
        (i < 3 ? samples : tracks).appendChild (item, nullptr);
    }

    auto menu = rig.pad.createLoadMenu();
    juce::Array<int> ids;
    juce::StringArray subMenus;
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
        if (it.getItem().subMenu != nullptr)
            subMenus.add (it.getItem().text);
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().subMenu == nullptr && it.getItem().itemID != 0)
            ids.add (it.getItem().itemID);
    EXPECT_EQ (subMenus, juce::StringArray ({ "Samples", "Tracks" }));
    for (int id : { 100000, 100001, 100002, 200000, 200001, 217, 219, 220 })
        EXPECT_TRUE (ids.contains (id)) << id;
    EXPECT_FALSE (ids.contains (100003)) << "tracks have their own ids";

    int opened = 0;
    const auto previousOpener = SamplePlayer::loadMenuWindowOpener();
    SamplePlayer::loadMenuWindowOpener() = [&] (SamplePlayer&, int id) { opened = id; };
    rig.pad.handleLoadMenuResult (219);
    EXPECT_EQ (opened, 219);
    SamplePlayer::loadMenuWindowOpener() = previousOpener;
    const auto scanWindows = []
    {
        int n = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            n += dynamic_cast<ScanForAudioWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr ? 1 : 0;
        return n;
    };
    const int windowsBefore = scanWindows();
    rig.pad.handleLoadMenuResult (219);
    EXPECT_EQ (scanWindows(), windowsBefore + 1) << "219 opens the library's scan window";
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* w = dynamic_cast<ScanForAudioWindow*> (juce::Desktop::getInstance().getComponent (i)))
            w->closeButtonPressed();

    rig.pad.handleLoadMenuResult (200000);
    EXPECT_TRUE (waitForLoad (rig.pad, paths[3])) << "track 0 loads through the pad";
    rig.pad.handleLoadMenuResult (100000);
    EXPECT_TRUE (waitForLoad (rig.pad, paths[0])) << "the first library item has an id too";
    rig.pad.handleLoadMenuResult (100003);
    rig.pad.handleLoadMenuResult (200002);
    rig.pad.handleLoadMenuResult (0);
    test::pumpFor (50);
    EXPECT_EQ (rig.pad.getClip().getPath(), paths[0]);

    library.removeChild (samples, nullptr);
    library.removeChild (tracks, nullptr);
}

namespace
{
    /** Holds the clip's loader at one stage until released; never leaves it held. */
    struct LoaderHold
    {
        LoaderHold (AudioClip& c, AudioClip::LoaderStage at) : clip (c)
        {
            clip.loaderStageHook = [this, at] (AudioClip::LoaderStage stage) {
                if (stage != at)
                    return;
                reached = true;
                while (! released.load())
                    juce::Thread::sleep (1);
            };
        }

        ~LoaderHold()
        {
            released = true;
            while (clip.isThreadRunning())
                juce::Thread::sleep (1);
            clip.loaderStageHook = nullptr;
        }

        AudioClip& clip;
        std::atomic<bool> reached { false }, released { false };
    };

    float peakOf (const std::vector<float>& v)
    {
        float m = 0.0f;
        for (auto x : v)
            m = juce::jmax (m, std::abs (x));
        return m;
    }
}

TEST_F (SamplePlayerLoadingTest, onlyALoadInProgressKeepsThePadBusy)
{
    // A built-in id that is not made leaves its slot empty; that must not hold the pad dry.
    auto slot = rig.pad.getPadChain()->getOrAddSlot (0);
    ASSERT_NE (slot, nullptr);
    slot->setDescription (test::builtInDescription (36, "Convolution"), true);
    ASSERT_TRUE (test::deliverPending());
    ASSERT_EQ (slot->getProcessor(), nullptr);
    EXPECT_FALSE (rig.pad.isLoadingOrBusy());

    // The loader is held part-way: a short file would otherwise be in before the checks
    // on a busy machine.
    const auto f = wav ("busy.wav", 2.0);
    LoaderHold hold (rig.pad.getClip(), AudioClip::LoaderStage::opened);
    rig.pad.loadFile (f.getFullPathName());
    EXPECT_TRUE (rig.pad.isLoadingOrBusy());
    EXPECT_FALSE (rig.pad.hasAudio());
    ASSERT_TRUE (test::pumpUntil ([&] { return hold.reached.load(); }, 30000));
    EXPECT_TRUE (rig.pad.isLoadingOrBusy());
    EXPECT_FALSE (rig.pad.hasAudio());

    hold.released = true;
    ASSERT_TRUE (test::pumpUntil ([&] { return ! rig.pad.isLoadingOrBusy(); }, 30000));
    EXPECT_TRUE (rig.pad.hasAudio());
}

TEST_F (SamplePlayerLoadingTest, theClipsEndNoticeTakesTheClipUpWhileItsThreadIsStillOnItsWayOut)
{
    const auto f = wav ("late.wav");
    LoaderHold hold (rig.pad.getClip(), AudioClip::LoaderStage::finished);
    rig.pad.loadFile (f.getFullPathName());
    ASSERT_TRUE (test::pumpUntil ([&] { return hold.reached.load(); }, 20000));

    // The thread has sent its last message and is held inside its run: that message alone
    // must take the clip up.
    EXPECT_TRUE (test::pumpUntil ([&] { return metaText (rig.pad, "path") == f.getFullPathName(); }, 10000));
    EXPECT_TRUE (rig.pad.getClip().isThreadRunning());
    EXPECT_TRUE (rig.pad.hasAudio());
    EXPECT_FALSE (rig.pad.isLoadingOrBusy());
}

TEST_F (SamplePlayerLoadingTest, aPressDuringALoadIsNeitherReplayedOntoALaterClipNorADoubleTap)
{
    juce::uint32 now = 100000;
    rig.pad.clock = [&now] { return now; };
    rig.pad.setPlayMode (SamplePlayer::loopMode);

    const auto slow = wav ("slow.wav", 2.0);
    std::vector<float> out;
    {
        // Five seconds of host blocks while the loader is held, a press and its release
        // among them.
        LoaderHold hold (rig.pad.getClip(), AudioClip::LoaderStage::opened);
        rig.pad.loadFile (slow.getFullPathName());
        ASSERT_TRUE (test::pumpUntil ([&] { return hold.reached.load(); }, 20000));
        for (int b = 0; b < (int) (5.0 * rate / padtest::block); ++b)
        {
            if (b == 200)
                rig.press (SamplePlayer::launchParam, 1.0f, 64.0);
            if (b == 212)
                rig.press (SamplePlayer::launchParam, 0.0f, 64.0);
            rig.runBlock();
            now += 11;
        }
        hold.released = true;
        ASSERT_TRUE (waitForLoad (rig.pad, slow.getFullPathName()));
    }

    // Neither the clip that was loading nor a good one loaded afterwards starts by itself.
    rig.run (200, out);
    EXPECT_FALSE (rig.pad.isLaunchRequested());
    EXPECT_EQ (peakOf (out), 0.0f);
    const auto next = wav ("next.wav", 2.0);
    ASSERT_TRUE (load (next));
    out.clear();
    rig.run (200, out);
    EXPECT_FALSE (rig.pad.isLaunchRequested());
    EXPECT_EQ (peakOf (out), 0.0f);

    // One press starts it, and is no double tap of the dropped press nor of the release the
    // reload gave the pad at the same moment.
    rig.press (SamplePlayer::launchParam, 1.0f);
    rig.runBlock();
    rig.press (SamplePlayer::launchParam, 0.0f);
    out.clear();
    rig.run ((int) (4.5 * rate / padtest::block), out);
    EXPECT_TRUE (rig.pad.isLaunchRequested());
    EXPECT_GT (peakOf (out), 0.3f);
    EXPECT_FALSE (rig.pad.isStacking());
}

// ---- web answers, through the local service ---------------------------------------------

using Answer = TestWebService::Answer;

class SamplePlayerWebTest : public WebServiceTest
{
protected:
    juce::File wav (const juce::String& name, double seconds = 0.5)
    {
        return fixtures::writeAudio (roots.folder().getChildFile ("clips").getChildFile (name), rate, (int) (seconds * rate),
                                     fixtures::sine (220.0, rate));
    }

    bool load (const juce::File& f)
    {
        rig.pad.loadFile (f.getFullPathName());
        return waitForLoad (rig.pad, f.getFullPathName());
    }

    bool waitForClip (const juce::File& f)
    {
        return test::pumpUntil ([&] { return rig.pad.getClip().getPath() == f.getFullPathName()
                                             && ! rig.pad.getClip().isThreadRunning(); }, 20000);
    }

    padtest::PadRig rig;
};

TEST_F (SamplePlayerWebTest, audioInfoIsAskedByFileNameThenByIdAndTheAnswerReachesTheAsset)
{
    ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::json (R"({"id": 42, "owned": false, "preview_link": "https://media.example/42_p.mp3"})")));
    ASSERT_TRUE (load (wav ("take.wav")));

    ASSERT_TRUE (service.waitForRequests ("clip/get_audio_info/", 1));
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.pad.getAssetId() == 42; }));
    auto asset = rig.pad.getPresetMeta().getChildWithName ("asset");
    EXPECT_EQ (asset["preview_link"].toString(), "https://media.example/42_p.mp3");
    auto first = service.getRequests ("clip/get_audio_info/")[0];
    EXPECT_EQ (first.field ("filename"), "take.wav");
    EXPECT_FALSE (first.hasField ("id"));

    rig.pad.requestAudioInfo (false);
    ASSERT_TRUE (service.waitForRequests ("clip/get_audio_info/", 2));
    auto second = service.getRequests ("clip/get_audio_info/")[1];
    EXPECT_EQ (second.field ("id"), "42");
    EXPECT_FALSE (second.hasField ("filename"));
}

TEST_F (SamplePlayerWebTest, aMissingClipThatNoLibraryHoldsIsAskedOfTheStoreByFileNameAndFetched)
{
    const auto bytes = fixtures::fileBytes (wav ("store copy.wav"));
    const auto link = url ("media/77/Beat.wav");
    ASSERT_TRUE (service.script ("clip/get_audio_info/",
                                 Answer::json ("{\"id\": 77, \"owned\": true, \"download_link\": \"" + link.toString (false) + "\"}")));
    ASSERT_TRUE (service.script ("media/77/Beat.wav", Answer::bytes (bytes, "audio/wav")));

    juce::ValueTree state ("player0");
    const auto gone = roots.folder().getChildFile ("unplugged drive").getChildFile ("Beat.wav").getFullPathName();
    state.getOrCreateChildWithName ("samplePlayer", nullptr).setProperty ("path", gone, nullptr);
    rig.pad.loadExtraState (state);

    ASSERT_TRUE (service.waitForRequests ("clip/get_audio_info/", 1));
    EXPECT_EQ (service.getRequests ("clip/get_audio_info/")[0].field ("filename"), "Beat.wav");
    ASSERT_TRUE (waitForClip (getLocalFileForURL (link)));
    EXPECT_TRUE (rig.pad.hasAudio());
    EXPECT_EQ (rig.pad.getAssetId(), 77);
}

TEST_F (SamplePlayerWebTest, aLibraryItemDownloadsIntoTheCacheAndTheFinishedDownloadLoadsThePad)
{
    const auto bytes = fixtures::fileBytes (wav ("source.wav"));
    ASSERT_TRUE (service.script ("media/12/Beat.wav", Answer::bytes (bytes, "audio/wav")));
    const auto link = url ("media/12/Beat.wav");
    const auto cached = getLocalFileForURL (link);
    ASSERT_NE (cached, juce::File());

    juce::ValueTree item ("Sample");
    item.setProperty ("path", roots.folder().getChildFile ("gone.wav").getFullPathName(), nullptr);
    item.setProperty ("download_link", link.toString (false), nullptr);
    rig.pad.loadLibraryItem (item);
    ASSERT_TRUE (waitForClip (cached));
    EXPECT_TRUE (rig.pad.hasAudio());

    // Once cached, the item loads from the file without a new download.
    rig.pad.clearClip();
    rig.pad.loadLibraryItem (item);
    ASSERT_TRUE (waitForClip (cached));
    EXPECT_EQ (service.countRequests ("media/12/Beat.wav"), 1);
}

TEST_F (SamplePlayerWebTest, aFinishedPresetDownloadLoadsThePresetByName)
{
    API_Response done;
    const auto preset = roots.folder().getChildFile ("Presets").getChildFile ("Warm Pad.fx");
    done.url = juce::URL (preset);
    done.text = preset.getFullPathName();
    rig.pad.handleApiDownload (done);
    EXPECT_EQ (rig.pad.lastPresetRequest, "Warm Pad");
    EXPECT_FALSE (rig.pad.getClip().isLoading()) << "a preset file is never loaded as audio";
}

TEST_F (SamplePlayerWebTest, anOwnedPreviewFetchesItsFullClip)
{
    const auto full = fixtures::fileBytes (wav ("full.wav", 1.0));
    const auto link = url ("media/5/beat.wav");
    ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::json ("{\"download_link\": \"" + link.toString (false) + "\"}")));
    ASSERT_TRUE (service.script ("media/5/beat.wav", Answer::bytes (full, "audio/wav")));

    ASSERT_TRUE (load (wav ("beat_p.wav")));
    ASSERT_TRUE (rig.pad.isPreviewClip());
    rig.pad.setOwned (true);
    rig.pad.getAssetNode().setProperty ("id", 5, nullptr);

    ASSERT_TRUE (waitForClip (getLocalFileForURL (link)));
    bool askedForFull = false;
    for (auto& r : service.getRequests ("clip/get_audio_info/"))
        askedForFull = askedForFull || (r.field ("id") == "5" && r.field ("owned") == "1");
    EXPECT_TRUE (askedForFull);
    EXPECT_FALSE (rig.pad.isPreviewClip());
}

TEST_F (SamplePlayerWebTest, thePadsOwnAudioIsPostedOnceWithThePackUser)
{
    ASSERT_TRUE (service.script ("clip/upload_audio/", Answer::echo()));
    ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::json ("{}")));
    processUserData().setProperty ("id", 12, nullptr);
    const auto f = wav ("myTake.wav");
    ASSERT_TRUE (load (f));

    rig.pad.uploadOwnAudio();
    auto uploads = service.getRequests ("clip/upload_audio/");
    ASSERT_EQ (uploads.size(), 1);
    EXPECT_EQ (uploads[0].field ("user_id"), "12");
    EXPECT_EQ (uploads[0].field ("pack"), "User");
    EXPECT_EQ (uploads[0].field ("title"), "My Take");
    bool sentFile = false;
    for (auto& part : uploads[0].parts)
        sentFile = sentFile || (part.isFile && part.name == "audio_file" && part.fileName == "myTake.wav"
                                && (juce::int64) part.data.getSize() == f.getSize());
    EXPECT_TRUE (sentFile);

    // Audio the service already knows (the asset has an id) is not sent again.
    rig.pad.getAssetNode().setProperty ("id", 9, nullptr);
    rig.pad.uploadOwnAudio();
    EXPECT_EQ (service.countRequests ("clip/upload_audio/"), 1);
}

} // namespace sample_player_loading_test
