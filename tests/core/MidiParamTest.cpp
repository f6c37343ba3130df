/*
 * Drives MidiParam from the sides that use it in a plug-in (host calls, MIDI, ramps, linked
 * parameters and a second thread) and checks the value each side then reads. Values live in a
 * ParameterValueObject that linked parameters share, as a normalised base to which range,
 * quantisation and modulation are applied on reading or writing. Changes made off the message
 * thread take effect at once in that object, while tree updates, listeners and deferred host calls
 * follow when the message loop runs, so those tests pump it before they look. Gesture mode, the
 * count of held offsets and the ramp flag are process-wide, so tests restore them or measure
 * against them.
 */
#include "core/MidiParam.h"
#include "support/ParamTestHost.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <thread>

namespace midi_param_test
{

namespace
{
    juce::NormalisableRange<float> unitRange() { return { 0.0f, 1.0f }; }

    /** Runs fn on a thread that is not the message thread, as the audio thread would. */
    template <typename Fn>
    void onOtherThread (Fn&& fn)
    {
        // Joining before returning lets callers capture locals by reference and read the results
        // straight afterwards without further synchronisation.
        std::thread t (std::forward<Fn> (fn));
        t.join();
    }

    // Change messages are delivered by the message loop and several may be merged into one, so
    // tests ask whether the count has risen above zero, not for an exact number.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    /** Restores the process-wide gesture mode however a test ends. */
    struct ScopedGestureMode
    {
        // The previous mode is stored by the initialiser before the body overwrites it; the
        // reverse order would restore the new mode.
        explicit ScopedGestureMode (bool direct) : previous (MidiParam::hostGesturesDirect.load()) { MidiParam::hostGesturesDirect = direct; }
        ~ScopedGestureMode() { MidiParam::hostGesturesDirect = previous; }
        bool previous;
    };
}

TEST (MidiParam, hostIdentityIsTheNameAndTheIdentifierItsReducedForm)
{
    MidiParam p ("FX Mix", unitRange());
    EXPECT_EQ (p.getParameterID(), "FX Mix");
    EXPECT_EQ (p.getVersionHint(), 907);
    EXPECT_EQ (p.getParamName(), "FXMix");

    // Hosts give the room they have for the name and the value text.
    MidiParam longName ("Filter Cutoff Frequency", juce::NormalisableRange<float> (0.0f, 20000.0f));
    struct Case { int maximumLength; const char* name; const char* text; };
    const Case cases[] = { { 1024, "Filter Cutoff Frequency", "10000" }, { 10, "Filter Cut", "10000" },
                           { 3, "Fil", "100" }, { 1, "F", "1" } };
    for (const auto& c : cases)
    {
        // The text is cut by characters, not rounded: half of 20000 is 10000, which at three
        // characters reads "100".
        EXPECT_EQ (longName.getName (c.maximumLength), c.name) << c.maximumLength;
        EXPECT_EQ (longName.getText (0.5f, c.maximumLength), c.text) << c.maximumLength;
    }
    EXPECT_EQ (longName.getText (0.5f, 0), "10000") << "no limit for the value text";

    MidiParam odd ("%%", unitRange());
    EXPECT_EQ (odd.getParamName(), "invalid");   // nothing usable in the name or the label

    // With an empty name the linked parameter takes its identity from the source, but its ID is
    // the reduced "FXMix", not the source's own "FX Mix".
    MidiParam linked ("", &p);
    EXPECT_EQ (linked.getParamName(), "FXMix");
    EXPECT_EQ (linked.getParameterID(), "FXMix");
    EXPECT_EQ (linked.getValueObject(), p.getValueObject());
}

// The block path skips clearing offsets one by one while no value holds one: the count must
// follow every value exactly, however often an offset is set, shared or left at destruction.
TEST (MidiParam, heldModulationOffsetsAreCountedOncePerValueUntilClearedOrDestroyed)
{
    // The count covers the whole process, so the test compares with this starting figure rather
    // than with zero.
    const int before = ParameterValueObject::numModOffsetsHeld();
    auto a = std::make_unique<MidiParam> ("A", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam b ("B", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam sharing ("Sharing", a.get()); // the same value object as a

    a->setModOffset (0.2f);
    a->setModOffset (0.3f);
    // This third write goes to the same value object as the two before it, so the count stays one
    // above the start although two parameters were used.
    sharing.setModOffset (0.1f);
    EXPECT_EQ (ParameterValueObject::numModOffsetsHeld(), before + 1) << "one value, however often set";
    b.setModOffset (-0.4f);
    EXPECT_EQ (ParameterValueObject::numModOffsetsHeld(), before + 2);
    // Writing zero gives up the held offset, just as a nonzero write claims it.
    b.setModOffset (0.0f);
    EXPECT_EQ (ParameterValueObject::numModOffsetsHeld(), before + 1);

    // Moving this link to b, whose offset is already zero, leaves a as the sole owner of the value
    // that still counts. Release is deferred, hence the pumping below.
    sharing.setValueObject (b.getValueObject());
    a.reset(); // the last owner of the value that still holds 0.1; released once no block can reach it
    EXPECT_TRUE (test::pumpUntil ([before] { return ParameterValueObject::numModOffsetsHeld() == before; }));
}

TEST (MidiParam, anInvertedParameterReportsTheMirrorAndStoresTheValueAsItsBase)
{
    MidiParam p ("Depth", juce::NormalisableRange<float> (0.0f, 10.0f));
    p.setInverted (true);
    // The host's 0.2 is stored as 1 - 0.2 = 0.8, which is 8 on a range of 0 to 10. The host still
    // reads back 0.2.
    p.applyValue (0.2f, false);
    EXPECT_FLOAT_EQ (p.getValue(), 0.2f);
    EXPECT_FLOAT_EQ (p.getValueObject()->baseNormalised.load(), 0.8f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 8.0f);
    EXPECT_TRUE (p.isOrientationInverted());

    // Values given in real units or as the base are not mirrored a second time.
    p.setRealValue (3.0f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 3.0f);
    // Narrowing to 0..5 leaves the full range at 0..10, so the base of 0.3 still means 3 and does
    // not move.
    p.setRange (0.0f, 5.0f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 3.0f);
    // The offset is added on the base side, after the mirroring: 0.3 + 0.1 = 0.4, which is 4. The
    // stored base stays at 0.3, so removing the offset would bring back 3.
    p.setModOffset (0.1f);
    EXPECT_FLOAT_EQ (p.getValueObject()->baseNormalised.load(), 0.3f);
    EXPECT_NEAR (p.getRealValue(), 4.0f, 1e-5f);
}

TEST (MidiParam, aToggleFedMidiValueTwiceFlipsOnThenOff)
{
    MidiParam p ("Sync", unitRange());
    // False selects a toggle, mode 1; true selects a momentary button, mode 2.
    p.setButtonMode (false);
    EXPECT_EQ (p.buttonMode, 1);
    EXPECT_TRUE (p.isBoolean());

    p.setValueFromMidi (0.7f, 0.0);
    EXPECT_EQ (p.getRealValue(), 1.0f);
    // A pad sends zero when it is let go. If that counted, each press would flip the toggle twice
    // and leave it where it began.
    p.setValueFromMidi (0.0f, 0.0);   // zeros are ignored
    EXPECT_EQ (p.getRealValue(), 1.0f);
    p.setValueFromMidi (0.7f, 0.0);
    EXPECT_EQ (p.getRealValue(), 0.0f);
}

TEST (MidiParam, aMomentaryButtonIgnoresZeroWhileAMappingIsHeldAtFull)
{
    MidiParam p ("Launch", unitRange());
    p.setButtonMode (true);
    EXPECT_EQ (p.buttonMode, 2);

    MidiMapEntry held, other;
    held.message = juce::MidiMessage::controllerEvent (1, 64, 0);
    // The last value of 1 marks this controller as still pressed. The other mapping rests at 0, so
    // a single held mapping is enough to block the release.
    held.lastValue = 1.0f;
    other.message = juce::MidiMessage::controllerEvent (1, 65, 0);
    other.lastValue = 0.0f;
    p.addMapping (other);
    p.addMapping (held);
    EXPECT_TRUE (p.hasMappings());

    p.setValueFromMidi (1.0f, 0.0);
    EXPECT_EQ (p.getRealValue(), 1.0f);
    p.setValueFromMidi (0.0f, 0.0);
    EXPECT_EQ (p.getRealValue(), 1.0f);

    juce::MidiBuffer release;   // the held controller lets go
    release.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
    // The message brings the held mapping down to zero first; with no mapping left at full, the
    // zero now passes through and switches the button off.
    p.processMidi (release, {}, -1.0f);
    EXPECT_EQ (p.getRealValue(), 0.0f);
}

TEST (MidiParam, midiMappingsDriveTheParameterThroughTheLearner)
{
    MidiParam p ("Cutoff", unitRange());
    MidiMapEntry cc;
    cc.message = juce::MidiMessage::controllerEvent (1, 74, 0);
    p.addMapping (cc);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 64), 3);
    // If the channel were ignored, this later event would win and the value would end at 1 instead
    // of 64/127.
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 74, 127), 5);   // other channel
    EXPECT_TRUE (p.processMidi (midi, {}, -1.0f));
    EXPECT_NEAR (p.getValue(), 64.0f / 127.0f, 1e-6f);
    EXPECT_NEAR (p.getMidiValue(), 64, 1);
    EXPECT_FALSE (p.isInGesture());   // opened and closed around the value
}

