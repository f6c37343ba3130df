/*
 * Drives the main processor the way a host does, through audio blocks, host parameters, editors
 * and saved states, and checks what comes out: samples, meters, pad counts, focus and state bytes.
 * Most tests follow one order: construct, make top level, set a play head, prepare, pump messages
 * until nothing loads, then run blocks. Commands, loads and applied states finish on the message
 * thread, so a test sees their effect after pumping it. Main parameters share value objects with
 * the focused pad and the strips, and instances in one process share one data object but not their
 * focus.
 */
#include "core/TavrinProcessor.h"
#include "engine/AudioPlayer.h"
#include "engine/EffectsHost.h"
#include "engine/SamplePlayer.h"
#include "support/TestEnvironment.h"
#include "engine/AudioFixtures.h"
#include "engine/ChainTestKit.h"
#include "modulation/MidiLearner.h"
#include "web/WebServiceFixture.h"
#include "core/FileUtils.h"
#include "presets_library/LibraryManager.h"
#include <gtest/gtest.h>
#include <atomic>
#include <map>
#include <thread>

namespace tavrin_processor_test
{

// The helpers here assume 48 kHz and blocks of 480 samples, so one block is 10 ms. A test that
// prepares its processor differently has to bring its own buffers and can't use the helpers' block
// counts as times.
class MainProcessorTest : public test::DataRootsTest
{
protected:
    // Feeds the same level on both channels and answers the very last sample of channel 0. By
    // default that is after 20 blocks, or 200 ms at 48 kHz, so a gain ramp started before the call
    // has ended and the sample shows the settled gain. The play head isn't moved on.
    float runConstant (TavrinProcessor& p, float value, int blocks = 20)
    {
        juce::AudioBuffer<float> b (2, 480);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            // The processor writes its output over its input, so the constant must be filled in
            // again before each block. Otherwise the second block would be fed the first one's
            // result and the gain would be applied twice.
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), value, 480);
            p.processBlock (b, midi);
        }
        return b.getSample (0, 479);
    }

    // A processor keeps a bare pointer to its play head. As a member of the fixture this one
    // outlives the processors, which are locals of the test bodies.
    CustomPlayHead head;

    /** A host transport playing at 120 bpm in 4/4 from bar 1, moved on by the test. */
    struct PlayingHost : juce::AudioPlayHead
    {
        // The position must be set here, because advance() dereferences it and an empty Optional
        // has no value to add to.
        PlayingHost()
        {
            info.setBpm (120.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            info.setIsPlaying (true);
            info.setPpqPosition (0.0);
        }
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        // Counts in quarter notes with 120 bpm and 48 kHz built in: 480 samples add 0.02, so a 4/4
        // bar takes 200 blocks. It moves the position whether or not the transport is marked as
        // playing, and it doesn't follow a tempo changed in info.
        void advance (int samples) { info.setPpqPosition (*info.getPpqPosition() + samples * 120.0 / (60.0 * 48000.0)); }
        PositionInfo info;
    };

    /** Runs blocks of silence of 480 samples, moving the host on; answers the largest peak
        of channel 0 and the last block's (after the strips' ramps). */
    template <typename Host>
    std::pair<float, float> runSilentBlocks (TavrinProcessor& p, Host& host, int blocks)
    {
        // The pair is (largest, last). Use first to prove that no block made a sound, and second
        // to read a level once the ramps are over. With zero blocks both stay 0.
        float largest = 0.0f, last = 0.0f;
        juce::AudioBuffer<float> b (2, 480);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            b.clear();
            p.processBlock (b, midi);
            host.advance (480);
            last = b.getMagnitude (0, 0, 480);
            largest = juce::jmax (largest, last);
        }
        return { largest, last };
    }

    /** A top-level main processor on a playing host at 48 kHz / 480, settled, with its thru
        path closed so only the loops are heard. False if it never settled. */
    bool startLoopsOnly (TavrinProcessor& p, PlayingHost& host)
    {
        // Answers a bool instead of asserting, because a fatal gtest assertion would leave just
        // this helper and the test would go on with an unsettled processor. Callers wrap the call
        // in ASSERT_TRUE.
        p.makeTopLevel();
        p.setPlayHead (&host);
        p.prepareToPlay (48000.0, 480);
        if (! test::pumpUntil ([&p] { return ! p.isLoadingOrBusy(); }))
            return false;
        // -80 dB is a gain of 0.0001, so even full-scale input would stay far below the levels the
        // loop tests look for.
        p.getParam (15)->setRealValue (-80.0f); // thru closed: only loops
        return true;
    }
};

TEST_F (MainProcessorTest, declaresItsHostParametersInOrder)
{
    // The tests below address many parameters by bare number, such as 15 for "Thru" and 16 for
    // "Loops", so a parameter inserted in the middle of this list breaks them as well as this
    // check.
    TavrinProcessor p;
    const char* expected[] = { "Rec New Loop", "Stack New Loop", "Add New Loop", "Rec Current Loop", "Play Current Loop",
                               "Stop Current Loop", "Stack Current Loop", "Clear Current Loop", "Play Speed", "Tempo",
                               "Pitch", "Resync", "Sync Loop", "Sync to DAW", "Stack Decay", "Thru", "Loops",
                               "Next Loop", "Previous Loop" };
    // Fatal on purpose: with more parameters than names the loop below would read past the end of
    // the expected array.
    ASSERT_EQ (p.getNumParams(), (int) std::size (expected));
    for (int i = 0; i < p.getNumParams(); ++i)
        EXPECT_EQ (p.getParam (i)->getName (100), juce::String (expected[i])) << i;

    // Mode 2 marks the momentary commands, which holdingParameters() further down leaves out when
    // it looks for parameters that keep a value.
    EXPECT_EQ (p.getParam (0)->buttonMode, 2);
    EXPECT_EQ (p.getParam (3)->buttonMode, 1);
    EXPECT_TRUE (p.getParam (0)->isMeta);
    EXPECT_NEAR (p.getParam (14)->getRealValue(), -6.0f, 1e-3f);
    EXPECT_EQ (p.getParam (14)->getUnits(), "dB");
    EXPECT_EQ (p.getParam (13)->getRealValue(), 1.0f);
    EXPECT_TRUE (TavrinProcessor::getLastProjectFile().existsAsFile());
    EXPECT_EQ (p.typeId, 30);
    EXPECT_TRUE (p.armToRecord);
}

TEST_F (MainProcessorTest, withNoPadPlayingTheOutputIsTheInputThroughTheThruStrip)
{
    TavrinProcessor p;
    p.makeTopLevel();
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 480);
    // Reading the settings counts as loading: the output stays dry until it is done.
    ASSERT_TRUE (test::pumpUntil ([&p] { return ! p.isLoadingOrBusy(); }));

    auto* thru = p.getParam (15);
    // The thru path starts almost closed, not at unity, so a new instance doesn't pass its input
    // on at full level.
    EXPECT_NEAR (thru->getValue(), 0.05f, 1e-6f);
    // The host parameter and the strip's volume are one value object, not two that are kept in
    // step. That is why the gain expected below can be read from the strip, and why setting the
    // parameter moves the strip at once.
    EXPECT_EQ (thru->getValueObject(), p.getThruNode().getVolume().getValueObject());
    auto closedGain = juce::Decibels::decibelsToGain (p.getThruNode().getVolume().getRealValue());
    EXPECT_NEAR (runConstant (p, 0.5f), 0.5f * closedGain, 1e-4f);

    thru->setRealValue (0.0f);
    EXPECT_NEAR (runConstant (p, 0.5f), 0.5f, 1e-4f);
    // For a constant signal the RMS and the peak are the same, so 0.5 is right for either kind of
    // meter. The next test tells them apart with a ramp.
    EXPECT_NEAR (p.inputLevel[0].load(), 0.5f, 1e-4f);
    EXPECT_NEAR (p.outputLevel[1].load(), 0.5f, 1e-4f);

    // -6 dB is a gain of about 0.501, so an input of 0.5 should settle near 0.2506.
    thru->setRealValue (-6.0f);
    EXPECT_NEAR (runConstant (p, 0.5f), 0.5f * juce::Decibels::decibelsToGain (-6.0f), 1e-4f);
}

