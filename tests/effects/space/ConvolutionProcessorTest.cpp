/*
 * Checks how a convolution processor finds, loads, limits and downloads impulse responses, and how
 * it convolves with them. Tests of the sound write a wave file, hand its name or path to the
 * processor and call waitForImpulseLength before they measure, since a load need not have reached
 * the engine when the call returns. The fetch tests script the answers of a test web service
 * first, then load a state that names a missing file and pump messages until the download has
 * become the current impulse.
 */
#include "effects/space/ConvolutionProcessor.h"
#include "core/Constants.h"
#include "web/WebServiceFixture.h"
#include "SpaceTestKit.h"
#include <gtest/gtest.h>
#include <cmath>

namespace convolution_processor_test
{

namespace
{
    /** A convolution on the shared play head; blocks go through its own step. */
    struct ConvolutionRig
    {
        explicit ConvolutionRig (double sampleRate = 44100.0, int blockSize = 512) : rate (sampleRate), block (blockSize)
        {
            shared->sampleRate = rate;
            conv.setPlayHead (&shared->playHead);
            conv.prepareToPlay (rate, block);
        }

        std::vector<float> run (const std::vector<float>& x)
        {
            std::vector<float> out;
            juce::AudioBuffer<float> b (2, block);
            juce::MidiBuffer midi;
            for (size_t start = 0; start < x.size(); start += (size_t) block)
            {
                // The last block holds what is left: 1000 samples in blocks of 512 run as 512 and
                // 488.
                const int n = (int) std::min ((size_t) block, x.size() - start);
                b.setSize (2, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    b.copyFrom (ch, 0, x.data() + start, n);
                conv.process (b, midi);
                out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + n);
            }
            return out;
        }

        /** Runs silence until the engine runs a response of that length, then past the
            crossfade into it. */
        bool waitForImpulseLength (int length)
        {
            const std::vector<float> silence ((size_t) block, 0.0f);
            // 2000 tries with 5 ms of sleep after each miss give a load at least ten seconds
            // before the wait fails.
            for (int tries = 0; tries < 2000; ++tries)
            {
                run (silence);
                if (conv.getCurrentImpulseLength() == length)
                {
                    // A tenth of a second, 4410 samples at 44.1 kHz; a test that measured sooner
                    // could catch a blend of the old and new response.
                    run (std::vector<float> ((size_t) (0.1 * rate), 0.0f));
                    return true;
                }
                juce::Thread::sleep (5);
            }
            return false;
        }

        double rate;
        int block;
        // Declared before conv and so destroyed after it, as conv is given a pointer to the play
        // head inside.
        juce::SharedResourcePointer<MySharedData> shared;
        ConvolutionProcessor conv;
    };

    /** A response with no near-silent ends, so trimming keeps all of it. */
    std::vector<float> roomOf (int length, int seed)
    {
        auto h = space::noise (length, 0.5f, seed);
        // The offset takes the sign of the sample, so no value falls below 0.05 in size while the
        // noise part decays. Halfway through, 0.4 becomes 0.05 + 0.4 x exp (-1.5), about 0.139.
        for (size_t i = 0; i < h.size(); ++i)
            h[i] = (h[i] >= 0.0f ? 0.05f : -0.05f) + h[i] * std::exp (-3.0f * (float) i / (float) length);
        return h;
    }