TEST (MidiParam, valuesAreClampedIntoTheNarrowedRangeAndTruncatedWhenWhole)
{
    MidiParam p ("Amount", juce::NormalisableRange<float> (0.0f, 10.0f));
    p.setRange (2.0f, 8.0f);
    EXPECT_EQ (p.getCurrentRangeStart(), 2.0f);
    EXPECT_EQ (p.getDefaultRange().end, 10.0f);   // narrowing keeps the full range
    // The host's 0 would be the real value 0, which is below the narrowed start, so it is raised
    // to 2; in the same way 1 is lowered from 10 to 8.
    p.applyValue (0.0f, true);
    EXPECT_NEAR (p.getRealValue(), 2.0f, 1e-5f);   // the base's noise clearing may move the last bit
    p.applyValue (1.0f, true);
    EXPECT_NEAR (p.getRealValue(), 8.0f, 1e-5f);

    MidiParam whole ("Steps", juce::NormalisableRange<float> (0.0f, 4.0f));
    whole.getValueObject()->integerValues = true;
    whole.setRealValue (2.7f);
    EXPECT_EQ (whole.getRealValue(), 2.0f);
    EXPECT_FALSE (whole.isBoolean());

    // A skewed whole-number range stores every whole number it is given, not the one below
    // a round trip that lands a hair short.
    struct Case { float start, end, centre; };
    // The skew makes the conversion to the normalised base and back inexact, so plain truncation
    // could turn a 5 into a 4. Every whole number of each range is tried because the error depends
    // on the value.
    for (auto c : { Case { 0.0f, 16.0f, 4.0f }, Case { 1.0f, 32.0f, 8.0f }, Case { -24.0f, 24.0f, -12.0f },
                    Case { 0.0f, 127.0f, 20.0f } })
    {
        MidiParam skewed ("Skewed", juce::NormalisableRange<float> (c.start, c.end));
        skewed.setSkewForCentre (c.centre);
        skewed.getValueObject()->integerValues = true;
        for (float k = c.start; k <= c.end; k += 1.0f)
        {
            skewed.setRealValue (k);
            EXPECT_EQ (skewed.getRealValue(), k) << c.start << ".." << c.end << " centre " << c.centre;
        }
        skewed.setRealValue (c.start + 2.7f);
        // Truncation goes towards zero, so the negative range gives -21 for -21.3, not -22.
        EXPECT_EQ (skewed.getRealValue(), std::trunc (c.start + 2.7f)) << "fractions still truncate";
    }

    // Widening beyond a non-unit full range widens it.
    p.setRange (-5.0f, 20.0f);
    EXPECT_EQ (p.getDefaultRange().start, -5.0f);
    EXPECT_EQ (p.getDefaultRange().end, 20.0f);
}

