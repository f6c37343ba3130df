#include "core/TavrinProcessor.h"
#include "engine/AudioFixtures.h"
#include "engine/DamagedClipFixtures.h"
#include "engine/SamplePlayer.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <malloc.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <unordered_map>

namespace damaged_clip_files_test
{

// A musician's library holds damaged and odd files. What the host hears and keeps when a
// pad meets one, through the main processor as a host drives it.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    /** Bytes the heap has handed out and not taken back, in every arena. */
    juce::int64 heapInUse()
    {
        const auto info = mallinfo2();
        return (juce::int64) info.uordblks + (juce::int64) info.hblkhd;
    }

    struct Head : juce::AudioPlayHead
    {
        Head()
        {
            info.setBpm (120.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            info.setIsPlaying (true);
            info.setPpqPosition (0.0);
        }
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        void advance (int n) { info.setPpqPosition (*info.getPpqPosition() + n * *info.getBpm() / (60.0 * rate)); }
        PositionInfo info;
    };

    /** The main processor as a host drives it: prepared, transport playing, pad 0's notices
        caught. */
    struct HostRig
    {
        HostRig()
        {
            main.makeTopLevel();
            main.setPlayHead (&head);
            main.prepareToPlay (rate, block);
            EXPECT_TRUE (test::pumpUntil ([this] { return ! main.isLoadingOrBusy(); }));
            pad().showNotice = [this] (const juce::String& text) { notices.add (text); };
        }

        SamplePlayer& pad() const { return *main.getPad (0); }

        /** One host block; returns its peak and whether every sample was finite. */
        float runBlock (bool& finite)
        {
            juce::AudioBuffer<float> io (2, block);
            io.clear();
            juce::MidiBuffer midi;
            main.processBlock (io, midi);
            head.advance (block);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    finite = finite && std::isfinite (io.getSample (ch, i));
            return io.getMagnitude (0, block);
        }

        /** Peak over seconds of host blocks; false in finite when any sample was not. */
        float render (double seconds, bool& finite)
        {
            float peak = 0.0f;
            for (int b = 0; b < (int) (seconds * rate / block); ++b)
                peak = juce::jmax (peak, runBlock (finite));
            return peak;
        }

        /** Starts a load and runs host blocks until it has ended; returns its duration in ms
            and the heap's largest growth seen meanwhile. */
        double load (const juce::File& file, juce::int64& heapGrowth)
        {
            const auto before = heapInUse();
            heapGrowth = 0;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            pad().loadFile (file.getFullPathName());
            bool finite = true;
            EXPECT_TRUE (test::pumpUntil ([&] {
                runBlock (finite);
                heapGrowth = juce::jmax (heapGrowth, heapInUse() - before);
                return ! pad().isLoadingOrBusy() && ! pad().getClip().isWorking();
            }, 60000));
            EXPECT_TRUE (test::deliverPending());
            EXPECT_TRUE (finite);
            return juce::Time::getMillisecondCounterHiRes() - start;
        }

        /** A launch press, as the pad's learned note makes it. */
        void press()
        {
            auto* launch = pad().getParam (SamplePlayer::launchParam);
            launch->applyValue (1.0f, false, 0.0);
            bool finite = true;
            runBlock (finite);
            launch->applyValue (0.0f, false, 0.0);
        }

        /** Pad 0's "samplePlayer" child in the state the host reads. */
        juce::ValueTree savedPadState()
        {
            juce::MemoryBlock state;
            main.getStateInformation (state);
            auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
            return tree.getChildWithName ("Tavrin").getChildWithName ("player0").getChildWithName ("samplePlayer");
        }

        Head head;
        TavrinProcessor main;
        juce::StringArray notices;
    };

    juce::File sineWav (const juce::File& file, double seconds, float amplitude = 0.5f)
    {
        return fixtures::writeAudio (file, rate, (int) (seconds * rate), fixtures::sine (440.0, rate, amplitude));
    }

