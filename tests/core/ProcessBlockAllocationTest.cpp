#include "core/InternalPluginFactory.h"
#include "core/TavrinProcessor.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerTestKit.h"
#include "support/AudioThreadProbe.h"
#include "support/HostTransport.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace process_block_allocation_test
{

// The guard for everything that runs on the audio thread: every built-in effect the factory
// makes, a pad playing a clip and the main processor, prepared at 48 kHz / 512, run with the
// transport playing and the host automating their parameters, must neither allocate nor free
// in processBlock, whatever block size the host sends. A new effect gets the guard by being in
// the factory.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int prepared = 512;

    /** The parameters a host automation lane would move: continuous ones, not buttons,
        switches or the main processor's commands. */
    std::vector<MidiParam*> automatable (InternalPlugin& p)
    {
        std::vector<MidiParam*> out;
        for (auto* raw : p.getParameters())
            if (auto* mp = dynamic_cast<MidiParam*> (raw))
                if (mp->buttonMode == 0 && ! mp->isMeta && ! mp->isBoolean())
                    out.push_back (mp);
        return out;
    }

    /** Switches every section on, so that the block path runs all of its stages. */
    void enableEverything (InternalPlugin& p)
    {
        if (auto* enabled = p.getEnabledParam())
            enabled->setRealValue (1.0f);
        for (auto* mp : p.getParams())
            if (mp->getParamName().containsIgnoreCase ("enable") || mp->getName (100).containsIgnoreCase ("enable"))
                mp->applyValue (1.0f, true);
    }

    /** Prepares a processor on the message thread at 48 kHz / 512, then runs it on an audio
        thread of its own at each block size, the host moving its parameters before every
        block. Returns, per block size, the allocations and frees counted inside processBlock
        and the parameter moves. */
    struct GuardRun
    {
        struct Row
        {
            int blockSize;
            std::size_t allocations, frees;
            float outputPeak;
        };

        /** Where the blocks run: a thread of their own, as a host's audio thread; a thread
            made for each block size, whose first block is counted too, as when a host moves
            processing to a new thread (render, freeze, another device); or the message
            thread, as an offline render in some hosts (the host then moves the parameters
            between blocks and the message loop runs between them). */
        enum class BlockThread { audio, freshAudio, message };

        static std::vector<Row> run (InternalPlugin& p, test::HostTransport& head, BlockThread where = BlockThread::audio)
        {
            p.setPlayHead (&head);
            p.prepareToPlay (rate, prepared);
            EXPECT_TRUE (test::pumpUntil ([&p] { return ! p.isLoadingOrBusy(); }, 20000));
            EXPECT_TRUE (test::deliverPending());

            const auto movers = automatable (p);
            std::vector<float> base;
            for (auto* mp : movers)
                base.push_back (mp->getValue());

            padtest::AudioThread audio;
            std::vector<Row> rows;
            double phase = 0.0;
            // Sizes the host may send: the prepared one, larger ones, and smaller ones.
            for (int size : { 512, 1024, 4096, 1, 17, 511 })
            {
                const int blocks = juce::jlimit (4, 48, 16384 / size);
                juce::AudioBuffer<float> io (2, size);
                juce::MidiBuffer midi;
                midi.ensureSize (1024);
                Row row { size, 0, 0, 0.0f };
                const auto blocksOfThisSize = [&] {
                    const bool onMessageThread = where == BlockThread::message;
                    test::AudioThreadProbe probe (false);
                    for (int b = 0; b < blocks; ++b)
                    {
                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < size; ++i)
                                io.setSample (ch, i, 0.3f * (float) std::sin (0.0573 * (double) (head.samples.load() + i) + ch));
                        midi.clear();
                        midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, b % 128), 0);

                        if (! onMessageThread)
                            probe.start();
                        phase += 0.37;
                        for (size_t k = 0; k < movers.size(); ++k)
                            movers[k]->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, base[k] + 0.2f * (float) std::sin (phase + (double) k)));
                        if (onMessageThread)
                        {
                            test::pumpFor (1); // what the last block and the moves handed on arrives
                            probe.start();
                        }
                        p.processBlock (io, midi);
                        probe.stop();

                        row.outputPeak = juce::jmax (row.outputPeak, io.getMagnitude (0, size));
                        head.advance (size);
                    }
                    row.allocations = probe.allocations();
                    row.frees = probe.frees();
                };
                if (where == BlockThread::message)
                    blocksOfThisSize();
                else if (where == BlockThread::freshAudio)
                    padtest::AudioThread().run (blocksOfThisSize);
                else
                    audio.run (blocksOfThisSize);
                rows.push_back (row);
                EXPECT_TRUE (test::deliverPending()); // what the blocks handed to the message thread
            }
            return rows;
        }
    };

    void expectNoGrowth (const std::vector<GuardRun::Row>& rows, const juce::String& label)
    {
        for (const auto& r : rows)
        {
            EXPECT_EQ (r.allocations, 0u) << label << ", blocks of " << r.blockSize;
            EXPECT_EQ (r.frees, 0u) << label << ", blocks of " << r.blockSize;
            EXPECT_TRUE (std::isfinite (r.outputPeak)) << label << ", blocks of " << r.blockSize;
        }
    }

    /** Every type id the factory makes a processor for. */
    std::vector<int> factoryTypeIds()
    {
        std::vector<int> ids;
        for (int id = 0; id < 256; ++id)
            if (std::unique_ptr<InternalPlugin> p { createInternalPlugin (id) })
                ids.push_back (id);
        return ids;
    }

    /** Listens to every parameter of a processor, as an open editor's controls do. */
    struct EditorStandIn : juce::ChangeListener
    {
        explicit EditorStandIn (InternalPlugin& p) : params (p.getParams())
        {
            for (auto* mp : params)
                mp->addChangeListener (this);
        }
        ~EditorStandIn() override
        {
            for (auto* mp : params)
                mp->removeChangeListener (this);
        }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }

        juce::Array<MidiParam*> params;
        int changes = 0;
    };

    class ProcessBlockAllocationTest : public test::DataRootsTest
    {
    };
}