TEST (MidiParam, aHostValueIsQuantisedWhenSetSoTheHostReadsBackWhatPlaysAndIsSaved)
{
    // Pitch cases go to the nearest semitone, so 16.205 becomes 16. Whole-number cases truncate,
    // so 2.7 becomes 2, yet 12.99998 becomes 13: a value within float error of a whole number
    // counts as that number.
    struct Case { bool pitch; float hostReal, expected; };
    const Case cases[] = {
        { true, -12.99998f, -13.0f }, { true, -13.00002f, -13.0f }, { true, 12.99998f, 13.0f }, { true, 13.00002f, 13.0f },
        { true, 16.205f, 16.0f }, { true, -16.205f, -16.0f }, { true, -0.00002f, 0.0f },
        { false, -12.99998f, -13.0f }, { false, -13.00002f, -13.0f }, { false, 12.99998f, 13.0f }, { false, 2.7f, 2.0f },
        { false, -2.7f, -2.0f },
    };
    for (const auto& c : cases)
    {
        // The restored parameter must have the same mode and quantisation as the saved one, so
        // both come from this one builder.
        auto make = [&] {
            auto p = std::make_unique<MidiParam> ("Speed", juce::NormalisableRange<float> (-24.0f, 24.0f));
            if (c.pitch)
            {
                p->setModeRange (2, juce::NormalisableRange<float> (-24.0f, 24.0f), false);
                p->setPitchQuantisation (4095);
            }
            else
            {
                p->getValueObject()->integerValues = true;
            }
            return p;
        };
        auto p = make();
        const auto& h = p->getNormalisableRange();
        // The value goes in through the host's normalised scale, whose float rounding is the
        // source of the tiny misses in the cases.
        p->setValue (h.convertTo0to1 (c.hostReal));
        EXPECT_EQ (p->getRealValue(), c.expected) << c.hostReal << (c.pitch ? " semis" : " whole");
        // The readback goes through another conversion and needs a tolerance, whereas the real
        // value above is compared exactly.
        EXPECT_NEAR (h.convertFrom0to1 (p->getValue()), c.expected, 1e-4f) << c.hostReal << ": what the host reads back";

        juce::ValueTree state ("state");
        p->saveState (state);
        auto restored = make();
        restored->loadState (state);
        EXPECT_EQ (restored->getRealValue(), c.expected) << c.hostReal << ": restored";
        // Exact equality is intended: saving and loading must not shift the host's value by even
        // one bit.
        EXPECT_EQ (restored->getValue(), p->getValue()) << c.hostReal;
    }
}