// Silence through the main processor, marked cleared by the host or only written as zeros,
// reads as silence on every strip and level; the first block with sound after it is heard,
// clipped and metered in that same block, sample for sample.
TEST_F (MainProcessorTest, silenceReadsAsSilenceEverywhereAndTheFirstSoundIsHeardAndMeteredInItsOwnBlock)
{
    // A juce::AudioBuffer remembers that clear() was called on it, and asking for a write pointer
    // drops that mark. The same zeros can therefore reach the processor in two forms, and a
    // shortcut for the marked form must give the same result as the long way.
    for (const bool markedCleared : { true, false })
    {
        SCOPED_TRACE (markedCleared ? "cleared buffers" : "buffers of written zeros");
        TavrinProcessor p;
        p.makeTopLevel();
        p.setPlayHead (&head);
        p.prepareToPlay (48000.0, 480);
        ASSERT_TRUE (test::pumpUntil ([&p] { return ! p.isLoadingOrBusy(); }));
        p.getParam (15)->setRealValue (0.0f); // thru at unity

        AudioNode* strips[] = { &p.getInputNode(), &p.getThruNode(), &p.getLoopsNode(), &p.getOutputNode() };
        // The meters are read after every block, as an open view reads them.
        auto readMeters = [&] { for (auto* strip : strips) strip->getRmsLevel (-1); };
        // Sound comes first so that strips and meters hold something. Silence after a fresh start
        // would read as zero even if old levels were never let go.
        for (int i = 0; i < 30; ++i)
        {
            runConstant (p, 0.5f, 1);
            readMeters();
        }
        juce::AudioBuffer<float> b (2, 480);
        juce::MidiBuffer midi;
        auto runSilence = [&] (int blocks) {
            for (int i = 0; i < blocks; ++i)
            {
                if (markedCleared)
                    b.clear();
                else
                    for (int ch = 0; ch < 2; ++ch)
                        juce::FloatVectorOperations::fill (b.getWritePointer (ch), 0.0f, 480);
                p.processBlock (b, midi);
                readMeters();
            }
        };
        runSilence (20); // longer than the meters' window
        // Compared with exact zero, not with a tolerance: a fading tail or a tiny rest left in a
        // strip would fail here.
        EXPECT_EQ (b.getMagnitude (0, 480), 0.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (p.inputLevel[ch].load(), 0.0f);
            EXPECT_EQ (p.outputLevel[ch].load(), 0.0f);
        }
        // RMS and peak are added so that one comparison covers both; the sum is zero when neither
        // holds anything.
        for (auto* strip : strips)
            EXPECT_EQ (strip->getRmsLevel (-1) + strip->getPeakLevel (-1), 0.0f) << strip->getNodeName();

        // A ramp up to 1.4: the top clips softly above 1.
        for (int i = 0; i < 480; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, (ch == 0 ? 1.4f : -1.4f) * (float) i / 479.0f);
        // A copy taken before the call, since processBlock replaces the ramp with its output. The
        // ramp runs from 0 to 1.4 and passes 1 at sample 343 (1.4 * 343 / 479 = 1.0025), so the
        // last part of the block clips. Channel 1 is its mirror image and tests the negative side.
        const juce::AudioBuffer<float> in (b);
        p.processBlock (b, midi);
        for (int ch = 0; ch < 2; ++ch)
        {
            int wrong = 0;
            // Adds 1 for each sample that is off, so a broken block gives one failure with a count
            // instead of up to 480 messages.
            for (int i = 0; i < 480; ++i)
                wrong += std::abs (b.getSample (ch, i) - InternalPlugin::softClip (in.getSample (ch, i))) > 1e-5f;
            EXPECT_EQ (wrong, 0) << "channel " << ch;
            // The input level is the RMS of the raw block before any gain, here about 0.81 (1.4
            // divided by the square root of 3).
            EXPECT_NEAR (p.inputLevel[ch].load(), in.getRMSLevel (ch, 0, 480), 1e-5f);
            EXPECT_GT (p.outputLevel[ch].load(), 0.5f);
        }
        // The loops strip is left out because no pad is playing, so it has nothing to meter.
        for (auto* strip : { &p.getInputNode(), &p.getThruNode(), &p.getOutputNode() })
            EXPECT_GT (strip->getPeakLevel (0), 1.0f) << strip->getNodeName();

        // One silent block straight after the loud one must already be exactly zero, so neither
        // the clipper nor the block levels may carry anything over from the block before.
        runSilence (1);
        EXPECT_EQ (b.getMagnitude (0, 480), 0.0f);
        EXPECT_EQ (p.outputLevel[0].load(), 0.0f);
        EXPECT_EQ (p.inputLevel[1].load(), 0.0f);
    }
}

TEST_F (MainProcessorTest, masterSyncDrivesTheHostSyncFlag)
{
    // The flag is read right after the call with no messages pumped, so it has to change inside
    // the parameter call and not later on the message thread.
    TavrinProcessor p;
    auto* sync = p.getParam (13);
    sync->setValueNotifyingHost (0.0f);
    EXPECT_FALSE (p.hostSync.load());
    sync->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (p.hostSync.load());
}

TEST_F (MainProcessorTest, theEditorIsTheFrameAroundThePadGrid)
{
    TavrinProcessor p;
    // The caller owns the editor. It is declared after the processor and so is destroyed before
    // it, as JUCE requires.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (editor->getWidth(), 0);
    // The last argument clears the image, so it starts fully transparent. An opaque pixel near the
    // bottom edge can then come from nothing but the painting.
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    juce::Graphics g (image);
    editor->paintEntireComponent (g, true);
    EXPECT_TRUE (image.getPixelAt (editor->getWidth() / 2, editor->getHeight() - 5).isOpaque());
}

TEST_F (MainProcessorTest, theMainEffectsChainSurvivesAStateRoundTrip)
{
    // Declared outside the inner block so that the saved bytes outlive the processor that wrote
    // them. The restored effect can then not be borrowed from a living instance.
    juce::MemoryBlock state;
    {
        TavrinProcessor p;
        p.makeTopLevel();
        auto* gain = new juce::PluginDescription();
        gain->name = gain->fileOrIdentifier = "Gain";
        gain->pluginFormatName = "custom";
        gain->category = "Native";
        gain->uniqueId = 43;
        ASSERT_TRUE (p.addPlugin (gain));
        // The slot is filled some time after addPlugin returns. Saving before that could write a
        // chain whose effect isn't there yet.
        ASSERT_TRUE (test::pumpUntil ([&p] { return p.getEffectsHost()->getSlotProcessor (0) != nullptr; }, 5000));
        p.getStateInformation (state);
    }

    TavrinProcessor restored;
    restored.makeTopLevel();
    // Shows that a new processor has an empty first slot, so the "Gain" found below must have come
    // from the state.
    ASSERT_EQ (restored.getEffectsHost()->getSlotProcessor (0), nullptr);
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (test::pumpUntil ([&restored] {
        auto* fx = restored.getEffectsHost()->getSlotProcessor (0);
        return fx != nullptr && fx->getName() == "Gain";
    }, 5000));

    // A state without the chain leaves it as it is.
    TavrinProcessor bare;
    juce::MemoryBlock bareState;
    bare.getStateInformation (bareState);
    restored.setStateInformation (bareState.getData(), (int) bareState.getSize());
    // The check is that nothing happens, so there is no condition to wait for. The pause gives a
    // removal that was queued by mistake the time to run before the slot is looked at.
    test::pumpFor (300);
    EXPECT_NE (restored.getEffectsHost()->getSlotProcessor (0), nullptr);
}

// ---- the pad grid ----------------------------------------------------------------------

namespace
{
    /** A button press and release as the editor makes it, at once (commands made while the
        processor loads are dropped, as one test shows). */
    void pressNow (TavrinProcessor& p, int index)
    {
        // The value goes back to 0 as well, so that a second press of the same button is a change
        // from 0 to 1 again.
        p.getParam (index)->setValueNotifyingHost (1.0f);
        p.getParam (index)->setValueNotifyingHost (0.0f);
    }

    /** The same once the processor has finished what it loads at start-up. */
    void press (TavrinProcessor& p, int index)
    {
        // Waits first because a command that arrives during a load is dropped, which would show up
        // later as a wrong pad count. A timeout is recorded as a failure, but the press is still
        // made.
        EXPECT_TRUE (test::pumpUntil ([&p] { return ! p.isLoadingOrBusy(); }, 20000)) << "the processor never settled";
        pressNow (p, index);
    }
}

