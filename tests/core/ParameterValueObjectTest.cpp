/*
 * Drives one parameter value object per test through its setters and reads the outcome back, from
 * plain values and quantisation modes to modulation amounts, timed values, colours and time
 * stamps. Range records are picked by mode: 0 is unquantised, 1 beat, 2 pitch, and switching a
 * quantisation on or off changes which record answers for range, units and default. Listeners are
 * called inside the setter, so counts can be checked straight after a call. The last touch time
 * and the knowledge of waiting timed values belong to the whole process, so tests that read them
 * depend on what other live objects hold.
 */
#include "core/ParameterValueObject.h"
#include <gtest/gtest.h>
#include <thread>

namespace parameter_value_object_test
{

namespace
{
    struct CountingListener : ParameterValueObject::Listener
    {
        void valueObjectChanged (ParameterValueObject* source) override
        {
            ++calls;
            last = source;
        }
        std::atomic<int> calls { 0 };
        ParameterValueObject* last = nullptr;
    };
}

TEST (ParameterValueObject, startsUnquantisedWithPitchAndBeatRecordsReady)
{
    ParameterValueObject vo;
    EXPECT_EQ (vo.getMode(), 0);
    EXPECT_EQ (vo.getDefaultRange().start, 0.0f);
    EXPECT_EQ (vo.getDefaultRange().end, 1.0f);
    // The two indexes rest at different numbers: 1 means no pitch quantisation and 0 no beat
    // quantisation. Passing either to its setter brings the mode back to 0.
    EXPECT_EQ (vo.pitchQIndex.load(), 1);
    EXPECT_EQ (vo.beatQIndex.load(), 0);

    // Both quantised records carry ranges and units before they are available, so switching a mode
    // on finds usable limits without any setup.
    const auto& pitch = vo.getModeRange (2);
    EXPECT_FALSE (pitch.available);
    EXPECT_EQ (pitch.defaultRange.start, -24.0f);
    EXPECT_EQ (pitch.currentRange.end, 24.0f);
    EXPECT_EQ (pitch.units, "semis");

    const auto& beat = vo.getModeRange (1);
    EXPECT_FALSE (beat.available);
    EXPECT_EQ (beat.defaultRange.start, 0.015625f);
    EXPECT_EQ (beat.defaultRange.end, 4.0f);
    EXPECT_EQ (beat.units, "meas");

    EXPECT_TRUE (vo.isEnabled());
    EXPECT_FALSE (vo.isGestureOpen());
}

TEST (ParameterValueObject, setValueFlushesTinyValuesAndNotifiesOnlyWhenAsked)
{
    ParameterValueObject vo;
    CountingListener listener;
    vo.addListener (&listener);
    vo.addListener (&listener);   // added once only
    vo.addListener (nullptr);
    EXPECT_EQ (vo.getNumListeners(), 1);

    vo.setValue (0.5f, false);
    EXPECT_EQ (vo.getValue(), 0.5f);
    EXPECT_EQ (listener.calls, 0);

    // The tiny value is stored as exactly 0. That still differs from the 0.5 held before, so the
    // listener hears one change.
    vo.setValue (5.0e-9f, true);
    EXPECT_EQ (vo.getValue(), 0.0f);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (listener.last, &vo);

    const auto stamped = vo.lastChangeTime.load();
    vo.setValue (0.0f, true);   // equal: nothing happens
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (vo.lastChangeTime.load(), stamped);
    EXPECT_GE (ParameterValueObject::lastTouchTime.load(), stamped);

    vo.removeListener (&listener);
    // 0.25 differs from the stored 0 and asks for notification, so only the removal can keep the
    // count at 1.
    vo.setValue (0.25f, true);
    EXPECT_EQ (listener.calls, 1);
}

TEST (ParameterValueObject, listenersRunOnTheThreadThatChangedTheValue)
{
    ParameterValueObject vo;
    struct ThreadListener : ParameterValueObject::Listener
    {
        void valueObjectChanged (ParameterValueObject*) override { thread = std::this_thread::get_id(); }
        std::thread::id thread;
    } listener;
    vo.addListener (&listener);

    std::thread::id worker;
    std::thread t ([&] { worker = std::this_thread::get_id(); vo.setValue (0.75f, true); });
    t.join();
    // The join orders the worker's writes before these reads, which is why neither thread id needs
    // to be atomic.
    EXPECT_EQ (listener.thread, worker);
    vo.removeListener (&listener);
}

TEST (ParameterValueObject, beatQuantisationSwitchesUnitsAndRestoresThemWhenOff)
{
    // Through setUnits and through a plain assignment of the units field.
    for (bool assignDirectly : { false, true })
    {
        ParameterValueObject vo;
        // A direct assignment bypasses the setter. The units to restore must therefore be picked
        // up when beat mode begins, not remembered by setUnits.
        if (assignDirectly)
            vo.units = "dB";
        else
            vo.setUnits ("dB");

        vo.setBeatQuantisation (3);
        EXPECT_EQ (vo.getUnits(), "meas");
        EXPECT_TRUE (vo.isBeatMode());
        EXPECT_TRUE (vo.getModeRange (1).available);
        EXPECT_EQ (vo.pitchQIndex.load(), 1);

        vo.setBeatQuantisation (0);
        EXPECT_EQ (vo.getUnits(), "dB") << assignDirectly;
        EXPECT_EQ (vo.getMode(), 0);
    }
}

TEST (ParameterValueObject, wholeNumberBeatIndexesOnlySetTheIntegerFlag)
{
    for (int index : { 6, 9 })
    {
        ParameterValueObject vo;
        vo.setBeatQuantisation (index);
        EXPECT_TRUE (vo.integerValues.load());
        // The index itself is not kept: 6 or 9 reads back as 0 and no beat mode starts, so code
        // that looks for these settings must ask the integer flag.
        EXPECT_EQ (vo.beatQIndex.load(), 0);
        EXPECT_EQ (vo.getMode(), 0);
    }
}

TEST (ParameterValueObject, pitchQuantisationOnAnUnconfiguredRecordSnapsIntoItsRange)
{
    ParameterValueObject vo;
    // The wide unquantised range lets 60 be stored, a value far above the pitch record's upper end
    // of 24.
    vo.setModeRange (0, juce::NormalisableRange<float> (0.0f, 100.0f), false);
    vo.setValue (60.0f, false);
    CountingListener listener;
    vo.addListener (&listener);

    vo.setPitchQuantisation (4095);
    EXPECT_TRUE (vo.isPitchMode());
    EXPECT_TRUE (vo.getModeRange (2).available);
    EXPECT_EQ (vo.getCurrentRange().start, -24.0f);
    EXPECT_EQ (vo.getCurrentRange().end, 24.0f);
    // Entering pitch mode pulls 60 down to the nearest end of -24 to 24. The listener was added
    // after the value was set, so its single call comes from this switch.
    EXPECT_EQ (vo.getValue(), 24.0f);
    EXPECT_EQ (vo.getUnits(), "semis");
    EXPECT_EQ (listener.calls, 1);
    // Quantising goes down to the step below; rounding to the nearest would give 4.
    EXPECT_EQ (vo.quantise (3.9f), 3.0f);

    vo.setPitchQuantisation (1);
    EXPECT_EQ (vo.getMode(), 0);
    EXPECT_EQ (vo.quantise (3.9f), 3.9f);
    // The listener was declared after the object and so is destroyed first; it has to be taken off
    // the list before the scope ends.
    vo.removeListener (&listener);
}

TEST (ParameterValueObject, theDefaultLivesInTheRecordOfTheQuantisationSettings)
{
    ParameterValueObject vo;
    vo.setModeRange (0, juce::NormalisableRange<float> (-60.0f, 0.0f), false);
    vo.setDefault (-15.0f, false);
    // With false the default is given in the range's own units and read back normalised: (-15 +
    // 60) / 60 = 0.75.
    EXPECT_FLOAT_EQ (vo.getDefault(), 0.75f);

    vo.setBeatQuantisation (3);
    // With true the number is already normalised. Taken as a plain value between 0.015625 and 4 it
    // would read back as about 0.12.
    vo.setDefault (0.5f, true);
    EXPECT_FLOAT_EQ (vo.getDefault(), 0.5f);
    vo.setBeatQuantisation (0);
    // The beat default went into the beat record, so leaving beat mode uncovers the earlier 0.75
    // untouched.
    EXPECT_FLOAT_EQ (vo.getDefault(), 0.75f);
}

TEST (ParameterValueObject, modulationAmountsGrowTheListWithZeros)
{
    ParameterValueObject vo;
    vo.setModScalar (3, 0.7f);
    // Writing slot 3 leaves five entries, one more than the four needed to reach it. The count in
    // use ends at the last non-zero amount, hence 4 below.
    ASSERT_EQ (vo.getNumModScalars(), 5);
    const float expected[] = { 0.0f, 0.0f, 0.0f, 0.7f, 0.0f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (vo.peekModScalar (i), expected[i]) << i;
    EXPECT_EQ (vo.getNumModScalarsInUse(), 4);
    EXPECT_TRUE (vo.hasModulation());

    // Reading can grow the list too: asking for slot 6 gives 0 and leaves seven entries. Code that
    // must not change the size should not read this way past the end.
    EXPECT_EQ (vo.getModScalar (6), 0.0f);
    EXPECT_EQ (vo.getNumModScalars(), 7);

    vo.setModScalar (ParameterValueObject::maxModSlots, 1.0f);   // beyond the slots: ignored
    EXPECT_EQ (vo.getModScalar (ParameterValueObject::maxModSlots), 0.0f);
    EXPECT_EQ (vo.getModScalar (-1), 0.0f);

    vo.setModScalar (5, -0.7f);
    EXPECT_FALSE (vo.hasModulation());   // the amounts add up to 0
}

TEST (ParameterValueObject, timedValuesStaySortedKeepTheFirstAtATimeAndAreBounded)
{
    ParameterValueObject vo;
    vo.addTimedValue (0.5f, 10.0);
    vo.addTimedValue (0.9f, 10.0);   // same time: kept as it was
    vo.addTimedValue (0.2f, 5.0);
    ASSERT_EQ (vo.getNumTimedValues(), 2);
    EXPECT_EQ (vo.getTimedValue (0).time, 5.0);
    EXPECT_EQ (vo.getTimedValue (1).value, 0.5f);
    // The value follows the latest time, not the latest call: 0.2 was added last, but at time 5,
    // so 0.5 at time 10 still counts.
    EXPECT_EQ (vo.getValue(), 0.5f);   // the latest entry

    // These 200 entries on top of the two held overrun the limit. Newer times win the room: the
    // last one, 100 + 199 = 299, must sit at the end of the full list.
    for (int i = 0; i < 200; ++i)
        vo.addTimedValue ((float) i, 100.0 + i);
    EXPECT_EQ (vo.getNumTimedValues(), ParameterValueObject::maxTimedValues);
    EXPECT_EQ (vo.getTimedValue (ParameterValueObject::maxTimedValues - 1).time, 299.0);
    EXPECT_EQ (vo.getValue(), 199.0f);

    vo.removeTimedValues (10);
    EXPECT_EQ (vo.getNumTimedValues(), ParameterValueObject::maxTimedValues - 10);
}

TEST (ParameterValueObject, theProcessKnowsWhetherAnyTimedValueWaits)
{
    // This holds only if no object alive anywhere in the process has entries left. Earlier tests
    // leave some in their objects, which are local and take their entries with them when
    // destroyed.
    EXPECT_FALSE (ParameterValueObject::anyTimedValuesWaiting());
    ParameterValueObject a;
    {
        ParameterValueObject b;
        a.addTimedValue (1.0f, 0.0);
        // Appending keeps both entries at time 0, where addTimedValue would have kept just the
        // first.
        b.appendTimedValue (1.0f, 0.0);
        b.appendTimedValue (0.0f, 0.0);
        EXPECT_TRUE (ParameterValueObject::anyTimedValuesWaiting());
        a.removeTimedValues (a.getNumTimedValues());
        EXPECT_EQ (a.getNumTimedValues(), 0);
        EXPECT_TRUE (ParameterValueObject::anyTimedValuesWaiting()); // b still holds two
        b.removeTimedValues (1);
        EXPECT_EQ (b.getNumTimedValues(), 1);
    }
    EXPECT_FALSE (ParameterValueObject::anyTimedValuesWaiting()); // b went with its entry
    a.addTimedValue (0.5f, 3.0);
    EXPECT_EQ (a.getNumTimedValues(), 1);
    EXPECT_EQ (a.getTimedValue (0).time, 3.0);
    a.removeTimedValues (0);
    EXPECT_TRUE (ParameterValueObject::anyTimedValuesWaiting());
    // A count larger than the list empties it: five are asked for and one is there.
    a.removeTimedValues (5);
    EXPECT_FALSE (ParameterValueObject::anyTimedValuesWaiting());
}

TEST (ParameterValueObject, appendedTimedValuesKeepEveryEntryAtATimeInTheOrderGiven)
{
    ParameterValueObject vo;
    vo.appendTimedValue (1.0f, 10.0);
    vo.appendTimedValue (0.0f, 10.0);   // a release at the press's own time
    // Appending still sorts by time, so this entry goes in front of the two at 10, whose own order
    // stays as given.
    vo.appendTimedValue (1.0f, 5.0);
    ASSERT_EQ (vo.getNumTimedValues(), 3);
    EXPECT_EQ (vo.getTimedValue (0).time, 5.0);
    EXPECT_EQ (vo.getTimedValue (1).value, 1.0f);
    EXPECT_EQ (vo.getTimedValue (2).value, 0.0f);
    // Of two entries at the latest time the later one given decides the value, so the release wins
    // over the press.
    EXPECT_EQ (vo.getValue(), 0.0f);
}

TEST (ParameterValueObject, coloursDimTheSecondFillUnlessAlphaIsKept)
{
    ParameterValueObject vo;
    EXPECT_EQ (vo.getColour().getAlpha(), 255);

    vo.setColour (0x80ff0000, false);
    EXPECT_EQ (vo.colour, 0x80ff0000u);
    EXPECT_EQ (vo.fills[3].colour.getARGB(), 0x80ff0000u);
    EXPECT_EQ (vo.fills[1].colour.getAlpha(), 42);   // round (128 x 0.33)
    EXPECT_EQ (vo.fills[1].colour.getRed(), 255);
    // getColour answers with full alpha even though the stored colour keeps its 0x80.
    EXPECT_EQ (vo.getColour().getARGB(), 0xffff0000u);

    vo.setColour (0xff00ff00, true);
    EXPECT_EQ (vo.fills[1].colour.getARGB(), 0xff00ff00u);
}

TEST (ParameterValueObject, rangesAndModeRecordsCopyAndReset)
{
    ParameterValueObject vo, other;
    vo.setModeRange (0, juce::NormalisableRange<float> (0.0f, 10.0f), false);
    vo.setCurrentRange (2.0f, 8.0f);
    vo.setValue (5.0f, false);
    EXPECT_FLOAT_EQ (vo.getNormalisedInCurrentRange(), 0.5f);

    other.copyModeRanges (vo);
    EXPECT_EQ (other.getCurrentRange().start, 2.0f);
    EXPECT_EQ (other.getDefaultRange().end, 10.0f);

    vo.resetCurrentRange();
    EXPECT_EQ (vo.getCurrentRange().start, 0.0f);

    // The record comes back as a reference, so this writes into the object itself, past any
    // setter. A start of 30 above the end of 24 makes the range reversed, and the reset takes the
    // start from the default range.
    vo.getModeRange (2).currentRange.start = 30.0f;   // reversed
    vo.resetReversedCurrentRanges();
    EXPECT_EQ (vo.getModeRange (2).currentRange.start, -24.0f);
}

TEST (ParameterValueObject, TimeStampsFollowTheSystemMillisecondTick)
{
    // Stamps taken in quick succession may share a recent reading of the clock; each still
    // lies within a millisecond of the system tick, and they move on as time does.
    for (int round = 0; round < 3; ++round)
    {
        const auto before = juce::Time::getMillisecondCounter();
        juce::uint32 first = 0, last = 0;
        for (int i = 0; i < 10000; ++i)
        {
            last = ParameterValueObject::stampTouchTime();
            if (i == 0)
                first = last;
        }
        const auto after = juce::Time::getMillisecondCounter();
        // A stamp may lag the tick by one. Adding 1 on this side avoids subtracting from an
        // unsigned counter, which would wrap at 0.
        EXPECT_GE (first + 1, before);
        // A stamp may be old but never ahead of the clock.
        EXPECT_LE (last, after);
        EXPECT_GE (last, first);
        EXPECT_GE (ParameterValueObject::lastTouchTime.load(), last);

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        // Five milliseconds of sleep less the one a stamp may lag leaves 4.
        EXPECT_GE (ParameterValueObject::stampTouchTime(), after + 4);
    }
}

} // namespace parameter_value_object_test
