/*
 * Checks that a block longer than the prepared size sounds just as if the host had sent
 * prepared-size blocks. One test records what the process step receives and compares lengths,
 * positions and MIDI exactly. The others render the same input twice through fresh processors, in
 * blocks of 512 and of 4096, and compare the samples. That works only if nothing else differs
 * between the renders, so render() waits for loading, parameter messages and LFO tables before the
 * first block.
 */
#include "core/InternalPluginFactory.h"
#include "core/PlayHeadPiece.h"
#include "core/TavrinProcessor.h"
#include "effects/time_colour/LfoEffect.h"
#include "effects/time_colour/FlangerProcessor.h"
#include "effects/time_colour/ChorusProcessor.h"
#include "effects/time_colour/RingModProcessor.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerTestKit.h"
#include "support/HostTransport.h"
#include "support/TestEnvironment.h"
#include "support/TestProcessors.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace internal_plugin_pieces_test
{

// A host may send a block longer than the one it prepared for; the block path then runs it
// in prepared-size pieces, and the sound must be the one the host would have had from
// prepared-size blocks.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int prepared = 512;

    /** Notes what each process step was handed: its length, where the host's position put
        it, and the MIDI it saw, at host sample positions. */
    class PieceRecorder : public test::PassThroughProcessor
    {
    public:
        PieceRecorder() : test::PassThroughProcessor (1) {}

        void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            // The position is read within each step, so it shows what the play head reports for
            // this piece and not for the whole host block.
            const auto pos = PlayHeadPiece::positionOf (getPlayHead());
            // Without a position the piece is noted at -1, which no expected value matches.
            const auto at = pos.hasValue() ? *pos->getTimeInSamples() : -1;
            lengths.push_back (buffer.getNumSamples());
            starts.push_back (at);
            for (const auto m : midi)
                events.push_back (at + m.samplePosition);
            // The output tells which host sample it belongs to.
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (0, i, (float) (at + i));
        }

        std::vector<int> lengths;
        std::vector<juce::int64> starts, events;
    };

    float inputAt (juce::int64 sample, int channel)
    {
        // Depends on nothing but the absolute sample and the channel, so the input is the same
        // however it is cut into blocks. The channel shifts the first sine's phase, which makes
        // swapped or duplicated channels show up.
        return 0.3f * (float) std::sin (0.0573 * (double) sample + channel) + 0.1f * (float) std::sin (0.0011 * (double) sample);
    }

    /** True once no LFO table of the effect is being drawn on its renderer thread, which
        publishes it whenever it is done. */
    bool wavesDrawn (InternalPlugin& p)
    {
        std::vector<WaveGenProcessor*> lfos;
        if (auto* l = dynamic_cast<LfoEffect*> (&p))
            lfos.push_back (&l->getLfo());
        // The ring modulator has three generators: its own carrier and those of the flanger and
        // chorus inside it.
        if (auto* r = dynamic_cast<RingModProcessor*> (&p))
            lfos.insert (lfos.end(), { &r->getCarrier(), &r->getFlanger().getLfo(), &r->getChorus().getLfo() });
        // For an effect of another type the list is empty, none_of returns true, and there is no
        // wait.
        return std::none_of (lfos.begin(), lfos.end(), [] (WaveGenProcessor* w) { return w->getGenerator()->isRenderPending(); });
    }

    /** Prepares at 48 kHz / 512 and renders total samples in host blocks of blockSize;
        returns both channels one after the other. */
    std::vector<float> render (InternalPlugin& p, test::HostTransport& head, int blockSize, int total)
    {
        p.setPlayHead (&head);
        p.prepareToPlay (rate, prepared);
        EXPECT_TRUE (test::pumpUntil ([&p] { return ! p.isLoadingOrBusy(); }, 20000));
        EXPECT_TRUE (test::deliverPending()); // settings changes reach linked parameters first
        // A table that arrived during the render would change the sound at a moment set by thread
        // timing, and two equal runs could then differ.
        EXPECT_TRUE (test::pumpUntil ([&p] { return wavesDrawn (p); }));
        // Left fills the first half and right the second: sample i of channel ch lies at ch *
        // total + i.
        std::vector<float> out ((size_t) (2 * total));
        juce::AudioBuffer<float> io (2, blockSize);
        juce::MidiBuffer midi;
        // The total has to be a multiple of the block size, as each pass writes a full block into
        // out. 4 * 4096 is 32 blocks of 512 or 4 of 4096.
        for (int start = 0; start < total; start += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    io.setSample (ch, i, inputAt (start + i, ch));
            midi.clear();
            p.processBlock (io, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    out[(size_t) (ch * total + start + i)] = io.getSample (ch, i);
            // Moved after the block, so that during processBlock the position is that of the
            // block's first sample.
            head.advance (blockSize);
        }
        return out;
    }

    float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        float d = 0.0f;
        // A NaN or infinity on either side makes the result infinite, and the maximum keeps it so.
        // Without this a NaN could slip through the comparison. Both renders need the same length.
        for (size_t i = 0; i < a.size(); ++i)
            d = std::isfinite (a[i]) && std::isfinite (b[i]) ? juce::jmax (d, std::abs (a[i] - b[i])) : INFINITY;
        return d;
    }

    /** Where two renders first part by more than the tolerance (for the failure message). */
    juce::String firstDifference (const std::vector<float>& a, const std::vector<float>& b, float tolerance)
    {
        const auto half = a.size() / 2;
        for (size_t i = 0; i < a.size(); ++i)
            if (! (std::abs (a[i] - b[i]) <= tolerance))
                return "channel " + juce::String ((int) (i / half)) + ", sample " + juce::String ((int) (i % half)) + ": "
                       + juce::String (a[i]) + " against " + juce::String (b[i]);
        return "none";
    }

    void enableEverything (InternalPlugin& p)
    {
        // Matches the parameter's own name as well as its display name, so a switch labelled in
        // just one of them is turned on too.
        for (auto* mp : p.getParams())
            if (mp->getParamName().containsIgnoreCase ("enable") || mp->getName (100).containsIgnoreCase ("enable"))
                mp->applyValue (1.0f, true);
    }

    class InternalPluginPiecesTest : public test::DataRootsTest
    {
    };
}