    juce::ValueTree stateNaming (const juce::String& file, const juce::String& presetName = {})
    {
        juce::ValueTree state ("ImpulseTester");
        state.setProperty ("file", file, nullptr);
        if (presetName.isNotEmpty())
            state.setProperty ("preset_name", presetName, nullptr);
        return state;
    }
}

class ConvolutionProcessorTest : public test::DataRootsTest {};

TEST_F (ConvolutionProcessorTest, convolvesLikeTheNormalisedFirWithTheLatencyItReports)
{
    const auto h = roomOf (64, 11);
    const auto file = ConvolutionProcessor::getImpulseFolder().getChildFile ("room.wav");
    ASSERT_TRUE (space::writeWav (file, h, 44100.0));

    ConvolutionRig rig;
    rig.conv.loadExtraState (stateNaming ("room.wav"));
    EXPECT_EQ (rig.conv.getImpulseFile(), file.getFullPathName());
    ASSERT_TRUE (rig.waitForImpulseLength (64));

    double energy = 0.0;
    for (auto v : h)
        energy += (double) v * v;
    // The expected response is scaled so that the root of its summed squares is 0.125, whatever
    // the level of the file.
    auto scaled = h;
    for (auto& v : scaled)
        v = (float) (v * 0.125 / std::sqrt (energy));

    const auto x = space::noise (8192, 0.5f, 12);
    const auto y = rig.run (x);
    const auto expected = space::directFir (x, scaled);
    double worst = 0.0;
    for (size_t i = 0; i < y.size(); ++i)
        worst = std::max (worst, (double) std::abs (y[i] - expected[i]));
    EXPECT_LT (worst, 1.0e-5);

    // The delay the output shows against the ideal response is the latency reported.
    int bestLag = -1;
    double best = -1.0;
    // Correlates the output, shifted back by each lag, with the ideal response; the strict
    // comparison keeps the smaller lag on a tie.
    for (int lag = 0; lag < 1024; ++lag)
    {
        double s = 0.0;
        for (size_t i = 0; i + (size_t) lag < y.size(); ++i)
            s += (double) y[i + (size_t) lag] * expected[i];
        if (s > best)
        {
            best = s;
            bestLag = lag;
        }
    }
    EXPECT_EQ (bestLag, rig.conv.getLatencySamples());
}

TEST_F (ConvolutionProcessorTest, stateNamesLeadIntoTheImpulseFolderOnly)
{
    const auto folder = ConvolutionProcessor::getImpulseFolder();
    const auto h = roomOf (64, 3);
    const auto elsewhere = roots.folder().getChildFile ("elsewhere/own.wav");
    // x.wav exists in the parent folder and two_words.wav in the impulse folder, so the rows that
    // expect nothing are turned down for their path or empty name, not because a file is absent.
    for (auto f : { folder.getChildFile ("sub/x.wav"), folder.getChildFile ("z.wav"), folder.getChildFile ("w.wav"),
                    folder.getChildFile ("two_words.wav"), folder.getParentDirectory().getChildFile ("x.wav"), elsewhere })
        ASSERT_TRUE (space::writeWav (f, h, 44100.0)) << f.getFullPathName();

    struct Case { juce::String file, presetName; juce::File expected; };
    // Separators of either kind work, an absolute path is used where it exists, and otherwise its
    // last part is looked up in the folder. A preset name helps only beside a file name: "two
    // words" finds two_words.wav, but not when the file is empty.
    const Case cases[] = {
        { "sub/x.wav", {}, folder.getChildFile ("sub/x.wav") },
        { "sub\\x.wav", {}, folder.getChildFile ("sub/x.wav") },
        { elsewhere.getFullPathName(), {}, elsewhere },
        { "/nowhere/at/all/z.wav", {}, folder.getChildFile ("z.wav") },   // moved here from another machine
        { "C:\\Impulses\\w.wav", {}, folder.getChildFile ("w.wav") },
        { "missing.wav", "two words", folder.getChildFile ("two_words.wav") },
        { "../x.wav", {}, {} },
        { "sub/../../x.wav", {}, {} },
        { "", "two words", {} },
    };
    for (auto& c : cases)
    {
        // A new processor per row keeps one row's impulse from passing for the next one's.
        ConvolutionProcessor conv;
        conv.loadExtraState (stateNaming (c.file, c.presetName));
        EXPECT_EQ (conv.getImpulseFile(), c.expected == juce::File() ? juce::String() : c.expected.getFullPathName()) << c.file;
    }
}

TEST_F (ConvolutionProcessorTest, resetForgetsTheFileAndStatesKeepOnlyExistingOnes)
{
    const auto file = ConvolutionProcessor::getImpulseFolder().getChildFile ("kept.wav");
    ASSERT_TRUE (space::writeWav (file, roomOf (64, 5), 44100.0));
    ConvolutionRig rig;
    rig.conv.loadImpulseResponse (file.getFullPathName());
    ASSERT_TRUE (rig.waitForImpulseLength (64));

    juce::ValueTree saved ("ImpulseTester");
    rig.conv.saveExtraState (saved);
    EXPECT_EQ (saved.getProperty ("file").toString(), file.getFullPathName());

    // After the reset the engine runs a response of length 1, which is why the wait further down
    // asks for 1.
    rig.conv.reset();
    juce::ValueTree after ("ImpulseTester");
    rig.conv.saveExtraState (after);
    EXPECT_FALSE (after.hasProperty ("file"));
    // Back to no impulse: the input passes unchanged.
    ASSERT_TRUE (rig.waitForImpulseLength (1));
    const auto x = space::noise (2048, 0.5f, 6);
    const auto y = rig.run (x);
    double worst = 0.0;
    // Comparing equal indices also requires that the input comes through without delay.
    for (size_t i = 0; i < x.size(); ++i)
        worst = std::max (worst, (double) std::abs (y[i] - x[i]));
    EXPECT_LT (worst, 1.0e-5);

    EXPECT_FALSE (rig.conv.loadImpulseResponse (roots.folder().getChildFile ("none.wav").getFullPathName()));
    EXPECT_FALSE (rig.conv.loadImpulseResponse ({}));
    EXPECT_EQ (rig.conv.getImpulseFile(), "");
}

TEST_F (ConvolutionProcessorTest, aFileNoFormatReadsIsReportedAndTheLoadedImpulseStays)
{
    const auto good = ConvolutionProcessor::getImpulseFolder().getChildFile ("room.wav");
    ASSERT_TRUE (space::writeWav (good, roomOf (64, 5), 44100.0));
    const auto garbage = roots.folder().getChildFile ("noise.wav");
    ASSERT_TRUE (garbage.replaceWithText ("this is not a wave file at all"));
    const auto empty = roots.folder().getChildFile ("empty.wav");
    {
        // A valid header with no sample frames.
        juce::WavAudioFormat wav;
        // The writer owns the released stream and completes the file when it is destroyed at the
        // end of this scope, so the file is ready only after that.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (empty.createOutputStream().release(), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
    }
    const auto folder = roots.folder().getChildFile ("hall.wav");
    ASSERT_TRUE (folder.createDirectory());

    ConvolutionRig rig;
    EXPECT_TRUE (rig.conv.loadImpulseResponse (good.getFullPathName()));
    ASSERT_TRUE (rig.waitForImpulseLength (64));
    for (const auto& bad : { garbage, empty, folder })
    {
        EXPECT_FALSE (rig.conv.loadImpulseResponse (bad.getFullPathName())) << bad.getFileName();
        EXPECT_EQ (rig.conv.getImpulseFile(), good.getFullPathName()) << bad.getFileName();
    }
    // room.wav does lie in the impulse folder, but this call takes full paths; looking up bare
    // names is left to loadExtraState.
    EXPECT_FALSE (rig.conv.loadImpulseResponse ("room.wav")) << "a relative path";
    EXPECT_EQ (rig.conv.getNumImpulseLoads(), 1);
    EXPECT_EQ (rig.conv.getCurrentImpulseLength(), 64);
}

TEST_F (ConvolutionProcessorTest, longImpulsesStopAtThreeSecondsOfTheRate)
{
    const auto file = ConvolutionProcessor::getImpulseFolder().getChildFile ("hall.wav");
    ASSERT_TRUE (space::writeWav (file, roomOf (4 * 44100, 8), 44100.0));

    ConvolutionRig rig;
    rig.conv.loadImpulseResponse (file.getFullPathName());
    ASSERT_TRUE (rig.waitForImpulseLength (3 * 44100));

    // A higher rate reads the file again with the larger limit: all four seconds.
    rig.shared->sampleRate = 96000.0;
    // waitForImpulseLength takes the length of its crossfade run from the rig's rate, which has to
    // follow the shared one.
    rig.rate = 96000.0;
    rig.conv.prepareToPlay (96000.0, 512);
    EXPECT_EQ (rig.conv.getNumImpulseLoads(), 2);
    // The limit counts file samples against the engine's rate: 3 x 96000 = 288000 is more than the
    // 176400 in the file, so all are read and resampled to 384000.
    EXPECT_TRUE (rig.waitForImpulseLength (4 * 96000));
}

// Scripts the two answers a fetch needs: the info reply that carries a download link, and the clip
// behind that link.
class ConvolutionFetchTest : public WebServiceTest
{
protected:
    juce::String linkTo (const juce::String& name) const
    {
        return service.getBaseAddress() + "media/API/Media/1/Vexmire/" + name;
    }

