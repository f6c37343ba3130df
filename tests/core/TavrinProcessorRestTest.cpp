#include "core/TavrinProcessor.h"
#include "engine/SamplePlayer.h"
#include "support/HostTransport.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <functional>

namespace tavrin_processor_rest_test
{

namespace
{
    /** A main processor with eight loaded loop pads on a stopped transport, fed silence. */
    struct Rig
    {
        Rig (int blockSize, bool sleeps) : block (2, blockSize)
        {
            p.letPadsSleep = sleeps;
            p.makeTopLevel();
            p.autoLoadDefault = false;
            head.playing = false;
            p.setPlayHead (&head);
            p.prepareToPlay (48000.0, blockSize);
            while (p.getNumPads() < 8)
                p.addPad();
            for (int i = 0; i < 8; ++i)
                p.getPad (i)->getClip().setAudio (tone (220.0 * (i + 1), 96000), 48000.0);
        }

        static juce::AudioBuffer<float> tone (double hz, int samples)
        {
            juce::AudioBuffer<float> b (2, samples);
            for (int i = 0; i < samples; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, i, 0.1f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 48000.0));
            return b;
        }

        /** One block of the given input level (0: silence) and MIDI; the host moves on. */
        void run (float input = 0.0f)
        {
            block.clear();
            if (input != 0.0f)
                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (block.getWritePointer (ch), input, block.getNumSamples());
            p.processBlock (block, midi);
            midi.clear();
            head.advance (block.getNumSamples());
        }

        test::HostTransport head;
        TavrinProcessor p;
        juce::AudioBuffer<float> block;
        juce::MidiBuffer midi;
    };

    using Wake = std::function<void (Rig&)>;

    struct Case
    {
        const char* name;
        Wake wake;
        float input = 0.0f; // the level of the block after the wake
    };
}

class PadsAsleep : public test::DataRootsTest
{
protected:
    /** Two rigs, one whose resting pads may sleep and one whose pads are visited every
        block, settled into rest; the wake is done to both, then the transport starts and
        every pad is launched. Every block after the wake must be the same in both, sample
        for sample. */
    void expectTheSameAsPadsThatNeverSlept (const Case& c, int blockSize)
    {
        SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (blockSize));
        Rig asleep (blockSize, true), awake (blockSize, false);
        for (auto* rig : { &asleep, &awake })
            ASSERT_TRUE (test::pumpUntil ([rig] { return ! rig->p.isLoadingOrBusy(); }));
        const int settle = 2 * asleep.p.getPad (0)->restAfterSamples() / blockSize;
        juce::int64 sleptBefore = 0;
        for (int i = 0; i < settle + 34; ++i)
        {
            if (i == settle)
                sleptBefore = asleep.p.getBlocksPadsSlept();
            asleep.run();
            awake.run();
        }
        // Visited once in a while all the same.
        ASSERT_GE (asleep.p.getBlocksPadsSlept() - sleptBefore, 30);
        ASSERT_GT (asleep.p.getBlocksRestedWhole(), 0);
        ASSERT_EQ (awake.p.getBlocksPadsSlept(), 0);
        ASSERT_EQ (awake.p.getBlocksRestedWhole(), 0);

        c.wake (asleep);
        c.wake (awake);
        const auto slept = asleep.p.getBlocksPadsSlept();
        float loudest = 0.0f;
        // Launched while the transport plays, the loops enter at the next bar line.
        const int blocks = 3 * 96000 / blockSize;
        for (int i = 0; i < blocks; ++i)
        {
            if (i == 3)
                for (auto* rig : { &asleep, &awake })
                {
                    rig->head.playing = true;
                    for (int pad = 0; pad < rig->p.getNumPads(); ++pad)
                        rig->p.getPad (pad)->getParam (SamplePlayer::launchParam)->applyValue (1.0f, false, 0.0);
                }
            const float input = i == 0 ? c.input : 0.0f;
            asleep.run (input);
            awake.run (input);
            if (i == 0)
                EXPECT_EQ (asleep.p.getBlocksPadsSlept(), slept) << "the block after the wake left the pads asleep";
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < blockSize; ++s)
                    if (asleep.block.getSample (ch, s) != awake.block.getSample (ch, s))
                    {
                        ADD_FAILURE() << "block " << i << ", channel " << ch << ", sample " << s << ": "
                                      << asleep.block.getSample (ch, s) << " against " << awake.block.getSample (ch, s);
                        return;
                    }
            EXPECT_EQ (asleep.p.outputLevel[0].load(), awake.p.outputLevel[0].load()) << "block " << i;
            loudest = juce::jmax (loudest, awake.block.getMagnitude (0, 0, blockSize));
        }
        EXPECT_GT (loudest, 0.01f) << "nothing sounded: the comparison shows nothing";
    }
};

// Pads that all rest are left unvisited while nothing changes, and then the whole processor
// rests. Whatever could make a pad sound wakes them for the very next block, and from there
// they sound exactly as pads that never slept: the transport starting (on and off block
// boundaries), a launch, a seek, a new clip, a changed volume or play mode, a modulator, MIDI,
// input, a new pad, and the main processor's own strips and modulators.
TEST_F (PadsAsleep, wakeForTheNextBlockAndSoundAsPadsThatNeverSlept)
{
    const Case transport { "the transport starts", [] (Rig& r) { r.head.playing = true; } };
    for (int blockSize : { 64, 511, 512 })
        expectTheSameAsPadsThatNeverSlept (transport, blockSize);

    const Case cases[] = {
        { "a launch", [] (Rig& r) { r.p.getPad (3)->getParam (SamplePlayer::launchParam)->applyValue (1.0f, false, 0.0); } },
        { "a seek", [] (Rig& r) { r.p.getPad (2)->seekTo (12000); } },
        { "a new clip", [] (Rig& r) { r.p.getPad (5)->getClip().setAudio (Rig::tone (1000.0, 48000), 48000.0); } },
        { "a lower volume", [] (Rig& r) { r.p.getPad (1)->getOutputNode().getVolume().setRealValue (-12.0f); } },
        { "a one-shot started",
          [] (Rig& r) {
              r.p.getPad (4)->setPlayMode (SamplePlayer::oneShotMode);
              r.p.getPad (4)->startPlayback (-1, 1.0f);
          } },
        { "a modulator", [] (Rig& r) { r.p.getPad (6)->setModType (0, 1); } },
        { "a MIDI note", [] (Rig& r) { r.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0); } },
        { "input", [] (Rig&) {}, 0.2f },
        { "a new pad", [] (Rig& r) { r.p.addPad(); } },
        { "a lower loops volume", [] (Rig& r) { r.p.getParam (16)->setRealValue (-9.0f); } },
        { "a main modulator", [] (Rig& r) { r.p.setModType (0, 1); } },
    };
    for (auto& c : cases)
        expectTheSameAsPadsThatNeverSlept (c, 511);
}

} // namespace tavrin_processor_rest_test