    /** One second of sine with 65,536 cue points, each with a label. */
    juce::File cueChunkWav (const juce::File& file)
    {
        constexpr int cues = 65536;
        std::unordered_map<juce::String, juce::String> map;
        map["NumCuePoints"] = juce::String (cues);
        map["NumCueLabels"] = juce::String (cues);
        for (int i = 0; i < cues; ++i)
        {
            const auto cue = "Cue" + juce::String (i);
            map[cue + "Identifier"] = juce::String (i + 1);
            map[cue + "Order"] = juce::String (i);
            map[cue + "ChunkID"] = juce::String (0x61746164); // "data"
            map[cue + "ChunkStart"] = "0";
            map[cue + "BlockStart"] = "0";
            map[cue + "Offset"] = juce::String (i % 48000);
            const auto label = "CueLabel" + juce::String (i);
            map[label + "Identifier"] = juce::String (i + 1);
            map[label + "Text"] = "marker " + juce::String (i);
        }
        juce::StringPairArray metadata;
        metadata.addUnorderedMap (map);
        return fixtures::writeAudio (file, rate, (int) rate, fixtures::sine (440.0, rate), 2, metadata);
    }

    juce::File lyingHeaderWav (const juce::File& file) { return damaged_clips::lyingHeaderWav (file, rate); }

    /** A WAV header claiming more frames than a pad may hold, over a sparse file that really
        is that long. */
    juce::File overlongWav (const juce::File& file)
    {
        constexpr juce::int64 frames = AudioClip::maxFrames + 4096;
        constexpr juce::int64 dataBytes = frames * 4; // 16-bit stereo
        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        header.writeInt ((int) (juce::uint32) (dataBytes + 36));
        header.write ("WAVEfmt ", 8);
        header.writeInt (16);
        header.writeShort (1);
        header.writeShort (2);
        header.writeInt ((int) rate);
        header.writeInt ((int) rate * 4);
        header.writeShort (4);
        header.writeShort (16);
        header.write ("data", 4);
        header.writeInt ((int) (juce::uint32) dataBytes);
        file.deleteFile();
        juce::FileOutputStream out (file);
        out.write (header.getData(), header.getDataSize());
        out.setPosition ((juce::int64) header.getDataSize() + dataBytes - 1);
        out.writeByte (0);
        out.flush();
        return file;
    }

    using damaged_clips::randomBytes;

    juce::File nonFiniteWav (const juce::File& file) { return damaged_clips::nonFiniteWav (file, rate); }

    /** Presses the pad as a one-shot at the clip's own rate and returns the peak of seconds
        of output after it. (A loop pad's tempo fit would change the rate.) */
    float pressAndListen (HostRig& rig, double seconds, bool& finite)
    {
        rig.pad().setPlayMode (SamplePlayer::oneShotMode);
        rig.pad().getParam (SamplePlayer::tempoParam)->setRealValue (1.0f);
        rig.press();
        return rig.render (seconds, finite);
    }
}

class DamagedClipFilesTest : public test::DataRootsTest
{
protected:
    juce::File file (const juce::String& name) const { return roots.folder().getChildFile ("library").getChildFile (name); }