TEST (MidiParam, beatQuantisationSnapsAppliedValues)
{
    MidiParam p ("Length", unitRange());
    p.setModeRange (1, juce::NormalisableRange<float> (0.0625f, 4.0f), false);
    // The beat mode gets its range first, then index 3 makes it active. From there on the label
    // and the range shown to the host are those of the beat mode, and 0.3 snaps to 0.25.
    p.setBeatQuantisation (3);
    p.setRealValue (0.3f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 0.25f);
    EXPECT_EQ (p.getLabel(), "meas");
    EXPECT_FLOAT_EQ (p.getNormalisableRange().end, 4.0f);
}

TEST (MidiParam, measUnitsAreRefusedWithoutABeatMode)
{
    MidiParam p ("Gain", juce::NormalisableRange<float> (-60.0f, 6.0f));
    p.setUnits ("dB");
    // The refusal is silent and keeps the earlier unit. Once mode 1 has a range, the same call is
    // accepted.
    p.setUnits ("meas");
    EXPECT_EQ (p.getUnits(), "dB");

    p.setModeRange (1, juce::NormalisableRange<float> (0.25f, 4.0f), false);
    p.setUnits ("meas");
    EXPECT_EQ (p.getUnits(), "meas");
}

TEST (MidiParam, textAndSkewFollowTheHostRange)
{
    MidiParam p ("Time", juce::NormalisableRange<float> (0.0f, 1000.0f));
    EXPECT_EQ (p.getText (0.25f, 10), "250");
    // A normalised 2 is beyond the scale and is held at 1, giving the top of the range rather than
    // 2000.
    EXPECT_EQ (p.getText (2.0f, 10), "1000");
    EXPECT_FLOAT_EQ (p.getValueForText ("500"), 0.5f);

    p.setSkewForCentre (100.0f);
    EXPECT_NEAR (p.getNormalisableRange().convertFrom0to1 (0.5f), 100.0f, 0.01f);
    // applySkew turns a linear share of the range into the host's position. With 100 as the centre
    // of 0..1000, a share of 0.1 lands at 0.5.
    EXPECT_NEAR (p.applySkew (0.1f), 0.5f, 1e-5f);   // 100 ms is a tenth of the range
    EXPECT_EQ (p.applySkew (0.0f), 0.0f);

    MidiParam names ("Mode", unitRange());
    names.setChoiceNames ({ "a", "b", "c" }, false);
    EXPECT_EQ (names.getChoiceName (0.0f), "a");
    // The expected names fit a scale of two steps for three names: 0.99 times 2 is 1.98, which
    // truncates to index 1. The last name needs a full 1.
    EXPECT_EQ (names.getChoiceName (0.99f), "b");
    EXPECT_EQ (names.getChoiceName (1.0f), "c");
}