TEST_F (MainProcessorTest, loopCommandsMoveTheFocusAndClearEmptyPads)
{
    TavrinProcessor p;
    ASSERT_EQ (p.getNumPads(), 1);
    press (p, TavrinProcessor::addNewLoop);
    press (p, TavrinProcessor::addNewLoop);
    ASSERT_EQ (p.getNumPads(), 3);
    EXPECT_EQ (p.getFocusedPadIndex(), 2); // a new pad takes the focus

    // The focus is on pad 2, the last of three, so one step forward has nowhere to go but pad 0,
    // and one step back from there returns to pad 2.
    press (p, 17); // Next Loop wraps to the first
    EXPECT_EQ (p.getFocusedPadIndex(), 0);
    press (p, 18); // Previous Loop wraps to the last
    EXPECT_EQ (p.getFocusedPadIndex(), 2);

    // The re-linked parameters follow the focused pad.
    EXPECT_EQ (p.getParam (TavrinProcessor::stopCurrentLoop)->getValueObject(),
               p.getPad (2)->getParam (SamplePlayer::stopParam)->getValueObject());
    // The link is checked by the identity of the value object. Equal values would prove little,
    // since pads start with the same defaults.
    EXPECT_EQ (p.getParam (9)->getValueObject(), p.getPad (2)->getParam (SamplePlayer::tempoParam)->getValueObject());

    // A new pad holds one silent bar, so clearing it keeps the pad and empties it.
    auto* added = p.getPad (2);
    // Fatal, because the lines below read the clip's data directly.
    ASSERT_TRUE (added->hasClip());
    auto bar = added->getClip().getData();
    EXPECT_EQ (bar->buffer.getNumSamples(), p.getSharedData().getSamplesPerBar());
    EXPECT_EQ (bar->buffer.getNumChannels(), 2);
    EXPECT_EQ (bar->buffer.getMagnitude (0, bar->buffer.getNumSamples()), 0.0f);
    // Lets go of the clip data before the clear command, so the test holds no handle on it while
    // the pad is being emptied.
    bar = nullptr;
    press (p, TavrinProcessor::clearCurrentLoop);
    ASSERT_EQ (p.getNumPads(), 3);
    // The same pointer as before: the first clear empties the pad in place and doesn't swap it for
    // a new one. The clip itself goes a little later, hence the pumping on the next line.
    EXPECT_EQ (p.getPad (2), added);
    EXPECT_TRUE (test::pumpUntil ([&] { return ! added->hasClip(); }));
    EXPECT_EQ (p.getFocusedPadIndex(), 2);

    // Clearing the focused empty pad of several removes it and hands the focus on.
    press (p, TavrinProcessor::clearCurrentLoop);
    // The pad count is right as soon as the press returns, while the pad objects themselves are
    // deleted later. That is why the test pumps messages once more at its end.
    EXPECT_EQ (p.getNumPads(), 2);
    EXPECT_EQ (p.getFocusedPadIndex(), 0);
    press (p, TavrinProcessor::clearCurrentLoop);
    ASSERT_EQ (p.getNumPads(), 1);
    press (p, TavrinProcessor::clearCurrentLoop); // the only pad stays
    EXPECT_EQ (p.getNumPads(), 1);
    test::pumpFor (50); // removed pads are deleted on the message thread
}

TEST_F (MainProcessorTest, stackDecaySetsEveryPadsDecayAndCommandsFromOtherThreadsRunOnTheMessageThread)
{
    TavrinProcessor p;
    auto* decay = p.getParam (14);
    // Joining the thread at once means the parameter change has been fully reported before the
    // next line. As no messages were pumped in between, a second pad at that point could only have
    // been made on the wrong thread.
    std::thread ([&] { p.getParam (TavrinProcessor::addNewLoop)->setValueNotifyingHost (1.0f); }).join();
    EXPECT_EQ (p.getNumPads(), 1); // not on the reporting thread
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getNumPads() == 2; }));

    // The processor's parameter is in dB but the pads keep a linear factor, so -6 dB must arrive
    // as 0.501. The value is then sent once more through the notifying call, as a move from the
    // host would be.
    decay->setRealValue (-6.0f);
    decay->setValueNotifyingHost (decay->getValue());
    for (int i = 0; i < p.getNumPads(); ++i)
        EXPECT_NEAR (p.getPad (i)->getParam (SamplePlayer::stackDecayParam)->getRealValue(), 0.501f, 1e-3f);
    // A level this low must come out as a factor of zero, so that the old layers of a stack vanish
    // and don't linger at a tiny level.
    decay->setRealValue (-120.0f);
    decay->setValueNotifyingHost (decay->getValue());
    EXPECT_NEAR (p.getPad (1)->getParam (SamplePlayer::stackDecayParam)->getRealValue(), 0.0f, 1e-6f);
}

TEST_F (MainProcessorTest, threePadsSavedIntoAProcessorWithFiveLeaveThree)
{
    juce::MemoryBlock state;
    {
        TavrinProcessor p;
        press (p, TavrinProcessor::addNewLoop);
        press (p, TavrinProcessor::addNewLoop);
        ASSERT_EQ (p.getNumPads(), 3);
        // The pads are written under a child named "Tavrin", with two entries per pad numbered
        // from 0. A gap in the numbers or a missing MIDI entry fails here, before the bytes are
        // loaded anywhere.
        juce::ValueTree tree ("t");
        p.saveExtraState (tree);
        auto own = tree.getChildWithName ("Tavrin");
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_TRUE (own.getChildWithName ("player" + juce::String (i)).isValid());
            EXPECT_TRUE (own.getChildWithName ("playerMidi" + juce::String (i)).isValid());
        }
        EXPECT_EQ (p.getPad (1)->getPresetMeta().getProperty ("title").toString(), "untitled_1");
        p.getStateInformation (state);
    }

    TavrinProcessor five;
    // Four presses make five pads, because a new processor already has one.
    for (int i = 0; i < 4; ++i)
        press (five, TavrinProcessor::addNewLoop);
    ASSERT_EQ (five.getNumPads(), 5);
    five.setStateInformation (state.getData(), (int) state.getSize());
    // The surplus pads go when the state is applied on the message thread, not inside
    // setStateInformation. The extra pumping afterwards lets the removed pads be deleted before
    // the processor is.
    EXPECT_TRUE (test::pumpUntil ([&] { return five.getNumPads() == 3; }, 5000));
    test::pumpFor (50);
}

TEST_F (MainProcessorTest, aPlayingPadReachesTheOutputThroughItsOwnPathAndTheLoopsStrip)
{
    TavrinProcessor p;
    PlayingHost host;
    ASSERT_TRUE (startLoopsOnly (p, host));
    auto* pad = p.getPad (0);
    juce::AudioBuffer<float> clip (2, 48000);
    for (int i = 0; i < clip.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            clip.setSample (ch, i, 0.25f);
    // The buffer is moved into the clip, so the local one must not be read after this line.
    pad->getClip().setAudio (std::move (clip), 48000.0);
    // A one-shot starts at once. A loop would wait for the next bar line and could leave the
    // measured blocks silent.
    pad->setPlayMode (SamplePlayer::oneShotMode);
    pad->startPlayback (-1, 1.0f);

    // Takes the last block's peak, so the ramp towards a new gain has ended. 40 blocks are 19200
    // samples, well inside the clip's 48000.
    auto peakOver = [&] (int blocks) { return runSilentBlocks (p, host, blocks).second; };
    const float full = peakOver (40);
    EXPECT_GT (full, 0.05f);
    const float before = p.getLoopsNode().getVolume().getRealValue();
    p.getParam (16)->setRealValue (before - 6.0f); // Loops Volume
    // Started again so that both measurements cover the same stretch of the clip and the second
    // can't run off its end.
    pad->startPlayback (-1, 1.0f);
    const float lower = peakOver (40);
    // Dividing the two levels cancels the gains of the pad, its strip and its pan, whatever they
    // are. What remains is the 6 dB step, a factor of about 0.501.
    EXPECT_NEAR (lower / full, juce::Decibels::decibelsToGain (-6.0f), 0.05f);
}

// With the host stopped, loaded pads that stay silent skip their block path; a command from
// another thread still reaches the sleeping command pump, and a launched loop is heard as soon
// as the host starts.
TEST_F (MainProcessorTest, quietPadsRestAndTheCommandPumpSleepsUntilWorkArrives)
{
    TavrinProcessor p;
    PlayingHost host;
    ASSERT_TRUE (startLoopsOnly (p, host));
    // Stopped after the start-up helper has settled the processor, so the pads lose the transport
    // and can come to rest although they hold audio.
    host.info.setIsPlaying (false);
    while (p.getNumPads() < 8)
        p.addPad();
    for (int i = 0; i < 8; ++i)
    {
        juce::AudioBuffer<float> clip (2, 96000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (clip.getWritePointer (ch), 0.25f, 96000);
        p.getPad (i)->getClip().setAudio (std::move (clip), 48000.0);
    }
    // Takes the largest peak over all the blocks, so a short click in any of them counts. The last
    // block alone would miss it.
    auto runBlocks = [&] (int blocks) { return runSilentBlocks (p, host, blocks).first; };
    // Runs for twice the time a pad needs before it may rest, plus two blocks for what the integer
    // division cuts off.
    EXPECT_EQ (runBlocks (2 * p.getPad (0)->restAfterSamples() / 480 + 2), 0.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (p.getPad (i)->didRestLastBlock()) << "pad " << i;

    ASSERT_TRUE (test::pumpUntil ([&] { return p.isCommandPumpAsleep(); }));
    std::thread ([&] { p.getParam (TavrinProcessor::addNewLoop)->setValueNotifyingHost (1.0f); }).join();
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getNumPads() == 9; }));
    // Looked at before any more messages are pumped, while the pump is still awake from the
    // command it has just run.
    EXPECT_FALSE (p.isCommandPumpAsleep());

    p.getPad (3)->getParam (SamplePlayer::launchParam)->applyValue (1.0f, false, 0.0);
    // With the transport stopped a launch only arms the loop, so these two blocks must stay
    // silent.
    EXPECT_EQ (runBlocks (2), 0.0f);
    host.info.setIsPlaying (true);
    // The helper has moved the position on although the host was stopped. Going back to 0 puts the
    // start on a bar line; otherwise the launch could wait for up to a whole bar, 200 blocks,
    // while the check below listens for 50.
    host.info.setPpqPosition (0.0);
    EXPECT_GT (runBlocks (50), 0.05f);
    EXPECT_FALSE (p.getPad (3)->didRestLastBlock());
}

