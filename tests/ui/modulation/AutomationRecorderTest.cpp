/*
 * Tests how a knob gesture becomes a step sequence while the recorder is armed, and how the panel
 * arms, disarms, clears and draws that state. Arming comes first; then beginGesture claims a slot,
 * processed blocks write the steps, and endGesture or disarming closes the recording. The steps
 * hold offsets from the value the knob had when the gesture began, so playback moves around that
 * base. The last test runs blocks on a second thread to check that a block meets only fully set
 * recordings.
 */
#include "ModViewKit.h"
#include "ui/modulation/AutomationRecorder.h"
#include "modulation/SeqAutomator.h"
#include <thread>

namespace automation_recorder_test
{

using namespace juce;
using namespace test::ui;
using test::modviews::ModsProcessor;

namespace
{
    class Recorder : public ::testing::Test
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }

        /** Holds parameter a at held for the first half of blocks, at later for the rest. */
        void record (MidiParam& a, float held, float later, int blocks)
        {
            a.beginGesture();
            for (int i = 0; i < blocks; ++i)
            {
                // The value is set before its block runs, so each block records one steady value.
                // With 43 blocks the integer half is 21: 21 blocks at held, then 22 at later.
                a.setValue (i < blocks / 2 ? held : later);
                p.run (1, 512);
            }
            a.endGesture();
        }

        // Yields null when the slot holds another type of modulator, so callers assert on the
        // result before using it.
        SeqAutomator* seqAt (int slot) { return dynamic_cast<SeqAutomator*> (p.getModulator (slot).get()); }

        ModsProcessor p;
    };
}