TEST (MidiParam, linkedParametersSeeEachOthersChanges)
{
    MidiParam a ("Rate", juce::NormalisableRange<float> (0.0f, 20.0f));
    a.persistence = 1;
    a.displayStyle = "1/";
    // Persistence and display style are set on a beforehand so that the link has something to take
    // over; b's own name gives way to "Rate".
    MidiParam b ("Rate Link", &a);
    EXPECT_EQ (b.getName (100), "Rate");
    EXPECT_EQ (b.persistence, 1);
    EXPECT_EQ (b.displayStyle, "1/");

    ChangeCounter heardByB, heardByA;
    b.addChangeListener (&heardByB);
    a.addChangeListener (&heardByA);

    a.applyValue (0.5f, true);
    EXPECT_FLOAT_EQ (b.getRealValue(), 10.0f);
    EXPECT_FLOAT_EQ (b.getValue(), 0.5f);
    EXPECT_TRUE (test::pumpUntil ([&] { return heardByB.count > 0; }, 2000));

    // Cleared so that what is heard next can be put down to the change made through b.
    heardByA.count = 0;
    onOtherThread ([&] { b.applyValue (0.25f, true); });   // as the MIDI path would
    EXPECT_FLOAT_EQ (a.getRealValue(), 5.0f);
    EXPECT_TRUE (test::pumpUntil ([&] { return heardByA.count > 0; }, 2000));

    b.linkTo (nullptr, false);
    // Unlinking gives b a value object of its own, so a's later move to 20 no longer reaches it.
    EXPECT_NE (b.getValueObject(), a.getValueObject());
    EXPECT_EQ (b.getName (100), "");
    a.applyValue (1.0f, true);
    EXPECT_NE (b.getRealValue(), 20.0f);

    // The counters were declared after the parameters and are destroyed before them, so they have
    // to be taken off the lists first.
    b.removeChangeListener (&heardByB);
    a.removeChangeListener (&heardByA);
}

TEST (MidiParam, aReplacedValueObjectOutlivesTheRelinkByAGracePeriod)
{
    MidiParam p ("Level", unitRange());
    // The weak reference turns null when the object is deleted, which shows its lifetime without
    // prolonging it.
    juce::WeakReference<ParameterValueObject> old (p.getValueObject());
    MidiParam source ("Source", unitRange());

    // Taken before the relink, so the measured time cannot come out shorter than the grace period.
    // The unsigned subtraction below also stays right if the counter wraps.
    const auto relinked = juce::Time::getMillisecondCounter();
    p.linkTo (&source, true);
    EXPECT_EQ (p.getValueObject(), source.getValueObject());
    EXPECT_NE (old.get(), nullptr);   // a block may still read it

    test::pumpFor (200);
    EXPECT_NE (old.get(), nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return old.get() == nullptr; }, 5000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - relinked, ParameterChangeDispatcher::retireGraceMs);
}

