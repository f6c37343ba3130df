/*
 * Feeds MIDI buffers to a learner and checks the values it applies, the mappings it learns and the
 * tree it stores them in. An armed learner takes a controller in processMidi, but the mapping
 * appears only after the dispatcher has handed it over, so those tests pump messages or call
 * dispatchNow. A refused hand-over is retried by a later processMidi call. Two tests change the
 * mapping list on one thread while another thread reads it. The dispatcher and the notice sink are
 * shared between tests, so tests that use them directly drain or restore them.
 */
#include "modulation/MidiLearner.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <thread>

namespace midi_learner_test
{

namespace
{
    /** Records what the learner applies. */
    struct Recorder : MidiLearner
    {
        // The label names the child tree that holds the mappings, so the trees built by hand below
        // must use Cutoff too.
        Recorder() { setLabel ("Cutoff"); }
        void setValueFromMidi (float v, double) override { values.push_back (v); }
        std::vector<float> values;
    };

    // Redirects the learner's notices into texts for one scope. The installed function captures
    // this object, so the destructor has to put the saved sink back before texts goes away.
    struct NoticeCapture
    {
        NoticeCapture() : saved (MidiLearner::noticeSink())
        {
            MidiLearner::noticeSink() = [this] (const juce::String& t) { texts.add (t); };
        }
        ~NoticeCapture() { MidiLearner::noticeSink() = saved; }
        std::function<void (const juce::String&)> saved;
        juce::StringArray texts;
    };

    // Gives the messages sample positions 0, 1, 2 and so on, which fixes their order in the
    // buffer.
    juce::MidiBuffer bufferOf (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer b;
        int pos = 0;
        for (auto& m : messages)
            b.addEvent (m, pos++);
        return b;
    }

    // Builds an entry as if the message had been learned. A fine entry supplies the small steps
    // between two values of a coarse controller.
    MidiMapEntry mapping (const juce::MidiMessage& m, bool fine = false)
    {
        auto e = MidiLearner::entryFromMessage (m, {});
        e.fine = fine;
        return e;
    }
}

TEST (MidiLearner, mappedMessagesGiveTheirValuesOnTheirOwnChannelOnly)
{
    Recorder r;
    // The value in a mapped message does not limit what it matches: this entry was made with 0 and
    // still takes 64 below.
    r.addMapping (mapping (juce::MidiMessage::controllerEvent (1, 74, 0)));
    r.addMapping (mapping (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100)));

    EXPECT_TRUE (r.processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 74, 64),
                                            juce::MidiMessage::controllerEvent (3, 74, 10),   // other channel
                                            juce::MidiMessage::noteOn (2, 60, (juce::uint8) 127),
                                            juce::MidiMessage::noteOff (2, 60),
                                            juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) }),   // other channel
                                 {}, -1.0f));
    // Three of the five messages match. The two on other channels add no value.
    ASSERT_EQ (r.values.size(), 3u);
    EXPECT_FLOAT_EQ (r.values[0], 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (r.values[1], 1.0f);
    EXPECT_FLOAT_EQ (r.values[2], 0.0f) << "the note-off of a mapped note";
}

