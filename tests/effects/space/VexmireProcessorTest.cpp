/*
 * Feeds whole blocks through a VexmireProcessor and checks the output against arithmetic done in
 * the test, or against a twin echo that hears the same samples. Test signals are functions of an
 * absolute sample index and a channel, and the rig counts that index across runs, so consecutive
 * runs join without a seam and twins stay aligned. Settings go in and are dispatched before the
 * audio they should affect. Later tests follow an impulse file instead: through saved state,
 * through loading in the background, and through an upload to a scripted web service.
 */
#include "effects/space/VexmireProcessor.h"
#include "core/Constants.h"
#include "core/InternalPluginFactory.h"
#include "core/ParameterChangeDispatcher.h"
#include "presets_library/PresetFiles.h"
#include "web/WebServiceFixture.h"
#include "SpaceTestKit.h"
#include <gtest/gtest.h>
#include <cmath>

namespace vexmire_processor_test
{

namespace
{
    constexpr double vexRate = 48000.0;
    constexpr int vexBlock = 512;

    /** An echo on the shared play head at 48 kHz; blocks run through the whole block path. */
    struct VexmireRig
    {
        // Rate, tempo and play head are in place before prepareToPlay is called. The shared data
        // is one object for all living rigs, and each rig writes the same values into it, so
        // several rigs in one test do not disturb each other.
        VexmireRig()
        {
            shared->sampleRate = vexRate;
            juce::AudioPlayHead::PositionInfo info;
            info.setBpm (120.0);
            shared->playHead.setPosition (info);
            echo.setPlayHead (&shared->playHead);
            echo.prepareToPlay (vexRate, vexBlock);
        }

        // Takes the value in the parameter's own units, such as 85 for a mix of 85 %, not in the 0
        // to 1 form. Dispatching at once means the change does not wait for a later dispatch
        // before the next run.
        void set (int index, float real)
        {
            echo.getParam (index)->setRealValue (real);
            dispatcher->dispatchNow();
        }

        // Asks signal for each sample, processes in blocks and collects the output per channel. A
        // remainder makes a shorter last block: n = 1000 gives 512 and then 488. channels must be
        // 1 or 2, and with 1 the second vector comes back empty.
        std::array<std::vector<float>, 2> run (const std::function<float (int, int)>& signal, int n, int channels = 2)
        {
            std::array<std::vector<float>, 2> out;
            juce::AudioBuffer<float> b (channels, vexBlock);
            juce::MidiBuffer midi;
            for (int done = 0; done < n; done += vexBlock)
            {
                const int len = juce::jmin (vexBlock, n - done);
                // The last argument keeps the allocation when a block is shorter. Old contents are
                // not cleared, which is fine because the loop below writes every sample.
                b.setSize (channels, len, false, false, true);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < len; ++i)
                        b.setSample (ch, i, signal (position + i, ch));
                // Input and output share the buffer, so it has to be filled afresh for each block.
                echo.processBlock (b, midi);
                for (int ch = 0; ch < channels; ++ch)
                    out[(size_t) ch].insert (out[(size_t) ch].end(), b.getReadPointer (ch), b.getReadPointer (ch) + len);
                // Carried over to the next run, so a second call continues the signal instead of
                // restarting it.
                position += len;
            }
            return out;
        }

        // Absolute index of the next sample to be fed. Tests read it to place an event inside the
        // coming run.
        int position = 0;
        // Declared before echo, so the shared data and the dispatcher exist before the processor
        // is built and are released after it is destroyed.
        juce::SharedResourcePointer<MySharedData> shared;
        juce::SharedResourcePointer<ParameterChangeDispatcher> dispatcher;
        VexmireProcessor echo;
    };

    // Both channels read one table of 65536 values, interleaved: frame 10 takes entries 20 and 21,
    // so left and right differ. It repeats after 32768 frames, longer than any noise run here.
    // Copies of the function share the table through the shared pointer.
    std::function<float (int, int)> noiseSignal (int seed)
    {
        auto n = std::make_shared<std::vector<float>> (space::noise (1 << 16, 0.3f, seed));
        return [n] (int i, int ch) { return (*n)[(size_t) (i * 2 + ch) % n->size()]; };
    }

    // Index of the first sample above 1e-6 in magnitude (-120 dB), or -1 when there is none. The
    // threshold keeps rounding residue from counting as a start.
    int onset (const std::vector<float>& x)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs (x[i]) > 1.0e-6f)
                return (int) i;
        return -1;
    }

    // Largest absolute difference from index from up to the end of the shorter signal. Extra
    // samples in the longer one are ignored, and an empty range gives 0.
    double worstDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from)
    {
        double worst = 0.0;
        for (size_t i = from; i < std::min (a.size(), b.size()); ++i)
            worst = std::max (worst, (double) std::abs (a[i] - b[i]));
        return worst;
    }
}