    void scriptClip (const juce::String& name, int delayMs = 0)
    {
        auto wav = space::wavBytes (roomOf (64, name.hashCode() & 0xff), 44100.0);
        ASSERT_TRUE (service.script ("/media/API/Media/1/Vexmire/" + name,
                                     TestWebService::Answer::bytes (wav, "audio/wav").withDelay (delayMs)));
    }

    static juce::String infoAnswer (const juce::String& link)
    {
        return "{\"id\": 4, \"download_link\": \"" + link + "\"}";
    }
};

TEST_F (ConvolutionFetchTest, aMissingImpulseIsFetchedByThePresetNameAndLoadsOnArrival)
{
    scriptClip ("two_words_room.wav");
    ASSERT_TRUE (service.script ("/clip/get_audio_info/", TestWebService::Answer::json (infoAnswer (linkTo ("two_words_room.wav")))));

    ConvolutionRig rig;
    rig.conv.loadExtraState (stateNaming ("missing.wav", "two words"));
    EXPECT_EQ (rig.conv.getImpulseFile(), "");

    // The file is stored under the name in the link, not under the preset name that was asked for.
    const auto expected = ConvolutionProcessor::getImpulseFolder().getChildFile ("two_words_room.wav");
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.conv.getImpulseFile() == expected.getFullPathName(); }, 10000));
    EXPECT_TRUE (rig.waitForImpulseLength (64));
    EXPECT_FALSE (rig.conv.isFetchPending());

    const auto requests = service.getRequests ("/clip/get_audio_info/");
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0].fieldNames(), juce::StringArray ({ "pack", "file" }));
    EXPECT_EQ (requests[0].field ("pack"), "Vexmire");
    EXPECT_EQ (requests[0].field ("file"), "two words");
}