TEST (MidiLearner, coarseAndFineControllersCombineExactly)
{
    struct Case { int coarse, fine; float expected; };
    // The result is coarse / 127 plus fine / 127 / 127. So 64 with 127 gives 64/127 + 1/127, the
    // same as 65 with 0, and 127 with 127 goes just above 1.
    for (auto c : { Case { 64, 127, 65.0f / 127.0f }, Case { 65, 0, 65.0f / 127.0f }, Case { 127, 127, 128.0f / 127.0f },
                    Case { 0, 64, 64.0f / 16129.0f } })
    {
        Recorder r;
        r.addMapping (mapping (juce::MidiMessage::controllerEvent (1, 1, 0)));
        // Controller 33 is the standard fine partner of controller 1, 32 numbers above it.
        r.addMapping (mapping (juce::MidiMessage::controllerEvent (1, 33, 0), true));
        r.processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 1, c.coarse),
                                   juce::MidiMessage::controllerEvent (1, 33, c.fine) }), {}, -1.0f);
        // Each message applies a value of its own: the coarse one alone first, then the combined
        // one, which is read at index 1.
        ASSERT_EQ (r.values.size(), 2u);
        EXPECT_NEAR (r.values[1], c.expected, 1e-6f) << "coarse " << c.coarse << " fine " << c.fine;
    }

    // Every coarse step survives the fine refinement with fine 0.
    for (int coarse = 0; coarse < 128; ++coarse)
    {
        Recorder r;
        r.addMapping (mapping (juce::MidiMessage::controllerEvent (1, 1, 0)));
        r.addMapping (mapping (juce::MidiMessage::controllerEvent (1, 33, 0), true));
        r.processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 1, coarse),
                                   juce::MidiMessage::controllerEvent (1, 33, 0) }), {}, -1.0f);
        EXPECT_NEAR (r.values[1] * 127.0f, (float) coarse, 1e-3f) << coarse;
    }
}

TEST (MidiLearner, anArmedLearnerTakesTheFirstControllerAndSkipsProgramChanges)
{
    NoticeCapture notices;
    Recorder r;
    r.startLearning();
    EXPECT_TRUE (r.isLearning());
    EXPECT_EQ (notices.texts[0], " Waiting for Midi ");

    EXPECT_FALSE (r.processMidi (bufferOf ({ juce::MidiMessage::programChange (1, 5),
                                             juce::MidiMessage::controllerEvent (1, 7, 90) }), {}, 0.5f));
    EXPECT_FALSE (r.isLearning());
    EXPECT_TRUE (r.values.empty()) << "the message that completes learning drives nothing";

    // processMidi has only captured the message so far. The mapping is added once the message loop
    // runs, so it has to be pumped.
    ASSERT_TRUE (test::pumpUntil ([&] { return r.hasMappings(); }, 2000));
    ASSERT_EQ (r.getMappings().size(), 1);
    EXPECT_TRUE (r.getMappings()[0].message.isController());
    EXPECT_EQ (r.getMappings()[0].message.getControllerNumber(), 7);
    // The entry keeps the raw controller value, 90, not 90 / 127.
    EXPECT_FLOAT_EQ (r.getMappings()[0].value, 90.0f);
    EXPECT_TRUE (notices.texts[1].startsWith ("Mapped "));
}

TEST (MidiLearner, theTreeHoldsNewestFirstAndTheMenuKeepsItsIdsApart)
{
    juce::ValueTree settings ("settings");
    Recorder r;
    // Loading from an empty tree ties the learner to settings, and the mappings added afterwards
    // are written there.
    r.loadMappings (settings);
    r.addMapping (mapping (juce::MidiMessage::controllerEvent (1, 10, 0)));   // A
    r.addMapping (mapping (juce::MidiMessage::controllerEvent (1, 11, 0)));   // B

    // A ValueTree is a handle to shared data, so map goes on showing the learner's later changes,
    // including the clearing at the end.
    auto map = settings.getChildWithName ("Cutoff").getChildWithName ("midiMap");
    ASSERT_EQ (map.getNumChildren(), 2);
    EXPECT_EQ ((int) map.getChild (0).getProperty ("controllerNumber"), 11);
    EXPECT_EQ (map.getChild (0).getProperty ("type").toString(), "Control");

    std::vector<int> ids;
    const auto menu = r.getMidiMenu();
    // Items with id 0, such as separators, cannot be chosen and are left out of the comparison.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID != 0)
            ids.push_back (it.getItem().itemID);
    // Two fixed items come first, then one per mapping counted up from firstMappingMenuId, with
    // the higher id on top.
    const std::vector<int> expected { 221, 222, MidiLearner::firstMappingMenuId + 1, MidiLearner::firstMappingMenuId };
    EXPECT_EQ (ids, expected);
    for (int id : ids)
        EXPECT_TRUE (id != 11 && id != 12 && id != 13);

    // Loading the same map again adds nothing.
    Recorder reloaded;
    reloaded.loadMappings (settings);
    reloaded.loadMappings (settings);
    ASSERT_EQ (reloaded.getMappings().size(), 2);
    // A loaded list follows the order of the tree, so the newest mapping, controller 11, comes
    // first here.
    EXPECT_EQ (reloaded.getMappings()[0].message.getControllerNumber(), 11);

    // Clearing has to empty both the list and the stored tree, or the next load would bring the
    // mappings back.
    r.clearMappings();
    EXPECT_FALSE (r.hasMappings());
    EXPECT_EQ (map.getNumChildren(), 0);
}