    void SetUp() override { file ("x").getParentDirectory().createDirectory(); }
};

TEST_F (DamagedClipFilesTest, aDamagedFileNeitherHangsNorBlowsUpNorPlaysJunkAndThePadTakesAGoodClipAfter)
{
    // The level a good clip plays at through a fresh processor.
    const auto good = sineWav (file ("good.wav"), 1.0);
    float reference = 0.0f;
    {
        HostRig fresh;
        juce::int64 growth = 0;
        fresh.load (good, growth);
        bool finite = true;
        reference = pressAndListen (fresh, 0.5, finite);
        ASSERT_GT (reference, 0.3f);
    }

    struct Case
    {
        const char* name;
        std::function<juce::File (const juce::File&)> make;
        double maxLoadMs;     // a hang guard, generous for a loaded machine: speed is measured in bench/
        const char* notice;   // a part of the notice; empty for none
        bool keepsAudio;      // false: the file is refused
    };
    const Case cases[] = {
        { "markers.wav", cueChunkWav, 10000.0, "", true },
        { "lying.wav", lyingHeaderWav, 10000.0, "holds less audio than its header claims", true },
        { "overlong.wav", overlongWav, 10000.0, "too long", false },
        { "junk.mp3", [] (const juce::File& f) { return randomBytes (f, 65536); }, 10000.0, "could not be loaded", false },
        { "empty.wav", [] (const juce::File& f) { f.deleteFile(); f.create(); return f; }, 10000.0, "holds no audio", false },
        { "broken.wav", nonFiniteWav, 10000.0, "damaged samples", true },
        { "single.wav", [] (const juce::File& f) { return fixtures::writeAudio (f, rate, 1, fixtures::constant (0.5f)); },
          10000.0, "", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostRig rig;
        const auto damaged = c.make (file (c.name));
        ASSERT_TRUE (damaged.existsAsFile());

        juce::int64 growth = 0;
        const double ms = rig.load (damaged, growth);
        EXPECT_LT (ms, c.maxLoadMs);

        // The heap holds at most twice the audio kept, beside a margin for the reader's
        // own bookkeeping; the lying header once asked for 4 GiB.
        const auto held = (juce::int64) rig.pad().getClip().getNumSamples() * 2 * (juce::int64) sizeof (float);
        EXPECT_LT (growth, 2 * held + (32 << 20)) << growth;

        if (*c.notice == 0)
            EXPECT_TRUE (rig.notices.isEmpty()) << rig.notices.joinIntoString (" | ");
        else
        {
            ASSERT_EQ (rig.notices.size(), 1) << rig.notices.joinIntoString (" | ");
            EXPECT_TRUE (rig.notices[0].contains (c.notice)) << rig.notices[0];
            EXPECT_TRUE (rig.notices[0].contains (c.name)) << rig.notices[0];
        }

        EXPECT_EQ (rig.pad().getClip().getNumSamples() > 0, c.keepsAudio);
        const auto saved = rig.savedPadState();
        if (c.keepsAudio)
        {
            EXPECT_EQ (saved["fileToLoad"].toString(), damaged.getFullPathName());
        }
        else
        {
            // The refused file keeps its place in the session, to be tried again once mended.
            EXPECT_EQ (saved["path"].toString(), damaged.getFullPathName());
            EXPECT_EQ (rig.pad().getMissingClipName(), damaged.getFileName());
        }

        // A press on an empty pad would arm a recording: a refused file is only listened to.
        bool finite = true;
        const float peak = c.keepsAudio ? pressAndListen (rig, 1.0, finite) : rig.render (1.0, finite);
        EXPECT_TRUE (finite);
        EXPECT_LE (peak, reference * 1.01f);

        // The same pad then loads and plays a good clip at its level.
        rig.notices.clear();
        rig.load (good, growth);
        EXPECT_TRUE (rig.notices.isEmpty()) << rig.notices.joinIntoString (" | ");
        const float after = pressAndListen (rig, 0.5, finite);
        EXPECT_TRUE (finite);
        EXPECT_NEAR (after, reference, 0.02f * reference);
    }
}

TEST_F (DamagedClipFilesTest, aRealMp3StillLoadsAndPlaysAtItsLevel)
{
    const auto source = sineWav (file ("source.wav"), 1.0);
    const auto mp3 = fixtures::encodeMp3 (source, file ("real.mp3"), "Real");
    if (mp3 == juce::File())
        GTEST_SKIP() << "the lame encoder is not installed: no MP3 can be made for this test";

    HostRig rig;
    juce::int64 growth = 0;
    rig.load (mp3, growth);
    EXPECT_TRUE (rig.notices.isEmpty()) << rig.notices.joinIntoString (" | ");
    EXPECT_GT (rig.pad().getClip().getNumSamples(), (int) (0.9 * rate));
    bool finite = true;
    EXPECT_NEAR (pressAndListen (rig, 0.5, finite), 0.707f, 0.1f);
    EXPECT_TRUE (finite);
}

} // namespace damaged_clip_files_test
