/*
 * Loads small generated files into AudioClip, or hands it buffers directly, and checks the audio,
 * path, saved state and written files that result. loadFile works on a background thread, so tests
 * wait for the loader to finish before reading the clip, and those that check lengths set the
 * sample rate first, since loading converts to it. Finished audio is published as a whole: getData
 * serves ordinary readers and getAudioData the audio thread, whose current block must outlive a
 * newer publication.
 */
#include "engine/AudioClip.h"
#include "core/Constants.h"
#include "engine/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <cmath>

namespace audio_clip_test
{

namespace
{
    /** Writes a stereo file with JUCE's own writers: a sine on a DC offset, so the edges are
        not silent unless asked. */
    juce::File writeFixture (const juce::File& file, double rate, int n, float amplitude, float offset = 0.0f, int bits = 24)
    {
        // Both channels carry the same sine, and the file's peak is about amplitude plus offset.
        const auto tone = fixtures::sine (220.0, rate, amplitude);
        return fixtures::writeAudio (file, rate, n, [=] (int ch, int i) { return offset + tone (ch, i); }, 2, {}, bits);
    }

    bool waitLoaded (AudioClip& clip)
    {
        // The loading flag and the thread are both checked, so on success no loader is left to
        // change the clip or touch its file. The limit is 20 s because some fixtures are long.
        return test::pumpUntil ([&] { return ! clip.isLoading() && ! clip.isThreadRunning(); }, 20000);
    }

    struct FileInfo { double rate = 0; juce::int64 length = 0; unsigned int bits = 0; juce::String format; };

    FileInfo inspect (const juce::File& f)
    {
        juce::AudioFormatManager m;
        m.registerBasicFormats();
        // createReaderFor hands over ownership and gives null for a file no registered format
        // reads. The caller then sees a length of 0 and its comparison fails.
        std::unique_ptr<juce::AudioFormatReader> r (m.createReaderFor (f));
        if (r == nullptr)
            return {};
        return { r->sampleRate, r->lengthInSamples, r->bitsPerSample, r->getFormatName() };
    }
}

class AudioClipTest : public test::DataRootsTest
{
protected:
    juce::File dir() const { return roots.folder().getChildFile ("clips"); }
};

TEST_F (AudioClipTest, FileAt44kLoadsAt48kNormalisedWithItsEdgeFadesKeptBeside)
{
    const int n = 44100; // one second
    // The peak is 0.05 + 0.05 = 0.1, so normalising to 0.707 multiplies by about 7. The offset at
    // the edges becomes about 0.35, well above the limits checked below.
    auto file = writeFixture (dir().getChildFile ("loop.wav"), 44100.0, n, 0.05f, 0.05f);
    AudioClip clip;
    clip.setSampleRate (48000.0);
    ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
    ASSERT_TRUE (waitLoaded (clip));

    auto data = clip.getData();
    EXPECT_EQ (data->buffer.getNumSamples(), (int) std::ceil (48000.0 * n / 44100.0));
    EXPECT_EQ (clip.getNumSamples(), data->buffer.getNumSamples());
    EXPECT_NEAR (data->buffer.getMagnitude (0, 0, data->buffer.getNumSamples()), 0.707f, 0.01f);
    // The offset makes both edges non-silent: 10 ms fades from and to 0 for one-shot play,
    // kept beside the audio, which stays as it was for loops.
    const int f = 480;
    const int length = data->buffer.getNumSamples();
    EXPECT_GT (data->buffer.getSample (0, 0), 0.2f);
    EXPECT_GT (std::abs (data->buffer.getSample (1, length - 1)), 0.1f);
    EXPECT_EQ (data->fadeInFrames, f);
    EXPECT_EQ (data->fadeOutFrames, f);
    struct Gain { double at; float gain; };
    // With 48000 samples and f = 480, the gain rises as at / f, so 120 gives 0.25. It falls as
    // (length - at) / f: one sample before the end gives 1/480, and f + 1 samples before the end
    // is still at full gain.
    for (auto g : { Gain { 0.0, 0.0f }, Gain { f / 4.0, 0.25f }, Gain { (double) f, 1.0f }, Gain { length / 2.0, 1.0f },
                    Gain { length - f - 1.0, 1.0f }, Gain { length - 1.0, 1.0f / f }, Gain { (double) length, 0.0f } })
        EXPECT_NEAR (data->edgeGainAt (g.at), g.gain, 1.0e-6f) << g.at;
    EXPECT_EQ (clip.getPath(), file.getFullPathName());

    // Level arrays summarise it once asked for.
    clip.computeLevels (512.0f);
    // A partly filled last block counts as one: 48000 / 512 is 93.75, so 94 levels.
    EXPECT_EQ (clip.getLevels (0).size(), (data->buffer.getNumSamples() + 511) / 512);
    EXPECT_GT (clip.getLevels (1)[10], 0.1f);
}

TEST_F (AudioClipTest, NormalisingStopsAt40DbAndLongClipsKeepTheirLevel)
{
    struct Case { float peak; double seconds; float expectedPeak; };
    // The clip's own rate is 8 kHz here, so a 61 s clip stays small.
    const Case cases[] = { { 0.1f, 1.0, 0.707f }, { 0.005f, 1.0, 0.005f }, { 0.1f, 61.0, 0.1f } };
    // A peak of 0.1 needs about 17 dB to reach 0.707 and gets it. A peak of 0.005 would need about
    // 43 dB and is left unchanged, not raised by 40. The 61 s clip keeps its 0.1 although the gain
    // needed is small.
    for (const auto& c : cases)
    {
        // The same file name is rewritten for each case, so each needs a new clip: one that
        // already held the path would not load it again.
        auto file = writeFixture (dir().getChildFile ("n.wav"), 8000.0, (int) (8000.0 * c.seconds), c.peak, 0.0f, 32);
        AudioClip clip;
        clip.setSampleRate (8000.0);
        ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
        ASSERT_TRUE (waitLoaded (clip));
        auto data = clip.getData();
        EXPECT_NEAR (data->buffer.getMagnitude (0, 0, data->buffer.getNumSamples()), c.expectedPeak, c.expectedPeak * 0.01f)
            << c.peak << " " << c.seconds;
        // A sine starting at 0 gets no fade-in.
        EXPECT_EQ (data->fadeInFrames, 0);
        // Sample 1 of the sine is 0.172 of the peak, about 0.122 for a peak of 0.707. A fade-in
        // would make it far smaller.
        EXPECT_NEAR (data->buffer.getSample (0, 1), c.expectedPeak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 / 8000.0), 1.0e-3f);
    }
}