TEST_F (InternalPluginPiecesTest, aLongerBlockReachesTheStepInPreparedPiecesAtTheirHostPositionsWithTheirMidi)
{
    PieceRecorder p;
    test::HostTransport head;
    // A start other than zero tells host positions apart from offsets within the block.
    head.samples = 1000;
    p.setPlayHead (&head);
    p.prepareToPlay (rate, prepared);
    ASSERT_TRUE (test::pumpUntil ([&p] { return ! p.isLoadingOrBusy(); }));
    // Past the fade in from the dry input that follows loading.
    for (int b = 0; b < 4; ++b)
    {
        juce::AudioBuffer<float> warm (2, prepared);
        juce::MidiBuffer none;
        p.processBlock (warm, none);
    }
    // The warm-up blocks held no MIDI, so events is still empty and only the other two lists need
    // clearing.
    p.lengths.clear();
    p.starts.clear();

    juce::AudioBuffer<float> io (2, 1300);
    io.clear();
    juce::MidiBuffer midi;
    // The first and last sample of each piece, where an event would most easily land in the wrong
    // one: 0 to 511, 512 to 1023 and 1024 to 1299.
    for (int at : { 0, 511, 512, 1023, 1024, 1299 })
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), at);
    p.processBlock (io, midi);

    // 1300 splits into 512 + 512 + 276, and each start is 1000 plus the samples already done. The
    // event at 512 thus reaches the second piece at its sample 0 and is noted at 1512.
    EXPECT_EQ (p.lengths, (std::vector<int> { 512, 512, 276 }));
    EXPECT_EQ (p.starts, (std::vector<juce::int64> { 1000, 1512, 2024 }));
    EXPECT_EQ (p.events, (std::vector<juce::int64> { 1000, 1511, 1512, 2023, 2024, 2299 }));
    EXPECT_TRUE (p.didProcessStepRun());

    // Every output sample came from the piece that holds it, and the block's MIDI is all still there.
    for (int i = 0; i < 1300; ++i)
        ASSERT_EQ (io.getSample (0, i), (float) (1000 + i)) << i;
    // In the host's buffer the events must stand at their positions in the whole block again, not
    // at the ones they had within a piece.
    std::vector<int> positions;
    for (const auto m : midi)
        positions.push_back (m.samplePosition);
    EXPECT_EQ (positions, (std::vector<int> { 0, 511, 512, 1023, 1024, 1299 }));

    // A block that fits goes through whole.
    p.lengths.clear();
    // A short block must be neither padded nor held back until 512 samples have gathered.
    juce::AudioBuffer<float> small (2, 17);
    juce::MidiBuffer none;
    p.processBlock (small, none);
    EXPECT_EQ (p.lengths, (std::vector<int> { 17 }));
}