TEST_F (ProcessBlockAllocationTest, noBuiltInEffectAllocatesInItsBlockPathAtAnyBlockSize)
{
    const auto ids = factoryTypeIds();
    // Every effect of the menu that has a class is among them.
    for (const auto& entry : builtInEffects)
        if (std::unique_ptr<InternalPlugin> p { createInternalPlugin (entry.typeId) })
            EXPECT_NE (std::find (ids.begin(), ids.end(), entry.typeId), ids.end()) << entry.name;
    ASSERT_GE (ids.size(), 20u);

    for (int id : ids)
    {
        std::unique_ptr<InternalPlugin> effect { createInternalPlugin (id) };
        const auto label = effect->getName() + " (type " + juce::String (id) + ")";
        enableEverything (*effect);
        test::HostTransport head;
        expectNoGrowth (GuardRun::run (*effect, head), label);
        effect.reset();
        EXPECT_TRUE (test::deliverPending());
    }
}

// An offline render may run the blocks on the message thread, with the editor open: the
// changes the blocks make (modulation, ramps, MIDI control) still wait for the dispatcher
// there, so the block neither allocates nor posts, and the editor still hears of them.
TEST_F (ProcessBlockAllocationTest, noBuiltInEffectAllocatesInItsBlockPathWhenTheMessageThreadRunsIt)
{
    for (int id : factoryTypeIds())
    {
        std::unique_ptr<InternalPlugin> effect { createInternalPlugin (id) };
        const auto label = effect->getName() + " (type " + juce::String (id) + ") on the message thread";
        effect->modAccumulate = true; // its own modulators run, as inside a chain
        enableEverything (*effect);
        EditorStandIn editor (*effect);
        test::HostTransport head;
        expectNoGrowth (GuardRun::run (*effect, head, GuardRun::BlockThread::message), label);
        EXPECT_TRUE (test::deliverPending());
        const auto& params = effect->getParams();
        if (std::any_of (params.begin(), params.end(), [] (MidiParam* mp) { return mp->getModOffset() != 0.0f; }))
            EXPECT_GT (editor.changes, 0) << label << ": the editor hears what its modulators moved";
    }
}