// A pad's own modulators (its "Automation" module) run while it plays inside the main processor.
// An offset that the main processor's modulation left on a pad's value (they share values)
// goes at the next block, also once no other value of the process holds one.
TEST_F (MainProcessorTest, anOffsetLeftOnAPadIsClearedAtTheNextBlock)
{
    TavrinProcessor p;
    PlayingHost host;
    ASSERT_TRUE (startLoopsOnly (p, host));
    auto* volume = p.getPad (0)->getParam (SamplePlayer::volumeParam);
    // One offset of each sign, so a clean-up that looks for positive values alone would fail.
    for (float offset : { 0.3f, -0.2f })
    {
        volume->setModOffset (offset);
        runConstant (p, 0.0f, 1);
        EXPECT_EQ (volume->getModOffset(), 0.0f) << offset;
        // This asks about the whole process, not about one parameter. It holds as long as no other
        // living processor has an offset, so another modulated instance must not be added to this
        // test.
        EXPECT_FALSE (ParameterValueObject::anyModOffsetHeld());
    }
}

TEST_F (MainProcessorTest, anLfoOnAPadParameterMovesItAndTheSoundWhileThePadPlays)
{
    TavrinProcessor p;
    PlayingHost host;
    ASSERT_TRUE (startLoopsOnly (p, host));
    auto* pad = p.getPad (0);
    // Eight seconds of a constant level. A run below lasts 400 blocks, or four seconds, so the
    // clip can't end in it, and any movement in the output comes from a changing gain and not from
    // the audio.
    juce::AudioBuffer<float> clip (2, 8 * 48000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (clip.getWritePointer (ch), 0.25f, clip.getNumSamples());
    pad->getClip().setAudio (std::move (clip), 48000.0);
    pad->setPlayMode (SamplePlayer::oneShotMode);
    auto* volume = pad->getParam (SamplePlayer::volumeParam);

    // Per-block peaks over four seconds, and the largest offset the volume showed.
    struct Run { float low = 1e9f, high = 0.0f, offset = 0.0f; };
    // Restarts the pad on every call, so the run with the modulator and the one without hear the
    // same audio and can be compared.
    auto play = [&]
    {
        pad->startPlayback (-1, 1.0f);
        Run r;
        juce::AudioBuffer<float> b (2, 480);
        juce::MidiBuffer midi;
        for (int i = 0; i < 400; ++i)
        {
            b.clear();
            p.processBlock (b, midi);
            host.advance (480);
            // Read after the block, when the modulators have written their share. The blocks of
            // the first ramp count here too, although their peaks are skipped below.
            r.offset = juce::jmax (r.offset, std::abs (volume->getModOffset()));
            if (i < 20)
                continue; // the strip's ramp
            const auto peak = b.getMagnitude (0, 0, 480);
            r.low = juce::jmin (r.low, peak);
            r.high = juce::jmax (r.high, peak);
        }
        return r;
    };

    const auto steady = play();
    ASSERT_GT (steady.high, 0.05f);
    // The unmodulated run sets the scale: its loudest and quietest block differ by less than 1 %,
    // so the factor of 1.3 asked for later can't come from the playback itself.
    EXPECT_LT (steady.high / steady.low, 1.01f) << "no modulator, no movement";
    EXPECT_EQ (steady.offset, 0.0f);

    ASSERT_NE (pad->assignModulator (1, volume), nullptr);
    ASSERT_TRUE (test::deliverPending());
    // The new modulator sits in slot 0 of the pad, and this sets how far it may move the volume,
    // 0.3 of the normalised range. That figure is also the upper limit in the last check: offsets
    // added up from block to block would soon pass it.
    volume->getValueObject()->setModScalar (0, 0.3f);
    const auto modulated = play();
    EXPECT_GT (modulated.offset, 0.05f) << "the pad's LFO reaches its parameter";
    // The divisor has a floor because the modulation may take the volume down to silence in some
    // block.
    EXPECT_GT (modulated.high / juce::jmax (modulated.low, 1e-6f), 1.3f) << "and the level it plays at";
    EXPECT_LE (modulated.offset, 0.3f + 1e-4f) << "the pad's share is added once per block, never summed up";
}

// While a pad is soloed only the soloed pads reach the output; the others keep playing.
TEST_F (MainProcessorTest, aSoloedPadIsTheOnlyOneHeard)
{
    TavrinProcessor p;
    PlayingHost host;
    ASSERT_TRUE (startLoopsOnly (p, host));
    p.getParam (2)->setValueNotifyingHost (1.0f); // "Add New Loop"
    ASSERT_TRUE (test::pumpUntil ([&p] { return p.getNumPads() == 2; }));

    // Two different levels, so that the output tells which pad is heard. With equal ones the wrong
    // pad in solo would pass.
    const float levels[] = { 0.1f, 0.3f };
    for (int i = 0; i < 2; ++i)
    {
        auto* pad = p.getPad (i);
        juce::AudioBuffer<float> clip (2, 10 * 48000); // longer than the test plays
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (clip.getWritePointer (ch), levels[i], clip.getNumSamples());
        pad->getClip().setAudio (std::move (clip), 48000.0);
        pad->setPlayMode (SamplePlayer::oneShotMode);
        pad->startPlayback (-1, 1.0f);
    }
    // A constant clip makes a single sample enough to read the level. The 30 blocks before it let
    // the solo's fade finish.
    auto settledLevel = [&]
    {
        juce::AudioBuffer<float> b (2, 480);
        juce::MidiBuffer midi;
        for (int i = 0; i < 30; ++i) // past the strips' gain ramps
        {
            b.clear();
            p.processBlock (b, midi);
            host.advance (480);
        }
        return b.getSample (0, 479);
    };
    auto solo = [&] (int i, bool on) { p.getPad (i)->getOutputNode().getSolo().setRealValue (on ? 1.0f : 0.0f); };

    const float both = settledLevel();
    ASSERT_GT (both, 0.05f);
    // Solo 1 is switched off and solo 0 on with no block between them, so the audio side never
    // runs with both pads open before the second reading.
    solo (1, true);
    const float second = settledLevel();
    solo (1, false);
    solo (0, true);
    const float first = settledLevel();
    solo (0, false);
    // The ratio should be 0.1 / 0.3. A muted pad that leaked into the output would push it towards
    // 1.
    EXPECT_NEAR (first / second, levels[0] / levels[1], 0.05f);
    // The two solo levels must add up to the level of the mix, so solo removes the other pad and
    // leaves the gain of the heard one alone. The line after it finds the full level again without
    // a new start, which shows that the muted pads went on playing.
    EXPECT_NEAR (first + second, both, 0.02f * both);
    EXPECT_NEAR (settledLevel(), both, 0.02f * both) << "no solo: every pad again";
}

TEST_F (MainProcessorTest, recAndStackNewLoopWorkOnANewPadAndEndTheFocusedTake)
{
    TavrinProcessor p;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 480);
    runConstant (p, 0.0f, 2);

    // The focused pad isn't recording yet, so this press makes a second pad and records there. The
    // starting pad must stay untouched.
    press (p, TavrinProcessor::recNewLoop);
    ASSERT_EQ (p.getNumPads(), 2);
    EXPECT_EQ (p.getFocusedPadIndex(), 1);
    EXPECT_TRUE (p.getPad (1)->isRecording());
    EXPECT_FALSE (p.getPad (0)->isRecording());
    EXPECT_NEAR (p.getPad (1)->getParam (SamplePlayer::measureLengthParam)->getRealValue(), 1.0f, 1e-6f);
    EXPECT_EQ (p.getPad (1)->getEffectsHost()->getDisplayName(), "Sampler 2");

    // Pressed again while the focused pad records, it ends that take and adds nothing.
    press (p, TavrinProcessor::recNewLoop);
    runConstant (p, 0.0f, 1);
    EXPECT_EQ (p.getNumPads(), 2);
    // The end of a take may wait for its musical boundary, so both outcomes are allowed: the end
    // is armed, or the recording has already stopped.
    EXPECT_TRUE (p.getPad (1)->isRecordEndArmed() || ! p.getPad (1)->isRecording());

    // A new processor, because the first one may still be in a take that waits for its end, and
    // the command would then act on that take.
    TavrinProcessor q;
    q.makeTopLevel();
    q.setPlayHead (&head);
    q.prepareToPlay (48000.0, 480);
    runConstant (q, 0.0f, 2);
    press (q, TavrinProcessor::stackNewLoop);
    ASSERT_EQ (q.getNumPads(), 2);
    runConstant (q, 0.0f, 2);
    // One bar is 4 beats of 0.5 s, so 2 s * 48000 = 96000 samples. Stacking needs this length from
    // the start, while a recording finds its length as it goes.
    EXPECT_EQ (q.getPad (1)->getClip().getNumSamples(), 96000); // one bar at 120 bpm
    EXPECT_TRUE (q.getPad (1)->isStacking());
    EXPECT_FALSE (q.getPad (1)->isRecording());
}