TEST (MidiParam, theAudioThreadLeavesTreeAndHostWorkToTheMessageThread)
{
    test::ParamTestHost host;
    auto* p = host.registerParam (new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 100.0f)));
    // Discards whatever registration itself reported, so the events checked later come from the
    // value changes.
    host.takeEvents();

    onOtherThread ([&] { p->applyValue (0.5f, true); });
    EXPECT_FLOAT_EQ (p->getRealValue(), 50.0f);
    EXPECT_FALSE (p->getParamState().hasProperty ("value"));   // not written off the message thread

    ASSERT_TRUE (test::pumpUntil ([&] { return p->getParamState().hasProperty ("value"); }, 2000));
    // This tree holds the normalised 0.5 and not the real 50, unlike the child written by
    // saveState, whose value is in real units.
    EXPECT_DOUBLE_EQ ((double) p->getParamState()["value"], 0.5);
    ASSERT_TRUE (test::pumpUntil ([&] { return host.count (test::ParamTestHost::Event::value) > 0; }, 2000));
    for (auto& e : host.takeEvents())
        EXPECT_TRUE (e.onMessageThread);

    p->applyValue (0.25f, true);   // on the message thread the tree follows at once
    EXPECT_DOUBLE_EQ ((double) p->getParamState()["value"], 0.25);
}

TEST (MidiParam, directGesturesReachTheHostOnTheCallingThread)
{
    // Declared before the host and so destroyed after it, which keeps the chosen mode in force
    // until the host is gone.
    ScopedGestureMode direct (true);
    test::ParamTestHost host;
    auto* p = host.registerParam (new MidiParam ("Pitch", unitRange()));

    onOtherThread ([&] { p->setValueFromMidi (0.6f, 0.0); });
    // The events are read without pumping the message loop. In direct mode they must already be
    // there when the other thread has finished.
    auto events = host.takeEvents();
    ASSERT_GE (events.size(), 2u);
    EXPECT_EQ (events[0].kind, test::ParamTestHost::Event::gestureBegin);
    EXPECT_EQ (events[1].kind, test::ParamTestHost::Event::gestureEnd);
    EXPECT_FALSE (events[0].onMessageThread);
    EXPECT_FALSE (p->isInGesture());
}

TEST (MidiParam, aDirectGesturesLastValueReachesTheHostBeforeItsEnd)
{
    ScopedGestureMode direct (true);
    test::ParamTestHost host;
    auto* p = host.registerParam (new MidiParam ("Hold", unitRange()));

    // A momentary press and release from a control on the message thread.
    p->beginGesture();
    p->applyValue (1.0f, true);
    // Delivering here lets the 1.0 go out before the 0.0 replaces it; without this step the host
    // might see just the latest value.
    ASSERT_TRUE (test::deliverPending());
    p->applyValue (0.0f, true);
    // The 0.0 has not been delivered when the gesture ends, so ending it must put the value ahead
    // of the end event. A host that records automation could otherwise miss the release.
    p->endGesture();
    ASSERT_TRUE (test::deliverPending());

    using Kind = test::ParamTestHost::Event;
    juce::StringArray seen;
    for (auto& e : host.takeEvents())
        seen.add (e.kind == Kind::gestureBegin ? "begin" : e.kind == Kind::gestureEnd ? "end" : juce::String (e.newValue, 1));
    EXPECT_EQ (seen.joinIntoString (","), "begin,1.0,0.0,end");
}