TEST_F (ConvolutionFetchTest, ofTwoDownloadsOnlyTheNewestRequestLoadsAndOnlyOnce)
{
    scriptClip ("first.wav", 1500);
    scriptClip ("second.wav");
    // The answers are handed out in order, so the first request gets the slow link and the second
    // the quick one.
    ASSERT_TRUE (service.script ("/clip/get_audio_info/",
                                 juce::Array<TestWebService::Answer> { TestWebService::Answer::json (infoAnswer (linkTo ("first.wav"))),
                                                                       TestWebService::Answer::json (infoAnswer (linkTo ("second.wav"))) }));
    ConvolutionProcessor conv;
    conv.loadExtraState (stateNaming ("a.wav", "first room"));
    // Waits until the slow download has reached the service, so that the second state overtakes
    // one already under way.
    ASSERT_TRUE (service.waitForRequests ("/media/API/Media/1/Vexmire/first.wav", 1, 10000));

    conv.loadExtraState (stateNaming ("b.wav", "second room"));
    const auto folder = ConvolutionProcessor::getImpulseFolder();
    ASSERT_TRUE (test::pumpUntil ([&] { return conv.getImpulseFile() == folder.getChildFile ("second.wav").getFullPathName(); }, 10000));

    // The older download lands later and changes nothing.
    ASSERT_TRUE (test::pumpUntil ([&] { return conv.getWebClient().getNumRunningDownloads() == 0
                                                && folder.getChildFile ("first.wav").existsAsFile(); }, 10000));
    // Gives a late callback from the older download time to arrive, so that a wrong load would
    // show in the checks.
    test::pumpFor (300);
    EXPECT_EQ (conv.getImpulseFile(), folder.getChildFile ("second.wav").getFullPathName());
    // One load in all: the newer file was loaded once and the older one not at all.
    EXPECT_EQ (conv.getNumImpulseLoads(), 1);
}

} // namespace convolution_processor_test