TEST (MidiLearner, aStoredDuplicateIsSkippedAndLaterEntriesStillLoad)
{
    juce::ValueTree settings ("settings");
    auto map = settings.getOrCreateChildWithName ("Cutoff", nullptr).getOrCreateChildWithName ("midiMap", nullptr);
    // The second 74 is dropped and loading goes on, so the list is 74, 71 and the note, which puts
    // 71 at index 1.
    for (int cc : { 74, 74, 71 })
    {
        juce::ValueTree e ("mapEntry");
        e.setProperty ("type", "Control", nullptr);
        e.setProperty ("channel", 1, nullptr);
        // Loading also accepts the key number, although entries the learner writes itself carry
        // controllerNumber.
        e.setProperty ("number", cc, nullptr);
        map.appendChild (e, nullptr);
    }
    juce::ValueTree note ("mapEntry");
    note.setProperty ("type", "NoteOn", nullptr);
    // MIDI channels start at 1, so a stored 0 is raised to 1. The normalised value 1.0 below comes
    // back as velocity 127.
    note.setProperty ("channel", 0, nullptr);
    note.setProperty ("number", 60, nullptr);
    note.setProperty ("midiValueNormalized", 1.0, nullptr);
    map.appendChild (note, nullptr);

    Recorder r;
    r.loadMappings (settings);
    ASSERT_EQ (r.getMappings().size(), 3);
    EXPECT_EQ (r.getMappings()[1].message.getControllerNumber(), 71);
    EXPECT_EQ (r.getMappings()[2].message.getVelocity(), 127);
    EXPECT_EQ (r.getMappings()[2].message.getChannel(), 1);
}

TEST (MidiLearner, clearingWhileTheAudioThreadWalksTheListIsSafe)
{
    Recorder r;
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        auto midi = bufferOf ({ juce::MidiMessage::controllerEvent (1, 1, 64) });
        while (! stop)
            r.processMidi (midi, {}, 0.0f);
    });
    for (int i = 0; i < 2000; ++i)
    {
        // Each round makes the list non-empty and empty again while the other thread walks it. The
        // last call is a clear, so no mapping may remain.
        r.addMapping (mapping (juce::MidiMessage::controllerEvent (1, 1, 0)));
        r.clearMappings();
    }
    stop = true;
    audio.join();
    EXPECT_FALSE (r.hasMappings());
}