TEST (MidiParam, deferredGesturesEnd100msAfterTheLastChange)
{
    ScopedGestureMode deferred (false);
    test::ParamTestHost host;
    auto* p = host.registerParam (new MidiParam ("Pitch", unitRange()));

    juce::uint32 lastChange = 0;
    for (int i = 0; i < 3; ++i)
    {
        // The values are 0.2, 0.4 and 0.6, each 30 ms after the last. That is shorter than the 100
        // ms wait, so each change has to push the end of the gesture back.
        onOtherThread ([&] { p->setValueFromMidi (0.2f + 0.2f * (float) i, 0.0); });
        lastChange = juce::Time::getMillisecondCounter();
        test::pumpFor (30);
    }

    ASSERT_TRUE (test::pumpUntil ([&] { return host.count (test::ParamTestHost::Event::gestureEnd) > 0; }, 3000));
    auto events = host.takeEvents();
    int begins = 0, ends = 0;
    juce::uint32 endTime = 0;
    for (auto& e : events)
    {
        EXPECT_TRUE (e.onMessageThread);
        if (e.kind == test::ParamTestHost::Event::gestureBegin) ++begins;
        if (e.kind == test::ParamTestHost::Event::gestureEnd) { ++ends; endTime = e.time; }
    }
    EXPECT_EQ (begins, 1);   // one gesture spans the three changes
    EXPECT_EQ (ends, 1);
    // The time of the last change is noted just after the call returns, so slightly less than 100
    // ms is accepted. The upper limit leaves room for a busy message loop.
    EXPECT_GE (endTime - lastChange, 95u);
    EXPECT_LE (endTime - lastChange, 400u);
}

TEST (MidiParam, enablingAndTheGestureMirrorReachTheValues)
{
    MidiParam p ("Enabled", unitRange());
    p.setEnabled (false);
    EXPECT_FALSE (p.isEnabled());
    EXPECT_FALSE ((bool) p.getValueObject()->enabled.getValue());

    p.beginGesture();
    EXPECT_TRUE (p.isInGesture());
    // The stored flag is still false here; it shows again as soon as the gesture ends.
    EXPECT_TRUE (p.isEnabled());   // a gesture counts as enabled
    EXPECT_TRUE ((bool) p.getValueObject()->gesture.getValue());
    p.endGesture();
    EXPECT_FALSE (p.isEnabled());

    onOtherThread ([&] { p.setEnabled (true); });
    // The flag itself can be read at once from any thread, while its juce::Value mirror follows
    // when the message loop runs.
    EXPECT_TRUE (p.isEnabled());
    EXPECT_TRUE (test::pumpUntil ([&] { return (bool) p.getValueObject()->enabled.getValue(); }, 2000));
}

TEST (MidiParam, rampsMoveTheValueAndAnIdleRampDoesNothing)
{
    MidiParam p ("Fade", juce::NormalisableRange<float> (0.0f, 10.0f));
    p.applyValue (0.3f, false);
    p.advanceRamp (512);
    EXPECT_FLOAT_EQ (p.getRealValue(), 3.0f);
    EXPECT_FALSE (p.isRamping());

    // The first number is where the ramp starts and the second how far it travels, not where it
    // ends. Halfway, the offset is 0.25 and the value 0.2 + 0.25 = 0.45, or 4.5 in real units; the
    // earlier 0.3 plays no part.
    p.startRamp (0.2f, 0.5f, 1000, true);
    EXPECT_TRUE (p.isRamping());
    p.advanceRamp (500);
    EXPECT_NEAR (p.getRampOffset(), 0.25f, 1e-6f);
    EXPECT_NEAR (p.getRealValue(), 4.5f, 1e-5f);
    // Only 500 steps remain, so the extra 100 are dropped and the offset stops at 0.5: 0.2 + 0.5 =
    // 0.7, or 7.
    p.advanceRamp (600);
    EXPECT_FLOAT_EQ (p.getRampOffset(), 0.5f);
    EXPECT_NEAR (p.getRealValue(), 7.0f, 1e-5f);
    EXPECT_FALSE (p.isRamping());   // one-shot: ends with the ramp
}