TEST_F (Recorder, aRecordingLandsInTheFirstEmptySlotWithTheRecordersLengthAndSyncAndReplaysAroundItsBase)
{
    struct Case { float bars; bool sync; };
    for (auto c : { Case { 0.25f, false }, Case { 2.0f, true } })
    {
        // Each case needs a fresh processor, since the first recording uses up the empty slot.
        ModsProcessor proc;
        proc.setTypes ({ 1, 0 }); // an LFO, then an empty slot
        AutomationRecorder panel (&proc);
        proc.getRecordLengthParam()->setRealValue (c.bars);
        proc.getRecordSyncParam()->setRealValue (c.sync ? 1.0f : 0.0f);
        panel.getRecordButton().triggerClick();
        // triggerClick only queues the click, so the flag can't be read until messages have been
        // delivered.
        test::deliverPending();
        ASSERT_TRUE (proc.automationRecord.load());

        auto* a = proc.getParam (1);
        // The value has to be in place before the gesture begins, because it becomes the
        // recording's start value and the centre of the replay.
        a->setValue (0.3f);
        a->beginGesture();
        // No messages are delivered after beginGesture, so the slot must have been converted
        // within that call. The count stays at 2 because the empty slot is reused instead of a
        // third being added.
        auto* seq = dynamic_cast<SeqAutomator*> (proc.getModulator (1).get());
        ASSERT_NE (seq, nullptr) << "the empty slot became the step sequence";
        EXPECT_EQ (proc.getNumModulators(), 2);
        EXPECT_FLOAT_EQ (seq->getLengthParam().getRealValue(), c.bars);
        EXPECT_EQ (seq->getSyncParam().getRealValue(), c.sync ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ (a->getValueObject()->getModScalar (1), 1.0f);
        EXPECT_NEAR (seq->getRecordStartValue(), 0.3f, 1.0e-6f);
        EXPECT_EQ (seq->getRangeParam().getValue(), 1.0f) << "bipolar";
        a->endGesture();
    }

    // The replay: a quarter-bar loop (22050 samples) held at +0.5 then -0.2 around 0.3.
    p.getRecordLengthParam()->setRealValue (0.25f);
    p.setRecording (true);
    auto* a = p.getParam (0);
    a->setValue (0.3f);
    // 43 blocks of 512 are 22016 samples, just short of the 22050 in the loop, so the second half
    // doesn't wrap round and overwrite the first.
    record (*a, 0.8f, 0.1f, 43);
    auto* seq = seqAt (0);
    ASSERT_NE (seq, nullptr);

    // The extremes start outside the expected range, so the first block replaces both. 86 blocks
    // cover about two loops, enough to meet both levels: 0.8 - 0.3 = 0.5 and 0.1 - 0.3 = -0.2.
    float high = -2.0f, low = 2.0f;
    for (int i = 0; i < 86; ++i)
    {
        p.run (1, 512);
        EXPECT_NEAR (a->getValue(), 0.3f, 1.0e-6f) << "the parameter goes back to its base";
        high = jmax (high, a->getModOffset());
        low = jmin (low, a->getModOffset());
    }
    EXPECT_NEAR (high, 0.5f, 0.05f);
    EXPECT_NEAR (low, -0.2f, 0.05f);
}

TEST_F (Recorder, disarmingKeepsTheStepsAndXRemovesOnlyUntouchedRecordings)
{
    AutomationRecorder panel (&p);
    panel.getRecordButton().triggerClick();
    test::deliverPending();
    auto* a = p.getParam (0);
    a->setValue (0.2f);
    a->beginGesture();
    a->setValue (0.9f);
    p.run (20);
    auto* first = seqAt (0);
    ASSERT_NE (first, nullptr);
    ASSERT_TRUE (first->isRecording());

    // The order matters: disarming has to close the recording and release its target by itself,
    // and the endGesture that follows must not disturb it.
    panel.getRecordButton().triggerClick(); // disarmed while the knob is still held
    test::deliverPending();
    a->endGesture();
    EXPECT_FALSE (p.automationRecord.load());
    EXPECT_FALSE (first->isRecording());
    EXPECT_EQ (first->getRecordTarget(), nullptr);
    EXPECT_TRUE (first->hasRecordChange());
    const auto cells = first->getCells();
    // The cells hold offsets from the start value, so a knob at 0.9 over a base of 0.2 is stored
    // as 0.7.
    EXPECT_TRUE (std::any_of (cells.begin(), cells.end(), [] (float v) { return std::abs (v - 0.7f) < 1.0e-3f; }))
        << "the recorded steps stay";

    // A second recording whose editor the user pressed, and a step sequence that never recorded.
    p.setRecording (true);
    auto* b = p.getParam (1);
    // A gesture without movement still makes a recording. Slot 0 is taken, so this one goes to
    // slot 1.
    b->beginGesture();
    b->endGesture();
    p.setRecording (false);
    auto* touched = seqAt (1);
    ASSERT_NE (touched, nullptr);
    std::unique_ptr<Component> editor (touched->createEditor());
    editor->setSize (300, 170);
    // A press in the editor is what marks the sequence as the user's own, so X has to leave it in
    // place.
    sendMouseDown (*editor, { 10, 10 });
    sendMouseUp (*editor, { 10, 10 });
    p.appendModulator (4);
    ASSERT_EQ (p.getNumModulators(), 3);

    panel.getClearButton().triggerClick();
    test::deliverPending();
    // Only the first recording goes. The touched one moves from slot 1 to 0 and the plain sequence
    // from 2 to 1.
    ASSERT_EQ (p.getNumModulators(), 2);
    EXPECT_EQ (p.getModulator (0).get(), touched);
    EXPECT_EQ (p.getModulator (1)->type.load(), 4);
    EXPECT_FALSE (dynamic_cast<SeqAutomator&> (*p.getModulator (1)).hasRecordChange());
    // Slot 0 now belongs to the sequence recorded from b, which a never fed. Had the amounts not
    // moved along with the slots, a would still modulate through it.
    EXPECT_EQ (a->getValueObject()->getModScalar (0), 0.0f) << "the removed slot's amounts moved down";
}

TEST_F (Recorder, thePanelLaysOutAsARowOrASquare)
{
    AutomationRecorder panel (&p);
    struct Case { int w, h; Rectangle<int> rec, x, len, sync; };
    // The wide shape puts 20-pixel controls in one row, the height of 22 less a pixel above and
    // below. The tall one makes two rows of 30-pixel squares, half of its height of 60.
    const Case cases[] = {
        { 80, 22, { 12, 1, 20, 20 }, { 32, 1, 20, 20 }, { 53, 1, 20, 20 }, { 74, 1, 20, 20 } },
        { 40, 60, { 0, 0, 30, 30 }, { 30, 0, 30, 30 }, { 0, 30, 30, 30 }, { 30, 30, 30, 30 } },
    };
    for (const auto& c : cases)
    {
        panel.setSize (c.w, c.h);
        EXPECT_EQ (panel.getRecordButton().getBounds(), c.rec) << c.w << " x " << c.h;
        EXPECT_EQ (panel.getClearButton().getBounds(), c.x);
        EXPECT_EQ (panel.getLengthKnob().getBounds(), c.len);
        EXPECT_EQ (panel.getSyncKnob().getBounds(), c.sync);
    }
    EXPECT_EQ (panel.getClearButton().getButtonText(), "X");
    EXPECT_EQ (panel.getLengthKnob().getMidiParam(), p.getRecordLengthParam());
    EXPECT_EQ (panel.getSyncKnob().getMidiParam(), p.getRecordSyncParam());
}

TEST_F (Recorder, theRingShowsThePartOfTheBarTheFirstStepSequenceHasPlayed)
{
    // Positions are in quarter notes with four to the bar: 6 is two beats into its bar, 2 / 4 =
    // 0.5. A position before zero wraps forwards, so -1 counts as beat 3 of 4, or 0.75.
    EXPECT_FLOAT_EQ (AutomationRecorder::RecButton::barFraction (6.0), 0.5f);
    EXPECT_FLOAT_EQ (AutomationRecorder::RecButton::barFraction (9.0), 0.25f);
    EXPECT_FLOAT_EQ (AutomationRecorder::RecButton::barFraction (-1.0), 0.75f);

    AutomationRecorder::RecButton button (&p);
    button.setSize (40, 40);
    // Taken while the processor has no step sequence, as the reference for a button without a
    // ring.
    const auto noRing = snapshot (button);

    p.setTypes ({ 4 });
    AudioPlayHead::PositionInfo at;
    at.setPpqPosition (6.0); // bar 2, beat 3
    // A default-constructed TimeSignature is 4/4, so position 6 gives half a turn.
    at.setTimeSignature (AudioPlayHead::TimeSignature {});
    p.getModulator (0)->playHead.setPosition (at);

    // The narrow tolerance of 3 counts solid ring pixels and leaves out the blended ones along its
    // edge.
    const auto ring = [] (Colour c) { return [c] (Colour px) { return channelDistance (px, c) <= 3; }; };
    const auto grey = Colour (0xff808080).withBrightness (0.4f);
    const auto disarmed = snapshot (button);
    writeArtefact (disarmed, "recorder-ring-disarmed");
    const Rectangle<int> right (34, 16, 5, 8), left (1, 16, 5, 8); // inside the ring, either side
    EXPECT_GT (countPixels (disarmed, right, ring (grey)), 20) << "half a turn: the right half";
    EXPECT_EQ (countPixels (disarmed, left, ring (grey)), 0);
    EXPECT_EQ (countPixels (noRing, right, ring (grey)), 0) << "no step sequence, no ring";

    p.setRecording (true);
    const auto armed = snapshot (button);
    EXPECT_GT (countPixels (armed, right, ring (Colour (0xffffa500).withBrightness (0.6f))), 20) << "orange while armed";
}

TEST_F (Recorder, aBlockNeverSeesAHalfSetRecording)
{
    // Re-grabbing the knob while armed restarts the recording with the recorder's length and
    // sync; each pass sets them in step (the length's index decides the sync), so a block that
    // sees a recording with a mismatched pair saw it half set.
    const float lengths[] = { 0.25f, 0.5f, 1.0f, 2.0f, 4.0f };
    auto* a = p.getParam (0);
    // The probe fills slot 0 and runs its check inside p.run, so it sees the recording just as a
    // block does. The empty slot appended next is then the one the recording claims.
    auto* probe = new test::modviews::FixedMod (0.0f, 5);
    p.putModulator (0, probe);
    p.appendModulator (0);

    std::atomic<int> halfSet { 0 }, seenRecording { 0 };
    probe->check = [&] {
        auto* seq = dynamic_cast<SeqAutomator*> (p.getModulator (1).get());
        if (seq == nullptr || ! seq->isRecording())
            return;
        ++seenRecording;
        // A length that matches none of the five leaves -1, which counts as half set.
        int index = -1;
        for (int i = 0; i < 5; ++i)
            if (std::abs (seq->getLengthParam().getRealValue() - lengths[i]) < 1.0e-3f)
                index = i;
        const bool syncOn = seq->getSyncParam().getValue() != 0.0f;
        // Odd indices go with sync on, so 0.5 and 2 bars must have it and the other three must
        // not. The bipolar range and the full amount belong to the same setup and have to be
        // visible with it.
        if (index < 0 || syncOn != (index % 2 == 1) || seq->getRangeParam().getValue() != 1.0f
            || a->getValueObject()->peekModScalar (1) != 1.0f)
            ++halfSet;
    };

    // Written by the block thread and polled by the loop below, hence atomic.
    std::atomic<bool> done { false };
    // At least 10000 blocks, and on a loaded machine more until one has met a recording.
    std::thread audio ([&] {
        const auto giveUp = juce::Time::getMillisecondCounter() + 30000;
        for (int i = 0; i < 10000 || (seenRecording.load() == 0 && juce::Time::getMillisecondCounter() < giveUp); ++i)
            p.run (1, 64);
        done = true;
    });

    p.setRecording (true);
    for (int pass = 0; ! done.load(); ++pass)
    {
        const int index = pass % 5;
        p.getRecordLengthParam()->setRealValue (lengths[index]);
        p.getRecordSyncParam()->setRealValue (index % 2 == 1 ? 1.0f : 0.0f);
        a->beginGesture();
        a->endGesture();
        // Every seventh pass also disarms and arms again. Since 5 and 7 share no factor, over 35
        // passes this falls on each of the lengths.
        if (pass % 7 == 6)
        {
            p.setRecording (false);
            p.setRecording (true);
        }
    }
    // The thread uses the probe's check, the counters and p, so it has to finish before the
    // results are read and those locals go.
    audio.join();
    p.setRecording (false);

    EXPECT_GT (seenRecording.load(), 0);
    EXPECT_EQ (halfSet.load(), 0);
    EXPECT_EQ (p.getNumModulators(), 2) << "every pass re-used the same step sequence";
}

} // namespace automation_recorder_test