TEST_F (ProcessBlockAllocationTest, aPadPlayingALoopAllocatesNothingAtAnyBlockSize)
{
    SamplePlayer pad;
    pad.getClip().setAudio (padtest::sineClip (96000, 220.0), rate);
    pad.setPlayMode (SamplePlayer::loopMode);
    pad.getParam (SamplePlayer::launchParam)->applyValue (1.0f, false);
    test::HostTransport head;
    const auto rows = GuardRun::run (pad, head);
    expectNoGrowth (rows, "pad");
    EXPECT_TRUE (pad.isPlaying());
    for (const auto& r : rows)
        EXPECT_GT (r.outputPeak, 0.05f) << "the pad plays its loop in blocks of " << r.blockSize;
}

TEST_F (ProcessBlockAllocationTest, theMainProcessorWithAPlayingPadAllocatesNothingAtAnyBlockSize)
{
    TavrinProcessor main;
    main.makeTopLevel();
    test::HostTransport head;
    main.setPlayHead (&head);
    main.prepareToPlay (rate, prepared);
    ASSERT_TRUE (test::pumpUntil ([&main] { return ! main.isLoadingOrBusy(); }, 20000));
    auto* pad = main.getPad (0);
    ASSERT_NE (pad, nullptr);
    pad->getClip().setAudio (padtest::sineClip (96000, 220.0), rate);
    pad->setPlayMode (SamplePlayer::loopMode);
    pad->getParam (SamplePlayer::launchParam)->applyValue (1.0f, false);

    // On a host's audio thread, then on the message thread as in an offline render.
    for (auto where : { GuardRun::BlockThread::audio, GuardRun::BlockThread::message })
    {
        const juce::String label = where == GuardRun::BlockThread::audio ? "main processor" : "main processor on the message thread";
        const auto rows = GuardRun::run (main, head, where);
        expectNoGrowth (rows, label);
        EXPECT_TRUE (pad->isPlaying()) << label;
        // The pad stays in the mix whatever the block size, also once blocks grow after short ones.
        for (const auto& r : rows)
            EXPECT_GT (r.outputPeak, 0.05f) << label << ": the pad is heard in blocks of " << r.blockSize;
    }
}

// The first block a host runs on a thread the plug-in has never seen: nothing set up per
// thread on first use (thread-local storage of a plug-in library is allocated then).
TEST_F (ProcessBlockAllocationTest, theMainProcessorWithTwoPlayingPadsAllocatesNothingFromTheFirstBlockOnANewThread)
{
    TavrinProcessor main;
    main.makeTopLevel();
    test::HostTransport head;
    main.setPlayHead (&head);
    main.prepareToPlay (rate, prepared);
    ASSERT_TRUE (test::pumpUntil ([&main] { return ! main.isLoadingOrBusy(); }, 20000));
    while (main.getNumPads() < 2)
        main.addPad();
    const double tones[] = { 220.0, 330.0 };
    for (int i = 0; i < 2; ++i)
    {
        auto* pad = main.getPad (i);
        ASSERT_NE (pad, nullptr);
        pad->getClip().setAudio (padtest::sineClip (96000, tones[i]), rate);
        pad->setPlayMode (SamplePlayer::loopMode);
        pad->getParam (SamplePlayer::launchParam)->applyValue (1.0f, false);
    }

    const auto rows = GuardRun::run (main, head, GuardRun::BlockThread::freshAudio);
    expectNoGrowth (rows, "main processor, a new thread for each block size");
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE (main.getPad (i)->isPlaying()) << "pad " << i;
    for (const auto& r : rows)
        EXPECT_GT (r.outputPeak, 0.05f) << "the pads are heard in blocks of " << r.blockSize;
}

} // namespace process_block_allocation_test
