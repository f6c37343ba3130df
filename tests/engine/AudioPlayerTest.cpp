/*
 * Plays local files and web previews through AudioPlayer by calling its audio callback directly,
 * one block at a time, and checks what it adds to the buffer. prepareToPlay has to come first,
 * since loading depends on the output rate. A local file is ready when loadFile returns, while
 * loadUrl fetches in the background and needs the message loop pumped. A scripted test service
 * answers the web requests and counts them, which shows when no new fetch was made.
 */
#include "engine/AudioPlayer.h"
#include "engine/AudioFixtures.h"
#include "web/WebServiceFixture.h"
#include <gtest/gtest.h>

namespace audio_player_test
{

using Answer = TestWebService::Answer;

namespace
{
    constexpr int block = 512;

    /** One output block with a bed already in it, as the main processor's mix has. */
    juce::AudioBuffer<float> runBlock (AudioPlayer& player, float bed = 0.0f, int n = block)
    {
        // A new AudioBuffer's samples are undefined, so either branch has to fill it before the
        // player adds to it.
        juce::AudioBuffer<float> out (2, n);
        if (bed == 0.0f)
            out.clear();
        else
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (out.getWritePointer (ch), bed, n);
        // The channel info refers to `out` over its whole length, so the player mixes straight
        // into the buffer returned here.
        player.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        return out;
    }
}

class AudioPlayerTest : public test::DataRootsTest
{
protected:
    juce::File file (const juce::String& name) const { return roots.folder().getChildFile ("audio").getChildFile (name); }
};

TEST_F (AudioPlayerTest, nothingLoadsBeforeTheOutputRateIsKnown)
{
    auto f = fixtures::writeAudio (file ("a.wav"), 48000.0, 4800, fixtures::constant (0.5f));
    AudioPlayer player;
    // The early load is dropped and leaves no item behind, so loading the same file after
    // prepareToPlay is not taken for a repeat.
    player.loadFile (f);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_TRUE (player.getLoadedFile().isEmpty());

    player.prepareToPlay (block, 48000.0);
    // Three seconds at 48000 give 144000 samples, and the download limit is ten times that.
    EXPECT_EQ (player.getMaxPreviewSamples(), 144000);
    EXPECT_EQ (player.getDownloadLimit(), 1440000);
    player.loadFile (f);
    EXPECT_TRUE (player.isPlaying());
    EXPECT_EQ (player.getLoadedFile(), f.getFullPathName());
}

TEST_F (AudioPlayerTest, decodesAtMostThreeSecondsAndConvertsToTheOutputRate)
{
    // The cap is counted at the output rate but applied to file samples: 132300 of them from a 48
    // kHz file become 121550 after conversion and truncation. The shorter files stay below it, and
    // 22050 samples at half the output rate double to 44100.
    struct Case { double fileRate; int fileSamples, fileChannels; double outRate; int expectedLength, expectedChannels; };
    const Case cases[] = {
        // 3 s at 44.1 kHz of file samples, converted by 48000/44100 and truncated.
        { 48000.0, 192000, 2, 44100.0, (int) (132300.0 / (48000.0 / 44100.0)), 2 },
        // Shorter than the cap at the output rate: every sample, the file's own channels.
        { 44100.0, 22050, 1, 44100.0, 22050, 1 },
        // A mono file converted comes out stereo.
        { 22050.0, 22050, 1, 44100.0, 44100, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " -> " + juce::String (c.outRate));
        auto f = fixtures::writeAudio (file ("t.wav"), c.fileRate, c.fileSamples,
                                       fixtures::sine (1000.0, c.fileRate), c.fileChannels);
        AudioPlayer player;
        player.prepareToPlay (block, c.outRate);
        player.loadFile (f);
        ASSERT_TRUE (player.isPlaying());
        EXPECT_EQ (player.getPreviewLength(), c.expectedLength);
        EXPECT_EQ (player.getNumPreviewChannels(), c.expectedChannels);

        // Still a 0.5 amplitude 1 kHz tone at the output rate, whatever the converter's
        // delay: fit sine and cosine over a block well inside and look at the rest.
        for (int b = 0; b < 10; ++b)
            runBlock (player);
        // Ten blocks skip 5120 samples, past the converter's start and far from the end of even
        // the shortest case.
        auto out = runBlock (player);
        const double w = 2.0 * juce::MathConstants<double>::pi * 1000.0 / c.outRate;
        double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
        for (int i = 0; i < block; ++i)
        {
            // The second channel is read, so a mono file must reach the right output too.
            const double s = std::sin (w * i), co = std::cos (w * i), y = out.getSample (1, i);
            ss += s * s; sc += s * co; cc += co * co; ys += y * s; yc += y * co;
        }
        // Solves the two least-squares equations for the sine and cosine weights. Any delay only
        // moves weight between the two, so their hypot is still the tone's amplitude.
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, bb = (yc * ss - ys * sc) / det;
        double err = 0.0, ref = 0.0;
        for (int i = 0; i < block; ++i)
        {
            const double fit = a * std::sin (w * i) + bb * std::cos (w * i);
            err += std::pow (out.getSample (1, i) - fit, 2.0);
            ref += fit * fit;
        }
        // Amplitude alone would not reveal distortion or noise, so what the fit leaves over must
        // also stay below 2% of the fitted tone in RMS terms.
        EXPECT_NEAR (std::hypot (a, bb), 0.5, 0.01);
        EXPECT_LT (std::sqrt (err / ref), 0.02) << "converted audio is not the source's tone";
    }
}

TEST_F (AudioPlayerTest, theBlockThatReachesTheEndFadesOutOverTheBlockAndStops)
{
    // Length 1024 ends exactly on the second block; 700 ends inside it.
    for (int length : { 1024, 700 })
    {
        SCOPED_TRACE (length);
        auto f = fixtures::writeAudio (file ("dc.wav"), 48000.0, length, fixtures::constant (0.5f));
        AudioPlayer player;
        player.prepareToPlay (block, 48000.0);
        player.loadFile (f);

        auto first = runBlock (player, 0.25f);
        for (int i = 0; i < block; i += 97)
            EXPECT_NEAR (first.getSample (0, i), 0.75f, 1e-4f) << "an earlier block plays at unit gain over the bed";
        EXPECT_TRUE (player.isPlaying());

        auto last = runBlock (player, 0.25f);
        // Samples left for the last block: 512 for length 1024 and 188 for length 700.
        const int d = length - block;
        for (int k = 0; k < block; ++k)
        {
            // The ramp spans the whole block even when the audio ends sooner. With 188 samples
            // left, the last one still has gain 1 - 187/512, about 0.63, and after it the bed is
            // alone.
            const float expected = 0.25f + (k < d ? 0.5f * (1.0f - (float) k / (float) block) : 0.0f);
            ASSERT_NEAR (last.getSample (1, k), expected, 1e-4f) << "sample " << k;
        }
        EXPECT_FALSE (player.isPlaying());
        // Reaching the end also rewinds the position.
        EXPECT_EQ (player.getPlayPosition(), 0);

        auto after = runBlock (player, 0.25f);
        // Once stopped, the player must leave the bed exactly as it was, neither clearing nor
        // scaling it.
        EXPECT_EQ (after.getMagnitude (0, block), 0.25f);
    }
}

TEST_F (AudioPlayerTest, stopSilencesFirstAndForgetsTheItemTheSecondTime)
{
    auto f = fixtures::writeAudio (file ("a.wav"), 48000.0, 48000, fixtures::constant (0.5f));
    AudioPlayer player;
    player.prepareToPlay (block, 48000.0);
    player.loadFile (f);
    ASSERT_TRUE (player.isPlaying());

    player.stop();
    EXPECT_FALSE (player.isPlaying());
    // The reported name is already empty although the item is still held, so an empty name does
    // not mean that the next load will start playback.
    EXPECT_TRUE (player.getLoadedFile().isEmpty());
    player.loadFile (f);
    EXPECT_FALSE (player.isPlaying()) << "the item is still loaded, so loading it again does nothing";

    player.stop();
    player.loadFile (f);
    EXPECT_TRUE (player.isPlaying()) << "a forgotten item loads afresh";
}

TEST_F (AudioPlayerTest, pathsFromViewsRestartTheSoundingFileAndStopOnNothing)
{
    auto f = fixtures::writeAudio (file ("a.wav"), 48000.0, 48000, fixtures::constant (0.5f));
    auto junk = file ("junk.wav");
    junk.replaceWithText ("not audio");
    AudioPlayer player;
    player.prepareToPlay (block, 48000.0);

    player.loadPath (f.getFullPathName());
    ASSERT_TRUE (player.isPlaying());
    runBlock (player);
    runBlock (player);
    // The position has to have moved to 1024 first, or the restart at 0 would prove nothing.
    ASSERT_EQ (player.getPlayPosition(), 2 * block);

    player.loadPath (f.getFullPathName());
    EXPECT_TRUE (player.isPlaying());
    EXPECT_EQ (player.getPlayPosition(), 0);

    player.loadPath ("relative/a.wav");
    EXPECT_TRUE (player.isPlaying()) << "a relative path is ignored";

    // Unlike the relative path, an absolute path to a missing file stops what is playing.
    player.loadPath (file ("missing.wav").getFullPathName());
    EXPECT_FALSE (player.isPlaying());

    player.stop();
    // This file exists but cannot be decoded, so nothing may play and the cleared block must stay
    // silent.
    player.loadPath (junk.getFullPathName());
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (runBlock (player).getMagnitude (0, block), 0.0f);
}

TEST_F (AudioPlayerTest, refusesPlainHttpAwayFromLoopback)
{
    AudioPlayer player;
    player.prepareToPlay (block, 48000.0);
    player.loadUrl (juce::URL ("http://example.com/previews/a_p.mp3"));
    // Nothing is pumped first, so these checks see the state loadUrl itself leaves behind.
    EXPECT_FALSE (player.isFetching());
    EXPECT_FALSE (player.isPlaying());
}

class AudioPlayerWebTest : public WebServiceTest
{
protected:
    juce::File wav (const juce::String& name, int n, float level) const
    {
        return fixtures::writeAudio (roots.folder().getChildFile (name), 48000.0, n, fixtures::constant (level));
    }
};

TEST_F (AudioPlayerWebTest, aWebPreviewIsFetchedByGetAndPlaysAndRestartsWhileSounding)
{
    // The service sends these bytes as its answer, and the answer is scripted before the player
    // asks for it.
    const auto bytes = fixtures::fileBytes (wav ("p.wav", 24000, 0.5f));
    ASSERT_TRUE (service.script ("audioclip/download/loop_p.wav", Answer::bytes (bytes, "audio/wav")));
    const auto link = url ("audioclip/download/loop_p.wav").withParameter ("id", "7");

    AudioPlayer player;
    player.prepareToPlay (block, 48000.0);
    player.loadUrl (link);
    ASSERT_TRUE (test::pumpUntil ([&] { return player.isPlaying(); }));
    // The query parameter is part of the item's name, so the text compared includes it.
    EXPECT_EQ (player.getLoadedFile(), link.toString (true));
    EXPECT_EQ (player.getPreviewLength(), 24000);
    EXPECT_NEAR (runBlock (player).getSample (0, 100), 0.5f, 1e-3f);

    auto requests = service.getRequests ("audioclip/download/loop_p.wav");
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0].method, "GET");

    player.loadUrl (link);
    EXPECT_EQ (player.getPlayPosition(), 0);
    EXPECT_TRUE (player.isPlaying());
    // A fetch started by mistake gets 100 ms to reach the service before the requests are counted.
    test::pumpFor (100);
    EXPECT_EQ (service.countRequests ("audioclip/download/loop_p.wav"), 1) << "the sounding address restarts, no fetch";
}