class VexmireProcessorTest : public test::DataRootsTest {};

TEST_F (VexmireProcessorTest, parametersLinkTheInnerProcessors)
{
    // Going through the factory also checks that number 39 yields this class.
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (39));
    auto* v = dynamic_cast<VexmireProcessor*> (made.get());
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v->getName(), "Vexmire");
    ASSERT_EQ (v->getNumParams(), (int) VexmireProcessor::numParams);
    const char* labels[] = { "Mix", "Push", "PreDelay", "Hi", "Mid Hi", "Mid", "Lo", "Out" };
    for (int i = 0; i < VexmireProcessor::numParams; ++i)
        EXPECT_EQ (v->getParam (i)->getName (20), labels[i]) << i;

    // The outer parameters are compared with the inner ones they drive. The tone controls run from
    // high to low while the equaliser's bands run from low to high, so parameter 3 pairs with band
    // 3 and parameter 6 with band 0.
    auto& comp = v->getCompressor();
    EXPECT_EQ (v->getParam (1)->getValueObject(), comp.getParamAt (CompressorProcessor::preGainIndex)->getValueObject());
    EXPECT_EQ (v->getParam (3)->getValueObject(), v->getEqualiser().getBandGainParam (3)->getValueObject());
    EXPECT_EQ (v->getParam (6)->getValueObject(), v->getEqualiser().getBandGainParam (0)->getValueObject());
    EXPECT_EQ (v->getParam (7)->getValueObject(), v->getOutputNode().getVolume().getValueObject());
    // Defaults are in the 0 to 1 form, so 0.85 is a mix of 85 %.
    EXPECT_NEAR (v->getParam (0)->getDefaultValue(), 0.85f, 1e-6f);
    EXPECT_FLOAT_EQ (comp.getParamAt (CompressorProcessor::thresholdIndex)->getRealValue(), -16.0f);
    EXPECT_NEAR (comp.getParamAt (CompressorProcessor::ratioIndex)->getNormalisedValue(), 0.75f, 1e-4f);
    EXPECT_FLOAT_EQ (comp.getParamAt (CompressorProcessor::autoReleaseIndex)->getRealValue(), 1.0f);
    // The convolution's latency is the whole of what the echo reports; the other stages add
    // nothing to it.
    EXPECT_EQ (v->getLatencySamples(), v->getConvolution().getLatencySamples());
}

TEST_F (VexmireProcessorTest, mixBlendsInputAndWetPath)
{
    // Twins hear the same input; the one at 100 % is the wet path alone.
    VexmireRig full, none, most;
    full.set (VexmireProcessor::mixIndex, 100.0f);
    none.set (VexmireProcessor::mixIndex, 0.0f);
    most.set (VexmireProcessor::mixIndex, 85.0f);
    const auto signal = noiseSignal (21);
    const int n = 16 * vexBlock;
    const auto wet = full.run (signal, n);
    const auto dry = none.run (signal, n);
    const auto mixed = most.run (signal, n);

    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<float> in ((size_t) n), blend ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            in[(size_t) i] = signal (i, ch);
            // A linear blend: an input of 0.2 and a wet sample of 0.1 should give 0.03 + 0.085 =
            // 0.115.
            blend[(size_t) i] = 0.15f * in[(size_t) i] + 0.85f * wet[(size_t) ch][(size_t) i];
        }
        // The first two blocks are left out, which gives the mix change 1024 samples to settle.
        // After that the dry output must equal the input bit for bit, so it is neither scaled nor
        // delayed.
        EXPECT_EQ (worstDifference (dry[(size_t) ch], in, 2 * vexBlock), 0.0) << ch;
        EXPECT_LT (worstDifference (mixed[(size_t) ch], blend, 2 * vexBlock), 1.0e-5) << ch;
        // Guards the check above: if the wet path merely passed the input through, any mix would
        // match the blend.
        EXPECT_GT (worstDifference (wet[(size_t) ch], in, 2 * vexBlock), 1.0e-3) << ch;
    }
}