TEST (MidiParam, theProcessKnowsWhileAnyRampRunsSoIdleBlocksCanSkipThem)
{
    // Relies on earlier tests having left no ramp behind, since the answer covers the whole
    // process.
    EXPECT_FALSE (MidiParam::anyRampActive());
    {
        MidiParam held ("Held", juce::NormalisableRange<float> (0.0f, 1.0f));
        held.startRamp (0.1f, 0.2f, 100, false); // not one-shot: keeps applying after its end
        MidiParam once ("Once", juce::NormalisableRange<float> (0.0f, 1.0f));
        once.startRamp (0.3f, 0.1f, 100, true);
        EXPECT_TRUE (MidiParam::anyRampActive());

        // A block of 512 is longer than either ramp of 100, so both reach their end. The one-shot
        // ramp then drops out and the other does not.
        once.advanceRamp (512);
        EXPECT_FALSE (once.isRamping());
        held.advanceRamp (512);
        EXPECT_TRUE (MidiParam::anyRampActive()); // the held ramp still counts
    }
    EXPECT_FALSE (MidiParam::anyRampActive()); // gone with its parameter
}

TEST (MidiParam, timeStampedParametersRecordEveryAppliedValue)
{
    MidiParam p ("Launch", unitRange());
    p.getValueObject()->timeStamped = true;
    // The third argument is the time stored with the value. Both values are kept in the order they
    // were applied, so the 0 does not overwrite the 1.
    p.applyValue (1.0f, true, 64.0);
    p.applyValue (0.0f, true, 128.0);
    ASSERT_EQ (p.getValueObject()->getNumTimedValues(), 2);
    EXPECT_EQ (p.getValueObject()->getTimedValue (0).time, 64.0);
    EXPECT_EQ (p.getValueObject()->getTimedValue (0).value, 1.0f);
}

TEST (MidiParam, nonFiniteInputIsIgnored)
{
    MidiParam p ("Gain", unitRange());
    p.applyValue (0.4f, false);
    // Both entrances are tried, applyValue with NaN and setValue with infinity. A NaN that got
    // through would spoil every later calculation based on the value.
    p.applyValue (std::numeric_limits<float>::quiet_NaN(), true);
    p.setValue (std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ (p.getRealValue(), 0.4f);
}

TEST (MidiParam, relinkingWhileAnotherThreadAppliesValuesKeepsEveryObjectAlive)
{
    MidiParam a ("A", juce::NormalisableRange<float> (0.0f, 10.0f)), b ("B", juce::NormalisableRange<float> (0.0f, 10.0f));
    MidiParam slot ("Slot", juce::NormalisableRange<float> (0.0f, 1.0f));
    slot.getValueObject()->modOffset = 0.0f;

    std::atomic<bool> stop { false };
    std::atomic<int> applied { 0 };
    std::thread audio ([&] {
        // The deadline ends the loop even if the stop flag is late, so the join below cannot wait
        // for ever.
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        for (int i = 0; ! stop && juce::Time::getMillisecondCounter() < deadline; ++i)
        {
            slot.applyValue ((float) (i % 100) / 100.0f, true);
            // Values, offsets and ramps all go through the value object, so each pass touches it
            // in several ways while the main thread may be swapping it.
            slot.setModOffset ((float) (i % 7) * 0.01f);
            slot.advanceRamp (64);
            juce::ignoreUnused (slot.getValueObject()->getValue());
            applied++;
        }
    });

    for (int round = 0; round < 40; ++round)
    {
        // Rounds 2, 5, 8 and so on unlink; the others pick a when even and b when odd. The slot
        // thus moves between both shared objects and fresh ones of its own.
        slot.linkTo (round % 3 == 2 ? nullptr : (round % 2 == 0 ? &a : &b), true);
        test::pumpFor (5);
    }
    stop = true;
    // The thread must be joined before the test can return, because destroying a std::thread that
    // is still joinable ends the process. For that reason no assert stands between its start and
    // this line.
    audio.join();

    EXPECT_GT (applied.load(), 0);
    slot.linkTo (&a, true);
    slot.applyValue (0.5f, true);
    // After all the swapping, a last link must still work: the value applied through the slot is
    // read back through a.
    EXPECT_FLOAT_EQ (a.getRealValue(), slot.getRealValue());
}

} // namespace midi_param_test