TEST_F (AudioClipTest, SamePathTwiceDoesNotReloadAndStopDuringLoadLeavesItEmpty)
{
    // Twenty seconds of audio make it likely that the loader is still busy when clear is called.
    auto file = writeFixture (dir().getChildFile ("long.flac"), 48000.0, 48000 * 20, 0.3f);
    AudioClip clip;
    clip.setSampleRate (48000.0);
    ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
    clip.clear(); // stops the loader at its next chunk
    // Nothing is pumped before these checks, so clear has to return with the thread already
    // stopped and the path forgotten. The forgotten path is what lets the same file load again
    // below.
    EXPECT_FALSE (clip.isLoading());
    EXPECT_FALSE (clip.isThreadRunning());
    EXPECT_EQ (clip.getNumSamples(), 0);
    EXPECT_EQ (clip.getPath(), "");

    ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
    ASSERT_TRUE (waitLoaded (clip));
    EXPECT_EQ (clip.getNumSamples(), 48000 * 20);
    // A repeated path still reports success, and the checks that follow look at once for a loader
    // that should not have been started.
    EXPECT_TRUE (clip.loadFile (file.getFullPathName()));
    EXPECT_FALSE (clip.isThreadRunning());
    EXPECT_FALSE (clip.isLoading());

    // Nothing, a folder, or a file no format reads: an empty clip.
    auto junk = dir().getChildFile ("junk.wav");
    junk.replaceWithText ("not audio");
    for (const auto& bad : { juce::String(), dir().getFullPathName(), junk.getFullPathName() })
    {
        AudioClip other;
        other.setSampleRate (48000.0);
        // The return value is ignored here: what matters is that the clip settles and stays empty.
        other.loadFile (bad);
        ASSERT_TRUE (waitLoaded (other));
        EXPECT_EQ (other.getNumSamples(), 0) << bad;
    }
}

TEST_F (AudioClipTest, OnlyCachedPreviewsAreDeleted)
{
    auto ownLoop = writeFixture (dir().getChildFile ("loop.wav"), 48000.0, 4800, 0.3f);
    // The preview is paired by name, loop.wav with loop_p.mp3. Both folders get the same
    // arrangement, so only the location can explain a difference.
    auto ownPreview = dir().getChildFile ("loop_p.mp3");
    ownPreview.replaceWithText ("preview");
    auto cachedLoop = writeFixture (userDownloadsFolder.getChildFile ("beat.wav"), 48000.0, 4800, 0.3f);
    auto cachedPreview = userDownloadsFolder.getChildFile ("beat_p.mp3");
    cachedPreview.replaceWithText ("preview");

    AudioClip a, b;
    a.loadFile (ownLoop.getFullPathName());
    b.loadFile (cachedLoop.getFullPathName());
    // Both loads must be over before the previews are looked at, or a deletion still to come would
    // be missed.
    waitLoaded (a);
    waitLoaded (b);
    EXPECT_TRUE (ownPreview.existsAsFile());
    EXPECT_FALSE (cachedPreview.existsAsFile());
}