TEST_F (VexmireProcessorTest, outLowersTheOutputOnceAndPostGainStaysAtZero)
{
    VexmireRig plain, quieter, pushed;
    for (auto* r : { &plain, &quieter, &pushed })
        r->set (VexmireProcessor::mixIndex, 50.0f);
    quieter.set (VexmireProcessor::outIndex, -6.0f);
    const auto signal = noiseSignal (4);
    const int n = 40 * vexBlock;
    const auto a = plain.run (signal, n)[0];
    const auto b = quieter.run (signal, n)[0];
    double sa = 0.0, sb = 0.0;
    // Only the second half is summed, well clear of the start.
    for (int i = n / 2; i < n; ++i)
    {
        sa += (double) a[(size_t) i] * a[(size_t) i];
        sb += (double) b[(size_t) i] * b[(size_t) i];
    }
    // The sums are energies, hence the factor 10: -6 dB is a ratio of about 0.251. A gain applied
    // twice would read -12.
    EXPECT_NEAR (10.0 * std::log10 (sb / sa), -6.0, 0.05);

    // A make-up the user sets on the compressor is gone by the next block.
    auto* post = pushed.echo.getCompressor().getParamAt (CompressorProcessor::postGainIndex);
    // Same mix and signal as plain, so the two 8-block runs joined must match the first 16 blocks
    // of a. The make-up gain is changed between them.
    const auto first = pushed.run (signal, 8 * vexBlock)[0];
    post->setRealValue (6.0f);
    const auto second = pushed.run (signal, 8 * vexBlock)[0];
    // The parameter itself has to return to 0, not just be left out of the sound.
    EXPECT_FLOAT_EQ (post->getRealValue(), 0.0f);
    std::vector<float> joined (first);
    joined.insert (joined.end(), second.begin(), second.end());
    EXPECT_LT (worstDifference (joined, a, 0), 1.0e-6);
}

TEST_F (VexmireProcessorTest, preDelayMovesTheWetPathAndMonoLeavesTheRightSilent)
{
    VexmireRig none, most;
    for (auto* r : { &none, &most })
        r->set (VexmireProcessor::mixIndex, 100.0f);
    most.set (VexmireProcessor::preDelayIndex, 200.0f);
    // The click falls in the sixth block, after some silence, and 16384 samples leave room for it
    // to appear 9600 samples later.
    auto impulse = [] (int i, int) { return i == 3000 ? 1.0f : 0.0f; };
    const auto a = none.run (impulse, 16384)[0];
    const auto b = most.run (impulse, 16384)[0];
    ASSERT_GE (onset (a), 3000);
    // 200 ms at 48 kHz is 9600 samples. Subtracting the onsets cancels the latency and any quiet
    // lead-in of the response, which both echoes share.
    EXPECT_EQ (onset (b) - onset (a), 9600);

    // A one-channel block sounds like a stereo one whose right side is silent.
    VexmireRig mono, stereo;
    for (auto* r : { &mono, &stereo })
        r->set (VexmireProcessor::mixIndex, 100.0f);
    const auto signal = noiseSignal (9);
    const auto m = mono.run (signal, 8 * vexBlock, 1)[0];
    const auto s = stereo.run ([&] (int i, int ch) { return ch == 0 ? signal (i, 0) : 0.0f; }, 8 * vexBlock, 2)[0];
    // Compared exactly, without a tolerance.
    EXPECT_EQ (m, s);
}

TEST_F (VexmireProcessorTest, aNaNBlockIsSilencedAndTheNextOneIsNot)
{
    VexmireRig rig;
    rig.set (VexmireProcessor::mixIndex, 85.0f);
    const auto signal = noiseSignal (2);
    rig.run (signal, 4 * vexBlock);
    // Four blocks have run, so this is 2048 + 100 = 2148, inside the next block. Both channels get
    // the bad sample.
    const int at = rig.position + 100;
    const auto hit = rig.run ([&] (int i, int ch) { return i == at ? std::numeric_limits<float>::quiet_NaN() : signal (i, ch); }, vexBlock);
    // The whole block must be zero on both channels, including the 100 samples before the bad one.
    for (auto& ch : hit)
        for (auto v : ch)
            ASSERT_EQ (v, 0.0f);
    // Finite output here shows that no bad value stayed behind in the state of a filter or delay.
    // The noise has a mean square of 0.03, so over 2048 samples the 15 % dry share alone amounts
    // to about 1.4.
    const auto after = rig.run (signal, 4 * vexBlock);
    double energy = 0.0;
    for (auto v : after[0])
    {
        ASSERT_TRUE (std::isfinite (v));
        energy += (double) v * v;
    }
    EXPECT_GT (energy, 1.0);
    EXPECT_FALSE (rig.echo.isFeedbackFlagged()) << "a not-a-number block is no feedback";
}