TEST (MidiLearner, aViewReadingTheMappingsWhileALoadThreadSwapsThemSeesWholeLists)
{
    Recorder r;
    std::atomic<bool> done { false };
    std::thread loader ([&]
    {
        // Each load adds one more controller: the list grows 0, 1, 2 ... in the order 0, 1, 2 ...
        juce::ValueTree settings ("settings");
        auto map = settings.getOrCreateChildWithName ("Cutoff", nullptr).getOrCreateChildWithName ("midiMap", nullptr);
        for (int cc = 0; cc < 120; ++cc)
        {
            juce::ValueTree e ("mapEntry");
            e.setProperty ("type", "Control", nullptr);
            e.setProperty ("channel", 1, nullptr);
            e.setProperty ("number", cc, nullptr);
            map.appendChild (e, nullptr);
            // The learner gets a copy of its own, because this thread appends to the original tree
            // in the next round and a ValueTree has no locking.
            r.loadMappings (settings.createCopy());
        }
        done = true;
    });
    int lastSize = 0, wrong = 0;
    while (! done || lastSize < 120)
    {
        // Size and entries are checked on this local copy, so both belong to the same list even if
        // a load swaps in a new one meanwhile.
        const auto list = r.getMappings();
        // A later list may not be shorter than an earlier one, and entry i must carry controller
        // i. A half-built or reordered list breaks one of the two.
        wrong += list.size() < lastSize ? 1 : 0;
        for (int i = 0; i < list.size(); ++i)
            wrong += list.getReference (i).message.getControllerNumber() == i ? 0 : 1;
        lastSize = list.size();
        // done can turn true just after the copy was taken, so a short list is no error here. The
        // final size is checked after the join.
        if (done && lastSize < 120)
            break;
    }
    loader.join();
    EXPECT_EQ (wrong, 0);
    EXPECT_EQ (r.getMappings().size(), 120);
}

TEST (MidiLearner, aLearningTheFullDispatcherRefusedIsHandedOnByALaterBlockWithoutMidi)
{
    NoticeCapture notices;
    juce::SharedResourcePointer<MidiLearnDispatcher> dispatcher;
    // The dispatcher is shared, so learnings left over from earlier are drained first. The count
    // below relies on an empty table.
    dispatcher->dispatchNow();
    const auto cc = bufferOf ({ juce::MidiMessage::controllerEvent (1, 7, 100) });
    const juce::MidiBuffer empty;

    // Learnings waiting for the message thread fill the dispatcher's table.
    std::vector<std::unique_ptr<Recorder>> queued;
    // One learner per table entry fills it exactly. They are held by pointer so that their
    // addresses stay put as the vector grows.
    for (int i = 0; i < MidiLearnDispatcher::tableSize; ++i)
    {
        queued.push_back (std::make_unique<Recorder>());
        queued.back()->startLearning();
        queued.back()->processMidi (cc, {}, 0.0f);
    }
    EXPECT_FALSE (MidiLearner::anyLearningAwaitsRetry());

    Recorder late;
    late.startLearning();
    late.processMidi (cc, {}, 0.0f);
    EXPECT_TRUE (MidiLearner::anyLearningAwaitsRetry());
    late.processMidi (empty, {}, 0.0f); // still full: refused again
    EXPECT_TRUE (MidiLearner::anyLearningAwaitsRetry());

    dispatcher->dispatchNow();
    // The drain served only the queued learners. The late one had been refused, so it was not in
    // the table and still has no mapping.
    EXPECT_FALSE (late.hasMappings());
    late.processMidi (empty, {}, 0.0f); // room now: handed on without any MIDI
    EXPECT_FALSE (MidiLearner::anyLearningAwaitsRetry());
    dispatcher->dispatchNow();
    ASSERT_TRUE (late.hasMappings());
    EXPECT_EQ (late.getMappings()[0].message.getControllerNumber(), 7);

    // A refused learning that is cleared or destroyed stops counting.
    for (auto& r : queued)
    {
        r->startLearning();
        r->processMidi (cc, {}, 0.0f);
    }
    {
        // gone is destroyed at the end of this scope while its learning still waits, and cleared
        // drops its learning through clearMappings. If either went on counting, the check after
        // the scope would fail.
        Recorder gone;
        gone.startLearning();
        gone.processMidi (cc, {}, 0.0f);
        Recorder cleared;
        cleared.startLearning();
        cleared.processMidi (cc, {}, 0.0f);
        EXPECT_TRUE (MidiLearner::anyLearningAwaitsRetry());
        cleared.clearMappings();
    }
    EXPECT_FALSE (MidiLearner::anyLearningAwaitsRetry());
    // Empties the shared table while the queued learners are still alive, and leaves no learning
    // behind for another test.
    dispatcher->dispatchNow();
}

} // namespace midi_learner_test