TEST_F (AudioClipTest, WritesWavOrFlacByExtensionThroughATemporaryFile)
{
    AudioClip clip;
    clip.setAudio (juce::AudioBuffer<float> (2, 3000), 48000.0);
    struct Case { const char* name; const char* format; unsigned int bits; };
    // Only WAV is written with 32 bits; AIFF and FLAC get 24. The upper-case name shows that the
    // extension is matched without regard to case.
    const Case cases[] = { { "a.wav", "WAV file", 32 }, { "b.WAV", "WAV file", 32 }, { "c.aiff", "AIFF file", 24 }, { "d.flac", "FLAC file", 24 } };
    for (const auto& c : cases)
    {
        auto target = dir().getChildFile ("out").getChildFile (c.name);
        // The test does not create the "out" folder itself, so the first write has to.
        ASSERT_TRUE (clip.writeToFile (target)) << c.name;
        const auto info = inspect (target);
        EXPECT_EQ (info.length, 3000) << c.name;
        EXPECT_EQ (info.bits, c.bits) << c.name;
        EXPECT_EQ (info.format, c.format) << c.name;
        // A successful write makes the target the clip's own path.
        EXPECT_EQ (clip.getPath(), target.getFullPathName());
    }
    // Only the targets remain, no temporary files beside them.
    EXPECT_EQ (dir().getChildFile ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 4);
    // Counting again with hidden files included catches a temporary file that the count above
    // would pass over.
    EXPECT_EQ (dir().getChildFile ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 4);

    const auto before = clip.getPath();
    // An empty File cannot be written, and a failed write must leave the path as it was.
    EXPECT_FALSE (clip.writeToFile (juce::File()));
    EXPECT_EQ (clip.getPath(), before);
}

TEST_F (AudioClipTest, StateNamesTheFileAndOlderChildrenAreRead)
{
    auto file = writeFixture (dir().getChildFile ("s.wav"), 48000.0, 4800, 0.3f);
    AudioClip clip;
    clip.setSampleRate (48000.0);
    clip.loadFile (file.getFullPathName());
    ASSERT_TRUE (waitLoaded (clip));
    juce::ValueTree tree ("samplePlayer");
    clip.saveState (tree);
    EXPECT_EQ (tree["path"].toString(), file.getFullPathName());
    EXPECT_EQ (tree["fileToLoad"].toString(), file.getFullPathName());

    juce::ValueTree old ("samplePlayer");
    // The older layout keeps the path on an "AudioClip" child instead of on the tree itself.
    old.getOrCreateChildWithName ("AudioClip", nullptr).setProperty ("path", file.getFullPathName(), nullptr);
    AudioClip restored;
    restored.setSampleRate (48000.0);
    // loadState only starts the load, so the wait below is needed, and the rate is set beforehand
    // so that the 4800 samples stay unconverted.
    restored.loadState (old);
    ASSERT_TRUE (waitLoaded (restored));
    EXPECT_EQ (restored.getNumSamples(), 4800);

    // A Windows-style path of the same file is read in this platform's form.
    EXPECT_EQ (AudioClip::normaliseStoredPath (file.getFullPathName().replaceCharacter ('/', '\\')), file.getFullPathName());
}

TEST_F (AudioClipTest, AudioThreadTakesPublicationsWithoutFreeing)
{
    AudioClip clip;
    EXPECT_EQ (clip.getAudioData(), nullptr);
    clip.setAudio (juce::AudioBuffer<float> (2, 100), 48000.0);
    // This is a borrowed pointer: it stays valid while newer audio is published, until the next
    // getAudioData call.
    auto* first = clip.getAudioData();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->buffer.getNumSamples(), 100);

    juce::AudioBuffer<float> second (2, 200);
    clip.setAudio (std::move (second), 48000.0);
    // The audio thread's block keeps its old take until it asks again...
    EXPECT_EQ (first->buffer.getNumSamples(), 100);
    // Asking again gives up the first block, so `first` must not be read from here on.
    auto* now = clip.getAudioData();
    EXPECT_EQ (now->buffer.getNumSamples(), 200);
    // ...and the one it let go of is released off the audio thread.
    clip.collectGarbage();
    // Collecting must spare the block that the audio thread still holds.
    EXPECT_EQ (clip.getAudioData(), now);
}

TEST_F (AudioClipTest, Mp3LoadsThroughTheMp3Reader)
{
    const auto encoder = juce::File ("/usr/bin/lame");
    if (! encoder.existsAsFile())
        GTEST_SKIP() << "no MP3 encoder (Debian package lame) to make the fixture";
    auto wav = writeFixture (dir().getChildFile ("m.wav"), 44100.0, 44100, 0.3f, 0.0f, 16);
    auto mp3 = dir().getChildFile ("m.mp3");
    juce::ChildProcess lame;
    ASSERT_TRUE (lame.start (juce::StringArray { encoder.getFullPathName(), "--quiet", wav.getFullPathName(), mp3.getFullPathName() }));
    lame.waitForProcessToFinish (30000);
    ASSERT_TRUE (mp3.existsAsFile());
    AudioClip clip;
    clip.setSampleRate (48000.0);
    ASSERT_TRUE (clip.loadFile (mp3.getFullPathName()));
    ASSERT_TRUE (waitLoaded (clip));
    // One second should give about 48000 samples, but MP3 encoding does not keep the exact length,
    // so only a lower bound is checked. The peak gets a wider tolerance for the same lossy coding.
    EXPECT_GT (clip.getNumSamples(), 46000);
    EXPECT_NEAR (clip.getData()->buffer.getMagnitude (0, 0, clip.getNumSamples()), 0.707f, 0.02f);
}

} // namespace audio_clip_test