TEST_F (MainProcessorTest, thePreviewPlaysInTheProcessorWhoseEditorOpenedLastOnly)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("preview", ".wav");
    {
        juce::AudioBuffer<float> tone (1, 48000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.25f);
        // The writer takes over the stream. It must go out of scope at the end of this block,
        // because its destructor completes the WAV header and closes the file, and the preview
        // reads the file after that.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (file), 48000.0, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    TavrinProcessor first, second;
    for (auto* p : { &first, &second })
    {
        p->makeTopLevel();
        p->setPlayHead (&head);
        p->prepareToPlay (48000.0, 480);
    }
    std::unique_ptr<juce::AudioProcessorEditor> editor (second.createEditor());

    // Reached through the first processor although the second has the editor: the player is shared
    // by both, and the open editor decides which of them mixes it in.
    auto& preview = first.getSharedData().getPreviewPlayer();
    preview.loadFile (file);
    ASSERT_TRUE (test::pumpUntil ([&] { return preview.isPlaying(); }, 3000));

    // Silent input: whatever comes out is the preview.
    EXPECT_NEAR (runConstant (first, 0.0f, 2), 0.0f, 1e-6f);
    // The clip plays at 0.25 and the threshold is 0.05, which leaves room for whatever gain the
    // preview is given.
    EXPECT_GT (std::abs (runConstant (second, 0.0f, 2)), 0.05f);
    // The editor has to go before the processor it belongs to, and both go after this line.
    editor.reset();
    file.deleteFile();
}

// ---- master modulation -----------------------------------------------------------------

namespace
{
    // A modulator with a fixed output in place of a moving one, so the offset can be worked out
    // exactly: 0.8 times the amount set for its slot.
    struct FixedMod : AutoMod
    {
        FixedMod() : AutoMod (1) {}
        void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { outputValue = 0.8f; }
    };

    // Puts the fixed modulator straight into slot 0 and opens the gesture callback to the test.
    // The slot number matters, because the amounts set below with setModScalar (0, ...) are meant
    // for it.
    struct ModulatedMain : TavrinProcessor
    {
        using TavrinProcessor::parameterGestureChanged;

        ModulatedMain()
        {
            topLevel = true;
            // The list of modulators is also walked while blocks are processed, so it is changed
            // under its lock even here.
            const juce::ScopedLock sl (modLock);
            modulators.set (0, new FixedMod());
        }
    };
}

TEST_F (MainProcessorTest, tempoAndPitchRefuseTheMasterModulatorsOnEveryFocusedPad)
{
    ModulatedMain p;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 480);
    // Positions in the parameter list checked by the first test of this class; they have to move
    // along with it.
    enum { playSpeed = 8, tempo = 9, pitch = 10 };

    EXPECT_EQ (p.assignModulator (1, p.getParam (tempo)), nullptr);
    EXPECT_EQ (p.assignModulator (1, p.getParam (pitch)), nullptr);
    // The one modulator counted is the fixed one from the constructor.
    EXPECT_EQ (p.getNumModulators(), 1) << "a refused parameter adds no modulator";

    // Amounts can still reach the shared value objects (an old state, the pad's own mixer).
    press (p, TavrinProcessor::addNewLoop); // the focus, and the links, move to pad 1
    ASSERT_EQ (p.getFocusedPadIndex(), 1);
    auto* pad = p.getPad (1);
    const float tempoBefore = pad->getParam (SamplePlayer::tempoParam)->getRealValue();
    const float pitchBefore = pad->getParam (SamplePlayer::pitchSemisParam)->getRealValue();
    // Writes the amounts directly to the value objects and so goes round the refusal in
    // assignModulator. The block processing has to refuse them a second time.
    for (int index : { (int) playSpeed, (int) tempo, (int) pitch })
        p.getParam (index)->getValueObject()->setModScalar (0, 0.5f);

    runConstant (p, 0.0f, 3);
    // 0.8 from the modulator times the amount 0.5 gives 0.4. Without this the zeros below would
    // prove nothing, since a modulator that never ran would give them too.
    EXPECT_NEAR (p.getParam (playSpeed)->getModOffset(), 0.4f, 1e-6f) << "Play Speed still takes modulation";
    EXPECT_EQ (p.getParam (tempo)->getModOffset(), 0.0f);
    EXPECT_EQ (p.getParam (pitch)->getModOffset(), 0.0f);
    EXPECT_EQ (pad->getParam (SamplePlayer::tempoParam)->getRealValue(), tempoBefore);
    EXPECT_EQ (pad->getParam (SamplePlayer::pitchSemisParam)->getRealValue(), pitchBefore);

    // Gesture recording adds no step modulator for them either.
    p.automationRecord = true;
    // A begin and an end make one whole gesture, which is when recording would create a modulator.
    // The count must still be 1.
    p.parameterGestureChanged (tempo, true);
    p.parameterGestureChanged (tempo, false);
    EXPECT_EQ (p.getNumModulators(), 1);
    test::pumpFor (50);
}

TEST_F (MainProcessorTest, loopCommandsAreDroppedWhileTheProcessorIsLoading)
{
    // Lets the test switch the loading state on by hand and still reports real loads, so press()
    // keeps waiting for those.
    struct LoadingMain : TavrinProcessor
    {
        bool isLoadingOrBusy() override { return loading || TavrinProcessor::isLoadingOrBusy(); }
        bool loading = false;
    };
    LoadingMain p;
    ASSERT_TRUE (test::pumpUntil ([&p] { return ! p.isLoadingOrBusy(); }));
    press (p, TavrinProcessor::addNewLoop);
    ASSERT_EQ (p.getNumPads(), 2);

    p.loading = true;
    // Each of these would leave a mark if it got through: another pad, a moved focus, or a pad
    // emptied or removed.
    for (int command : { (int) TavrinProcessor::addNewLoop, 17, (int) TavrinProcessor::clearCurrentLoop })
        pressNow (p, command);
    std::thread ([&] { p.getParam (TavrinProcessor::addNewLoop)->setValueNotifyingHost (1.0f); }).join();
    // Gives a command that was queued instead of dropped the chance to run, so that it would show
    // in the checks below.
    test::pumpFor (50);
    EXPECT_EQ (p.getNumPads(), 2);
    EXPECT_EQ (p.getFocusedPadIndex(), 1);

    p.loading = false;
    // One step from pad 1 of two wraps to pad 0. If the dropped "Next Loop" were now replayed as
    // well, the focus would end on pad 1 again.
    press (p, 17);
    EXPECT_EQ (p.getFocusedPadIndex(), 0) << "commands work again once the load is done";
}

// ---- canonical host state --------------------------------------------------------------

namespace
{
    juce::MemoryBlock saveState (TavrinProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** The first line where two states differ, as XML, for a readable failure. */
    juce::String firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        auto lines = [] (const juce::MemoryBlock& m) {
            juce::StringArray out;
            out.addLines (juce::ValueTree::readFromData (m.getData(), m.getSize()).toXmlString());
            return out;
        };
        const auto x = lines (a), y = lines (b);
        // Goes to the end of the longer list. A StringArray answers an empty string beyond its
        // last line, so lines that one state has in addition are reported as a difference.
        for (int i = 0; i < juce::jmax (x.size(), y.size()); ++i)
            if (x[i] != y[i])
                return "line " + juce::String (i + 1) + ":\n  " + x[i].trim() + "\n  " + y[i].trim();
        // Possible because XML has no types: the number 1 and the text "1" are written alike there
        // but differ in the binary form of a ValueTree.
        return "same XML, different bytes";
    }

    /** Every load the processor started (its own apply, its pads' clips and chains) is done. */
    bool settle (TavrinProcessor& p)
    {
        // A pad's loads can start when the processor applies its own state, so both are asked
        // again on every turn until one turn finds all of them idle. The messages still queued at
        // that moment are delivered last, because they can change values too.
        return test::pumpUntil ([&]
        {
            if (p.isApplyPending() || p.isLoadingOrBusy())
                return false;
            for (int i = 0; i < p.getNumPads(); ++i)
                if (p.getPad (i)->isApplyPending() || p.getPad (i)->isLoadingOrBusy())
                    return false;
            return true;
        }, 20000) && test::deliverPending();
    }
}