TEST_F (VexmireProcessorTest, aRunawayBlockFlagsFeedbackAndTheEchoStaysSilentUntilTheFlagIsCleared)
{
    VexmireRig rig;
    rig.set (VexmireProcessor::mixIndex, 85.0f);
    const auto signal = noiseSignal (3);
    const auto energyOf = [] (const std::array<std::vector<float>, 2>& out)
    {
        double e = 0.0;
        for (auto& ch : out)
            for (auto v : ch)
                e += (double) v * v;
        return e;
    };
    EXPECT_GT (energyOf (rig.run (signal, 4 * vexBlock)), 1.0);
    EXPECT_FALSE (rig.echo.isFeedbackFlagged());

    // Peaks reach about 300. The block that raises the flag must itself come out silent.
    const auto loud = rig.run ([&] (int i, int ch) { return 1000.0f * signal (i, ch); }, vexBlock);
    EXPECT_TRUE (rig.echo.isFeedbackFlagged());
    EXPECT_EQ (energyOf (loud), 0.0);
    EXPECT_EQ (energyOf (rig.run (signal, 4 * vexBlock)), 0.0) << "silent while flagged, whatever the input";

    // Only this call ends the silence; the ordinary input just before it did not.
    rig.echo.clearFeedbackFlag();
    EXPECT_GT (energyOf (rig.run (signal, 8 * vexBlock)), 1.0);
}

TEST_F (VexmireProcessorTest, anOwnImpulseSurvivesARoundTripAndWinsOverTheAsset)
{
    const auto folder = ConvolutionProcessor::getImpulseFolder();
    // One file lies outside the impulse folder and one inside it, so the path alone tells which
    // was loaded. writeWav creates the missing parent folder.
    const auto own = roots.folder().getChildFile ("mine/own room.wav");
    const auto asset = folder.getChildFile ("asset.wav");
    ASSERT_TRUE (space::writeWav (own, space::noise (64, 0.5f, 1), vexRate));
    ASSERT_TRUE (space::writeWav (asset, space::noise (64, 0.5f, 2), vexRate));

    VexmireRig source;
    source.echo.getConvolution().loadImpulseResponse (own.getFullPathName());
    juce::ValueTree saved ("Vexmire");
    source.echo.saveExtraState (saved);
    ASSERT_TRUE (saved.getChildWithName ("eq").isValid());

    // The preset's asset is the file its link maps to in the media cache.
    juce::ValueTree preset ("preset");
    preset.setProperty ("name", "Room", nullptr);
    preset.appendChild (juce::ValueTree ("asset").setProperty ("download_link", "https://example.invalid/API/Media/1/Vexmire/asset.wav", nullptr), nullptr);

    struct Case { bool withOwn; juce::File expected; };
    // Both cases use the same preset and saved state. Only the convolution child differs: with it
    // the user's own file must win, without it the preset's asset is used.
    for (auto c : { Case { true, own }, Case { false, asset } })
    {
        VexmireRig target;
        // The preset's metadata goes in before the state, so the asset is already known when
        // loadExtraState has to choose.
        target.echo.copyMetaFrom (preset);
        ASSERT_EQ (target.echo.getAssetFile(), asset);
        // A ValueTree is a reference to shared data, so removing a child without copying first
        // would change saved as well.
        auto state = saved.createCopy();
        if (! c.withOwn)
            state.removeChild (state.getChildWithName ("convolution"), nullptr);
        target.echo.loadExtraState (state);
        EXPECT_EQ (target.echo.getConvolution().getImpulseFile(), c.expected.getFullPathName()) << c.withOwn;
    }
}