TEST_F (AudioPlayerWebTest, aStalledWebItemHoldsUpNeitherTheMessageLoopNorTheAudioNorALocalLoad)
{
    // The two levels differ, 0.9 from the web and 0.25 locally, so a sample shows which item is
    // sounding.
    const auto bytes = fixtures::fileBytes (wav ("p.wav", 24000, 0.9f));
    ASSERT_TRUE (service.script ("audioclip/download/slow_p.wav", Answer::bytes (bytes, "audio/wav").withStall (64, 60000)));
    const auto local = wav ("local.wav", 48000, 0.25f);

    {
        // The inner scope destroys the player while its second fetch is still stalled, before the
        // test ends.
        AudioPlayer player;
        player.prepareToPlay (block, 48000.0);
        player.loadUrl (url ("audioclip/download/slow_p.wav"));

        // The message loop runs while the server holds the answer back.
        ASSERT_TRUE (service.waitForRequests ("audioclip/download/slow_p.wav", 1));
        test::pumpFor (200);
        EXPECT_TRUE (player.isFetching());
        EXPECT_FALSE (player.isPlaying());

        // A local file loads at once and its blocks play; the stalled item never replaces it.
        player.loadFile (local);
        ASSERT_TRUE (player.isPlaying());
        // Four blocks are 2048 of 48000 samples, so the fade at the end plays no part.
        for (int b = 0; b < 4; ++b)
            EXPECT_NEAR (runBlock (player).getSample (0, 10), 0.25f, 1e-3f);
        // Cancelling may take a moment, so up to two seconds are allowed; the check below decides
        // whether it happened.
        test::pumpUntil ([&] { return ! player.isFetching(); }, 2000);
        EXPECT_FALSE (player.isFetching()) << "the superseded fetch was cancelled";
        EXPECT_EQ (player.getLoadedFile(), local.getFullPathName());

        // A new stalled fetch is still running when the player goes away.
        player.stop();
        // The first stop silences the local file and the second forgets it.
        player.stop();
        player.loadUrl (url ("audioclip/download/slow_p.wav"));
        // The count covers the whole test, so 2 means that the second fetch has reached the
        // service and is under way.
        ASSERT_TRUE (service.waitForRequests ("audioclip/download/slow_p.wav", 2));
    }
    // Getting here at all is the proof: a destructor that waited for the stalled answer would hold
    // the test up at the closing brace.
    SUCCEED() << "the player's destructor cancelled the stalled fetch";
}

} // namespace audio_player_test