TEST_F (MainProcessorTest, theHostStateIsCanonicalSaveLoadSaveGivesTheSameBytes)
{
    const auto clipFile = fixtures::writeAudio (roots.folder().getChildFile ("loop.wav"), 48000.0, 48000,
                                                fixtures::sine (220.0, 48000.0));

    // ready is separate from settling: it says that the wanted content has arrived, while settle()
    // says just that no load is running.
    struct Case
    {
        const char* name;
        std::function<void (TavrinProcessor&)> build;
        std::function<bool (TavrinProcessor&)> ready;
    };
    const auto allPadsHoldAudio = [] (TavrinProcessor& p)
    {
        for (int i = 0; i < p.getNumPads(); ++i)
            if (! p.getPad (i)->hasAudio())
                return false;
        return true;
    };
    const Case cases[] = {
        { "fresh", [] (TavrinProcessor&) {}, [] (TavrinProcessor&) { return true; } },
        { "pads with clips, chains and MIDI mappings", [&] (TavrinProcessor& p)
          {
              press (p, TavrinProcessor::addNewLoop);
              press (p, TavrinProcessor::addNewLoop);
              for (int i = 0; i < p.getNumPads(); ++i)
              {
                  auto* pad = p.getPad (i);
                  pad->loadFile (clipFile.getFullPathName());
                  ASSERT_TRUE (pad->getEffectsHost()->addPlugin (new juce::PluginDescription (test::builtInDescription (43, "Gain"))));
                  // Spreads the mappings out so that a mix-up would show: pad 0 gets parameters 0,
                  // 5 and 10, pad 1 gets 1, 6 and 11, pad 2 gets 2, 7 and 12. The controllers run
                  // from 20 to 28 with none used twice.
                  for (int k = 0; k < 3; ++k)
                      pad->getParam (k * 5 + i)->addMapping (
                          MidiLearner::entryFromMessage (juce::MidiMessage::controllerEvent (1, 20 + 3 * i + k, 0), {}));
              }
              p.getParam (8)->addMapping (
                  MidiLearner::entryFromMessage (juce::MidiMessage::noteOn (1, 60, 1.0f), {}));
          }, allPadsHoldAudio },
        { "random parameter changes", [] (TavrinProcessor& p)
          {
              // A fixed seed, so a failing set of values comes back on the next run.
              juce::Random rng (29);
              for (int round = 0; round < 3; ++round)
                  for (auto* q : p.getParameters())
                      if (! q->isMetaParameter())
                          q->setValueNotifyingHost (rng.nextFloat());
          }, [] (TavrinProcessor&) { return true; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TavrinProcessor original;
        original.makeTopLevel();
        c.build (original);
        ASSERT_TRUE (test::pumpUntil ([&] { return c.ready (original); }, 20000));
        ASSERT_TRUE (settle (original));

        const auto first = saveState (original);
        // Saving must not change anything by itself. Were the first two saves to differ, comparing
        // across a load would say nothing about the load.
        const auto again = saveState (original);
        EXPECT_TRUE (first == again) << "two saves of an unchanged processor: " << firstDifference (first, again);

        // A fresh instance loads the state and saves it again.
        auto reload = [&] (const juce::MemoryBlock& state)
        {
            TavrinProcessor fresh;
            fresh.makeTopLevel();
            fresh.setStateInformation (state.getData(), (int) state.getSize());
            // Settled twice, because audio that arrives while ready() is awaited can start more
            // work, and a save in the middle of it would give other bytes.
            EXPECT_TRUE (settle (fresh) && test::pumpUntil ([&] { return c.ready (fresh); }, 20000) && settle (fresh));
            EXPECT_EQ (fresh.getNumPads(), original.getNumPads());
            return saveState (fresh);
        };
        const auto second = reload (first);
        EXPECT_TRUE (first == second) << "save, load, save: " << firstDifference (first, second);
        // A second reload of the reloaded state changes nothing either.
        const auto thirdState = reload (second);
        EXPECT_TRUE (second == thirdState) << firstDifference (second, thirdState);
    }
}

TEST_F (MainProcessorTest, playSpeedFromTheHostIsQuantisedWhenSetAndRestoredAsTheHostReadsIt)
{
    struct Case { float normalised, expected; };
    // The range is 48 semitones from -24. 0.229167 * 48 - 24 is -12.99998 and 0.770833 gives
    // 12.99998, so cutting off the fraction would give -12 and 12 where -13 and 13 are wanted. The
    // middle value, 16.205, must fall to 16.
    const Case cases[] = { { 0.229167f, -13.0f }, { (16.205f + 24.0f) / 48.0f, 16.0f }, { 0.770833f, 13.0f } };
    for (const auto& c : cases)
    {
        TavrinProcessor p;
        auto* speed = p.getParam (8);
        ASSERT_EQ (speed->getName (100), "Play Speed");
        ASSERT_EQ (p.getParam (12)->getName (100), "Sync Loop");
        p.getParam (12)->setValueNotifyingHost (0.0f);   // a locked pad resets its speed
        ASSERT_TRUE (settle (p));
        // The host's own call. The steps must already apply when it returns, as nothing is pumped
        // before the value is read.
        speed->setValue (c.normalised);
        const auto& h = speed->getNormalisableRange();
        EXPECT_EQ (speed->getRealValue(), c.expected) << c.normalised;
        EXPECT_NEAR (h.convertFrom0to1 (speed->getValue()), c.expected, 1e-4f) << c.normalised << ": read back by the host";
        // The main parameter and the pad's speed must show the same step, or the host would
        // display one speed while the pad plays another.
        EXPECT_EQ (p.getPad (0)->getParam (SamplePlayer::speedParam)->getRealValue(), c.expected) << "what the pad plays";

        ASSERT_TRUE (settle (p));
        EXPECT_EQ (speed->getRealValue(), c.expected) << c.normalised << ": still, once the pad has heard it";
        const auto state = saveState (p);
        TavrinProcessor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (settle (restored));
        EXPECT_EQ (restored.getParam (8)->getRealValue(), c.expected) << c.normalised << ": restored";
        // Exact equality of the normalised value: a host compares these numbers and would take a
        // tiny difference after loading for an edit.
        EXPECT_EQ (restored.getParam (8)->getValue(), speed->getValue()) << c.normalised;
    }
}

TEST_F (MainProcessorTest, aHostReadsTheStateFromItsOwnThreadWhileTheMessageThreadIsBusy)
{
    TavrinProcessor p;
    // Asked for on this thread before the other one starts, so the pad has its chain when the
    // state is read.
    ASSERT_NE (p.getPad (0)->getPadChain(), nullptr);
    std::atomic<bool> done { false };
    // Written by the host thread and read here after the join, so it needs no lock. The atomic
    // flag is what the two threads share while both run.
    juce::MemoryBlock state;
    std::thread host ([&] {
        p.getStateInformation (state);
        done = true;
    });

    // The message thread is busy for two seconds and delivers nothing meanwhile.
    const auto start = juce::Time::getMillisecondCounter();
    // Sleeps and doesn't pump. A save that waited for the message thread would never finish in
    // this loop, and the check after it would fail.
    while (! done.load() && juce::Time::getMillisecondCounter() - start < 2000)
        juce::Thread::sleep (1);
    EXPECT_TRUE (done.load());

    // Keeps a failure from turning into a hang: if the save does wait for messages, it gets them
    // here, and the join below can return.
    EXPECT_TRUE (test::pumpUntil ([&] { return done.load(); }, 30000));
    host.join();
    EXPECT_TRUE (juce::ValueTree::readFromData (state.getData(), state.getSize()).getChildWithName ("Tavrin").isValid());
}

TEST_F (MainProcessorTest, twoInstancesInOneProcessKeepTheirOwnFocusAndCommands)
{
    // Two plug-in instances of one process: the shared state is one, the focus is not.
    PlayingHost host;
    // Held by pointer so that it can be destroyed in the middle of the test while the other
    // instance lives on. The play head is declared first and outlives both.
    auto a = std::make_unique<TavrinProcessor>();
    TavrinProcessor b;
    for (auto* p : { a.get(), &b })
    {
        p->makeTopLevel();
        p->setPlayHead (&host);
        p->prepareToPlay (48000.0, 480);
        ASSERT_TRUE (test::pumpUntil ([p] { return ! p->isLoadingOrBusy(); }));
        p->addPad();
    }
    // Compares addresses: both instances must use the same shared object, or the test wouldn't
    // show that the focus is kept out of it.
    ASSERT_EQ (&a->getSharedData(), &b.getSharedData());
    ASSERT_TRUE (test::deliverPending());
    // Each instance's last pad took the focus when it was added, B's after A's.
    EXPECT_EQ (a->getFocusedPadIndex(), 1);
    EXPECT_EQ (b.getFocusedPadIndex(), 1);

    a->getPad (0)->grabFocus();
    EXPECT_EQ (a->getFocusedPadIndex(), 0);
    EXPECT_EQ (b.getFocusedPadIndex(), 1) << "A's focus stays in A";
    EXPECT_TRUE (b.getPad (1)->hasFocus());

    // The host presses "Play Current Loop" on B: B's focused pad starts, A's pads stay still.
    for (auto* p : { a.get(), &b })
        for (int i = 0; i < 2; ++i)
        {
            // A new buffer for each pad, since it is moved into the clip. All four pads get audio,
            // so a pad that stays still does so because it got no command and not because it is
            // empty.
            juce::AudioBuffer<float> clip (2, 48000);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (clip.getWritePointer (ch), 0.25f, 48000);
            p->getPad (i)->getClip().setAudio (std::move (clip), 48000.0);
            p->getPad (i)->setPlayMode (SamplePlayer::oneShotMode); // starts at once, not on the next bar
        }
    for (auto* p : { a.get(), &b })
        ASSERT_TRUE (test::pumpUntil ([p] { return ! p->isLoadingOrBusy(); }));
    auto* play = b.getParam (TavrinProcessor::playCurrentLoop);
    play->setValueNotifyingHost (1.0f);
    ASSERT_TRUE (test::deliverPending());
    // Both instances run blocks before the checks, because a start is carried out while a block is
    // processed. A command that reached the wrong instance would be seen there.
    runConstant (b, 0.0f, 4);
    runConstant (*a, 0.0f, 4);
    EXPECT_TRUE (b.getPad (1)->isPlaying());
    EXPECT_FALSE (b.getPad (0)->isPlaying());
    EXPECT_FALSE (a->getPad (0)->isPlaying() || a->getPad (1)->isPlaying()) << "another instance's command";
    play->setValueNotifyingHost (0.0f);

    // The first instance goes: the other keeps its focus and its shared state.
    a.reset();
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (b.getFocusedPadIndex(), 1);
    // The cast brings both sides to the same pointer type. The chain in focus must be that of the
    // second instance's own pad, not one left over from the destroyed instance.
    EXPECT_EQ (b.getFocusedChain(), (EffectsHost*) b.getPad (1)->getPadChain());
}

// The shipped program reaches the web service only through the main processor's settings file.
class MainProcessorServiceSetting : public WebServiceTest {};

TEST_F (MainProcessorServiceSetting, theSettingsAddressIsWhereTheStandaloneProcessorSendsItsSearches)
{
    enum class Form { none, xml, binary };
    // The mark in braces is replaced by the address of the test's own service, which is known at
    // run time only. The cases cover no file, an empty address, both file formats and a refused
    // address.
    const struct { Form form; const char* address; bool sends; } cases[] = {
        { Form::none, nullptr, false },
        { Form::xml, "", false },
        { Form::xml, "{service}", true },
        { Form::binary, "{service}", true },
        { Form::xml, "http://service.test/", false }, // plain http off this computer is refused
    };
    const juce::String presetSearch ("presets/get_presets/");
    for (const auto& c : cases)
    {
        // The address is held statically and would survive from the case before, so a case that
        // should send nothing could pass its searches to the old address.
        API_Adaptor::setServiceAddress ({});
        const auto address = juce::String (c.address != nullptr ? c.address : "").replace ("{service}", service.getBaseAddress());
        const auto file = MySharedData::getSettingsFile ("Tavrin");
        file.deleteFile();
        if (c.form != Form::none)
        {
            juce::ValueTree settings ("Tavrin");
            settings.setProperty ("serviceAddress", address, nullptr).setProperty ("productPage", "https://shop.test/p/", nullptr);
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (c.form == Form::xml ? file.replaceWithText (settings.toXmlString()) : writeValueTreeFile (file, settings));
        }
        {
            // A settings tree read before this case is not this case's file.
            juce::SharedResourcePointer<MySharedData> shared;
            // The shared object lives on between processors in the process. Its collected settings
            // are emptied so that the constructor below has to read the file of this case.
            shared->settingsCollection.removeAllChildren (nullptr);
            // Made before the processor, because the notice about a refused address can come from
            // the constructor.
            NoticeWatch notices;

            // JUCE hands this type to the next processor constructed on the thread. It is set back
            // straight after, so later processors don't count as standalone.
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
            TavrinProcessor p;
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            EXPECT_EQ (API_Adaptor::getServiceAddress(), c.sends ? address : juce::String()) << address;
            // The product page is taken over even when the service address in the same file is
            // empty or refused, so one bad entry doesn't throw away the rest.
            EXPECT_EQ (shared->getProductPageAddress(), c.form == Form::none ? "" : "https://shop.test/p/");
            // A missing file and an empty address are normal and stay quiet. Of the five cases
            // just the last, an address that was given but refused, shows one notice.
            EXPECT_EQ (notices.shown().size(), c.address != nullptr && address.isNotEmpty() && ! c.sends ? 1 : 0)
                << notices.shown().joinIntoString ("|");

            // The service counts requests over all cases, so the check needs the number from
            // before this search.
            const int before = service.countRequests (presetSearch);
            SearchQuery query;
            query.kind = 2;
            query.productName = "Tavrin";
            query.searchText = "warm";
            auto& client = shared->getLibraryManager().getWebClient();
            client.runSearch (query, true);
            if (c.sends)
            {
                ASSERT_TRUE (service.waitForRequests (presetSearch, before + 1)) << address;
                EXPECT_EQ (service.getRequests (presetSearch).getLast().field ("search"), "warm");
            }
            else
            {
                EXPECT_FALSE (client.hasWork()) << "nothing is queued without an address";
                EXPECT_EQ (service.countRequests (presetSearch), before);
            }
            // The search must be over before the scope ends and the processor goes, or its answer
            // would arrive in the next case.
            ASSERT_TRUE (test::pumpUntil ([&] { return ! client.hasWork(); }));
            test::deliverPending();
        }
    }
}

// ---- what a host sets and reads -----------------------------------------------------------

namespace
{
    /** What the host hears of each parameter, as a wrapper relays it. */
    struct HostEar : juce::AudioProcessorListener
    {
        // Keeps the last value told for each index. An index missing from the map means that the
        // host heard nothing about it.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { told[index] = value; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::map<int, float> told;
    };

    /** Host parameters that hold a value: momentary commands and meta parameters left out. */
    std::vector<int> holdingParameters (TavrinProcessor& p)
    {
        std::vector<int> out;
        for (int i = 0; i < p.getNumParams(); ++i)
            if (p.getParam (i)->buttonMode != 2 && ! p.getParam (i)->isMeta)
                out.push_back (i);
        return out;
    }

    // Normalised values in parameter order, as a host sees them, so two processors can be compared
    // position by position.
    std::vector<float> hostValues (TavrinProcessor& p)
    {
        std::vector<float> out;
        for (auto* q : p.getParameters())
            out.push_back (q->getValue());
        return out;
    }
}

TEST_F (MainProcessorTest, aHostValueBetweenTwoStepsIsToldBackAsItsStepAndReadsTheSameAfterASaveAndALoad)
{
    // Host values between the steps of every quantised parameter: the speed and pitch
    // semitones and the toggles among them.
    for (const float between : { 0.28f, (16.205f + 24.0f) / 48.0f, 0.3234875f })
    {
        SCOPED_TRACE (between);
        TavrinProcessor p;
        p.makeTopLevel();
        HostEar ear;
        p.addListener (&ear);
        ASSERT_TRUE (settle (p));

        int quantised = 0;
        for (int i : holdingParameters (p))
        {
            // Emptied for each parameter, so a value told now belongs to this call and not to a
            // linked parameter set earlier.
            ear.told.clear();
            // A toggle gets a value below its middle: between its steps, and it stays off.
            const float sent = p.getParam (i)->buttonMode == 0 || between < 0.5f ? between : 1.0f - between;
            p.getParameters()[i]->setValue (sent);   // the host's own call: it hears nothing inside it
            // The correction is told from the message thread after setValue has returned. Example:
            // 40.205 / 48 is sent for the speed, which stands for 16.205, and the host is told 40
            // / 48, the step 16.
            ASSERT_TRUE (test::deliverPending());
            const float reads = p.getParameters()[i]->getValue();
            // A parameter without steps reads back exactly what was sent, so it is not counted and
            // needs no correction.
            if (reads != sent)
            {
                ++quantised;
                ASSERT_EQ (ear.told.count (i), 1u) << p.getParam (i)->getName (100) << ": the host is told the step";
                EXPECT_EQ (ear.told[(int) i], reads) << p.getParam (i)->getName (100);
            }
        }
        EXPECT_GE (quantised, 3) << "the speed, the pitch and the sync toggle at least fall between steps";
        ASSERT_TRUE (settle (p));
        const auto before = hostValues (p);

        const auto state = saveState (p);
        TavrinProcessor fresh;
        fresh.makeTopLevel();
        fresh.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (settle (fresh));
        const auto after = hostValues (fresh);
        for (int i : holdingParameters (p))
            EXPECT_EQ (after[(size_t) i], before[(size_t) i]) << p.getParam (i)->getName (100);
        // The listener is declared after the processor and is destroyed before it, so it has to be
        // taken off the list first.
        p.removeListener (&ear);
    }
}

TEST_F (MainProcessorTest, saveLoadSaveGivesTheSameBytesEveryTimeWhetherTheLoadIsStillWaitingOrDone)
{
    TavrinProcessor original;
    original.makeTopLevel();
    juce::Random rng (57);
    // Goes through setValue as a host would, which leaves values that fell between steps to be
    // corrected before the state is saved.
    for (int i : holdingParameters (original))
        original.getParameters()[i]->setValue (rng.nextFloat());
    original.getParam (9)->setValue (0.169f);
    ASSERT_TRUE (settle (original));
    const auto first = saveState (original);

    // Repeated because the result could depend on how the load and the message thread happen to
    // meet; a single run might miss that.
    for (int run = 0; run < 20; ++run)
    {
        SCOPED_TRACE (run);
        TavrinProcessor fresh;
        fresh.makeTopLevel();
        fresh.setPlayHead (&head);
        fresh.prepareToPlay (48000.0, 512);
        fresh.setStateInformation (first.getData(), (int) first.getSize());
        // Saved with no message pumped since the load was handed over. The processor's own values
        // may still be the old ones here, so the save must answer with the state that is waiting.
        const auto waiting = saveState (fresh);
        EXPECT_TRUE (waiting == first) << "read while the load waits: " << firstDifference (first, waiting);
        ASSERT_TRUE (settle (fresh));
        const auto done = saveState (fresh);
        EXPECT_TRUE (done == first) << "read once it is applied: " << firstDifference (first, done);
    }
}

TEST_F (MainProcessorTest, damagedHostStatesChangeNothingAndTheGoodStateAfterThemIsReadBackWithinTwentyMilliseconds)
{
    // The good state: values far from every default.
    juce::MemoryBlock good;
    std::vector<float> goodValues;
    {
        TavrinProcessor source;
        source.makeTopLevel();
        ASSERT_TRUE (settle (source));
        source.getParam (12)->setValue (0.0f);                        // "Sync Loop" off first: a locked pad resets its speed
        source.getParam (8)->setValue ((-13.0f + 24.0f) / 48.0f);     // "Play Speed" -13
        source.getParam (9)->setValue (0.169f);                       // "Tempo"
        source.getParam (10)->setValue ((5.5f + 12.0f) / 24.0f);      // "Pitch"
        ASSERT_TRUE (settle (source));
        good = saveState (source);
        goodValues = hostValues (source);
    }

    juce::Random rng (1057);
    auto randomBytes = [&] (size_t n)
    {
        juce::MemoryBlock b (n);
        rng.fillBitsRandomly (b.getData(), n);
        return b;
    };
    // Inside a binary-XML header: the form the processor takes as XML, so damage reaches its own parsing.
    auto wrapped = [] (const juce::MemoryBlock& inner)
    {
        // The layout is a marker, the length, the content and a closing zero byte. With a correct
        // header round it, damaged content isn't turned away at the first look and gets as far as
        // the parser.
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) inner.getSize());
        out.write (inner.getData(), inner.getSize());
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    std::vector<juce::MemoryBlock> damaged;
    // Four kinds of damage: nothing at all, a few random bytes, the first half of a good state,
    // and 64 KB of random bytes. Each is used bare and wrapped, which makes eight.
    for (auto raw : { juce::MemoryBlock(), randomBytes (16), juce::MemoryBlock (good.getData(), good.getSize() / 2), randomBytes (65536) })
    {
        damaged.push_back (raw);
        damaged.push_back (wrapped (raw));
    }

    for (const bool blocksRun : { false, true })
    {
        SCOPED_TRACE (blocksRun ? "blocks running" : "no blocks");
        TavrinProcessor p;
        p.makeTopLevel();
        p.setPlayHead (&head);
        p.prepareToPlay (48000.0, 512);
        juce::StringArray notices;
        p.showNotice = [&] (const juce::String& text) { notices.add (text); };
        juce::AudioBuffer<float> io (2, 512);
        juce::MidiBuffer midi;
        auto block = [&] { io.clear(); p.processBlock (io, midi); };
        ASSERT_TRUE (settle (p));
        // Speed 7 and pitch -3 differ from the good state's -13 and 5.5, so the final comparison
        // can't pass on values that were there before.
        p.getParam (8)->setValue ((7.0f + 24.0f) / 48.0f);
        p.getParam (10)->setValue ((-3.0f + 12.0f) / 24.0f);
        ASSERT_TRUE (settle (p));
        const auto held = hostValues (p);

        for (size_t d = 0; d < damaged.size(); ++d)
        {
            notices.clear();
            p.setStateInformation (damaged[d].getData(), (int) damaged[d].getSize());
            // Blocks run here in both variants, 8 * 512 samples or about 85 ms, so a change that
            // needed audio to be carried out would have happened before the values are compared.
            for (int b = 0; b < 8; ++b)
                block();
            ASSERT_TRUE (test::deliverPending());
            // Exactly one notice per damaged state: none would hide the failure from the user, and
            // several would mean that it was reported from more than one place.
            EXPECT_EQ (notices.size(), 1) << "damaged state " << d;
            EXPECT_EQ (hostValues (p), held) << "damaged state " << d << " changed a value";
        }

        p.setStateInformation (good.getData(), (int) good.getSize());
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Without blocks there is no audio to fade, and the state must still be in place within
        // the 20 ms. With them the fade has to fit into the same time.
        while (juce::Time::getMillisecondCounterHiRes() - start < 20.0)
        {
            if (blocksRun)
                block();
            test::pumpFor (1);
        }
        const auto read = hostValues (p);
        for (size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ (read[i], goodValues[i]) << p.getParam ((int) i)->getName (100);
    }
}

TEST_F (MainProcessorTest, aHostEditMadeWhileALoadedStateWaitsForItsFadeKeepsTheHostsValue)
{
    struct Case { const char* name; bool blocksRun; };
    for (const auto& c : { Case { "no audio running", false }, Case { "blocks running", true } })
    {
        SCOPED_TRACE (c.name);
        TavrinProcessor p;
        p.makeTopLevel();
        p.setPlayHead (&head);
        p.prepareToPlay (48000.0, 48);   // 1 ms blocks: the 10 ms fade takes ten of them
        juce::AudioBuffer<float> block (2, 48);
        juce::MidiBuffer midi;
        auto render = [&] { block.clear(); p.processBlock (block, midi); };
        ASSERT_TRUE (settle (p));

        // Looked up by name, so this test doesn't depend on the order of the parameters.
        juce::AudioProcessorParameter* edited = nullptr;
        juce::AudioProcessorParameter* loaded = nullptr;
        for (auto* q : p.getParameters())
        {
            if (static_cast<MidiParam*> (q)->getParamName() == "StackDecay")
                edited = q;
            if (static_cast<MidiParam*> (q)->getParamName() == "ThruputVolume")
                loaded = q;
        }
        ASSERT_NE (edited, nullptr);
        ASSERT_NE (loaded, nullptr);

        edited->setValue (0.3f);
        loaded->setValue (0.4f);
        const auto state = saveState (p);
        // Read back instead of assumed to be 0.4, since the parameter may have moved the value to
        // one of its steps.
        const auto loadedValue = loaded->getValue();
        // Both are moved away from what was saved. After the load, one must return to its saved
        // value and the other must not, so the two outcomes can be told apart.
        edited->setValue (0.7f);
        loaded->setValue (0.8f);
        ASSERT_TRUE (settle (p));

        p.setStateInformation (state.getData(), (int) state.getSize());
        // Three of the ten blocks that the fade takes, so the edit below falls into the middle of
        // it and the state is still waiting.
        if (c.blocksRun)
            for (int i = 0; i < 3; ++i)
                render();
        // This edit is newer than the loaded state, so it must win when the state is applied a
        // moment later.
        edited->setValue (0.55f);          // the host's edit, before the state is applied
        const auto hostValue = edited->getValue();

        // Read while the state still waits, the host's state already holds its edit.
        const auto during = saveState (p);
        ASSERT_TRUE (test::pumpUntil ([&] {
            // The fade moves on with processed blocks, so they have to run inside the wait;
            // pumping messages alone doesn't move it.
            if (c.blocksRun)
                render();
            return ! p.isApplyPending() && ! p.isLoadingOrBusy();
        }, 5000));
        // Checked first, because a state that was never applied would leave the host's edit
        // standing as well and the next line would pass for the wrong reason.
        EXPECT_EQ (loaded->getValue(), loadedValue) << "the state was applied";
        EXPECT_EQ (edited->getValue(), hostValue) << "the host's edit stands";

        // The save made during the wait and the one made after it must both carry the edit, so the
        // moment at which a host saves makes no difference.
        for (const auto& blob : { during, saveState (p) })
        {
            TavrinProcessor reread;
            reread.setStateInformation (blob.getData(), (int) blob.getSize());
            ASSERT_TRUE (settle (reread));
            for (auto* q : reread.getParameters())
                if (static_cast<MidiParam*> (q)->getParamName() == "StackDecay")
                    EXPECT_EQ (q->getValue(), hostValue) << "the host reads its edit back";
        }
    }
}

} // namespace tavrin_processor_test