TEST_F (InternalPluginPiecesTest, everyDeterministicEffectSoundsTheSameFromOneLongBlockAsFromPreparedBlocks)
{
    int compared = 0;
    for (int id = 0; id < 256; ++id)
    {
        // Each render gets a new instance, so no delay line, filter or LFO phase carries over from
        // the one before.
        auto make = [id] {
            std::unique_ptr<InternalPlugin> p { createInternalPlugin (id) };
            if (p != nullptr)
                enableEverything (*p);
            return p;
        };
        // Built just to see whether this id yields a plug-in and to take its name; it is gone
        // before the renders start.
        auto probe = make();
        if (probe == nullptr)
            continue;
        const auto name = probe->getName();
        probe.reset();

        constexpr int total = 4 * 4096;
        auto run = [&] (int blockSize) {
            auto p = make();
            test::HostTransport head;
            auto out = render (*p, head, blockSize, total);
            // Destroyed before the messages are delivered, so anything still queued is dealt with
            // before the next instance is made.
            p.reset();
            EXPECT_TRUE (test::deliverPending());
            return out;
        };
        const auto reference = run (prepared);
        // Two renders at the prepared size set the baseline. If even these differ by more than
        // 1e-6, a difference at 4096 would say nothing about the splitting.
        if (largestDifference (reference, run (prepared)) > 1e-6f)
            continue; // noise, random choices: two runs differ anyway
        // Each block of 4096 now has to be cut into eight pieces of 512.
        const auto pieces = run (4096);
        EXPECT_LT (largestDifference (reference, pieces), 1e-4f)
            << name << " (type " << id << "), first at " << firstDifference (reference, pieces, 1e-4f);
        ++compared;
    }
    // Effects can drop out through the continue above, so this minimum keeps the test from passing
    // with little or nothing compared.
    EXPECT_GE (compared, 15) << "effects whose two runs at the prepared size sound the same";
}

TEST_F (InternalPluginPiecesTest, aSyncedLoopOnThePadAndInTheMainProcessorSoundsTheSameFromOneLongBlock)
{
    constexpr int total = 6 * 4096;
    auto padRun = [] (int blockSize) {
        SamplePlayer pad;
        pad.getClip().setAudio (padtest::rampClip (96000, -0.5f, 0.5f), rate);
        pad.setPlayMode (SamplePlayer::loopMode);
        pad.getParam (SamplePlayer::launchParam)->applyValue (1.0f, false);
        test::HostTransport head;
        // 1234 is not a multiple of 512, so the loop has to follow the host's position from an
        // uneven starting point.
        head.samples = 1234;
        return render (pad, head, blockSize, total);
    };
    const auto padReference = padRun (prepared);
    // Two silent renders would agree as well, so the reference must first show a real signal.
    EXPECT_GT (*std::max_element (padReference.begin(), padReference.end()), 0.2f);
    const auto padPieces = padRun (4096);
    EXPECT_LT (largestDifference (padReference, padPieces), 1e-4f) << firstDifference (padReference, padPieces, 1e-4f);

    auto mainRun = [] (int blockSize) {
        TavrinProcessor main;
        main.makeTopLevel();
        test::HostTransport head;
        head.samples = 1234;
        main.setPlayHead (&head);
        // Prepared and fully loaded before pad 0 gets its clip. render() then prepares the same
        // processor a second time, so the pad's clip and launch have to survive that.
        main.prepareToPlay (rate, prepared);
        EXPECT_TRUE (test::pumpUntil ([&main] { return ! main.isLoadingOrBusy(); }, 20000));
        auto* pad = main.getPad (0);
        pad->getClip().setAudio (padtest::rampClip (96000, -0.5f, 0.5f), rate);
        pad->setPlayMode (SamplePlayer::loopMode);
        pad->getParam (SamplePlayer::launchParam)->applyValue (1.0f, false);
        return render (main, head, blockSize, total);
    };
    // The same comparison as for the single pad, now with the pad inside the main processor, where
    // the long block enters at the top level and the pad is reached from there.
    const auto mainReference = mainRun (prepared);
    EXPECT_GT (*std::max_element (mainReference.begin(), mainReference.end()), 0.2f);
    const auto mainPieces = mainRun (4096);
    EXPECT_LT (largestDifference (mainReference, mainPieces), 1e-4f) << firstDifference (mainReference, mainPieces, 1e-4f);
}

} // namespace internal_plugin_pieces_test