// A new echo sounds like a room: it loads the shipped default preset, whose impulse the
// program installs on first use, and turns a click into a decaying tail.
TEST_F (VexmireProcessorTest, aNewEchoLoadsTheShippedRoomAndTurnsAClickIntoATail)
{
    VexmireRig rig;
    const auto impulse = ConvolutionProcessor::getImpulseFolder().getChildFile ("Small_Room.wav");
    ASSERT_TRUE (impulse.existsAsFile());
    EXPECT_TRUE (locatePresetFile ("Vexmire", VexmireProcessor::defaultPresetName).existsAsFile());
    EXPECT_EQ (rig.echo.getCurrentPresetName(), VexmireProcessor::defaultPresetName);
    EXPECT_TRUE (rig.echo.isAvailable());

    {
        // Measures the installed file on its own first: a decay between 0.2 and 1 second, timed at
        // the file's own rate. Only the left channel is read.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (impulse));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> ir (1, (int) reader->lengthInSamples);
        reader->read (&ir, 0, ir.getNumSamples(), 0, true, false);
        const std::vector<float> h (ir.getReadPointer (0), ir.getReadPointer (0) + ir.getNumSamples());
        EXPECT_GT (ir.getMagnitude (0, 0, ir.getNumSamples()), 0.5f);
        const auto decay = space::rt60 (h, reader->sampleRate);
        EXPECT_GT (decay, 0.2);
        EXPECT_LT (decay, 1.0);
    }

    // The preset's state reaches the convolution through the load thread; the engine then
    // swaps the response in on a later block.
    ASSERT_TRUE (test::pumpUntil ([&] {
        return rig.echo.getConvolution().getImpulseFile() == impulse.getFullPathName() && ! rig.echo.isLoadingOrBusy();
    }, 10000));
    // Fully wet, so the click itself cannot reach the output and pass for an onset.
    rig.set (VexmireProcessor::mixIndex, 100.0f);
    const auto silence = [] (int, int) { return 0.0f; };
    ASSERT_TRUE (test::pumpUntil ([&] {
        // Each poll also runs a block, because the response is swapped in only while audio is
        // processed.
        rig.run (silence, vexBlock);
        return rig.echo.getConvolution().getCurrentImpulseLength() > 1000;
    }, 10000));
    rig.run (silence, 8 * vexBlock);

    // The polling ran an unknown number of blocks, so the click is placed relative to the current
    // position and is the first sample of the next run.
    const int click = rig.position;
    const auto out = rig.run ([click] (int i, int) { return i == click ? 0.5f : 0.0f; }, (int) vexRate);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& y = out[(size_t) ch];
        const int start = onset (y);
        // Must hold before start is cast to size_t below, where -1 would become a huge index.
        ASSERT_GE (start, 0) << ch;
        double early = 0.0, total = 0.0;
        for (size_t i = (size_t) start; i < y.size(); ++i)
        {
            total += (double) y[i] * y[i];
            // The first 20 ms, which is 960 samples at 48 kHz.
            if (i < (size_t) start + (size_t) (0.02 * vexRate))
                early += (double) y[i] * y[i];
        }
        EXPECT_GT (total, 1.0e-4) << ch;
        EXPECT_LT (early / total, 0.8) << ch; // most of a click's energy would sit in its first sample
        const std::vector<float> tail (y.begin() + start, y.end());
        EXPECT_GT (space::rt60 (tail, vexRate), 0.1) << ch;
    }
}

class VexmireUploadTest : public WebServiceTest {};

TEST_F (VexmireUploadTest, uploadOwnAudioSendsTheImpulseWhileTheMessageLoopRuns)
{
    const auto file = roots.folder().getChildFile ("myRoomTone.wav");
    ASSERT_TRUE (space::writeWav (file, space::noise (256, 0.5f, 3), vexRate));
    // Scripted before the upload starts. The delay keeps the request open long enough for
    // isUploading() to be seen as true.
    ASSERT_TRUE (service.script ("/clip/upload_audio/",
                                 TestWebService::Answer::json ("{\"id\": 77, \"download_link\": \"https://example.invalid/media/x/myRoomTone.wav\"}")
                                     .withDelay (400)));

    VexmireProcessor echo;
    processUserData().setProperty ("id", 5, nullptr); // a processor starts from the shared user data
    echo.getConvolution().loadImpulseResponse (file.getFullPathName());
    echo.uploadOwnAudio();
    EXPECT_TRUE (echo.isUploading()); // the caller's thread is free at once

    ASSERT_TRUE (service.waitForRequests ("/clip/upload_audio/", 1, 10000));
    // The id in the scripted answer has to arrive at the echo while messages are being pumped.
    ASSERT_TRUE (test::pumpUntil ([&] { return echo.getAssetId() == 77; }, 10000));

    const auto request = service.getRequests ("/clip/upload_audio/")[0];
    EXPECT_EQ (request.field ("user_id"), "5");
    // The title comes from the file name: extension dropped, words split at the capitals and the
    // first letter raised.
    EXPECT_EQ (request.field ("title"), "My Room Tone");
    EXPECT_EQ (request.field ("pack"), "Vexmire");
    // Searches for the file part by its flag, so the order of the form's parts does not matter.
    // The pointer refers into request, which lives to the end of the test.
    const TestWebService::Part* filePart = nullptr;
    for (auto& p : request.parts)
        if (p.isFile)
            filePart = &p;
    ASSERT_NE (filePart, nullptr);
    const auto& part = *filePart;
    EXPECT_EQ (part.name, "audio_file");
    EXPECT_EQ (part.contentType, "audio/wav");
    EXPECT_EQ (part.fileName, "myRoomTone.wav");
    // An equal size shows that the WAV is sent whole, header included.
    EXPECT_EQ ((juce::int64) part.data.getSize(), file.getSize());
}

} // namespace vexmire_processor_test
