/*
 * Saves and reloads parameters through juce::ValueTree and checks what reaches the tree, what
 * comes back, and what loading refuses or corrects. A parameter writes a child named after its
 * reduced name under the tree it is given; loading looks for that same child, so source and target
 * must share a name. Modes, units and inversion are set on the target beforehand where the saved
 * state depends on them. The settings tree is a second route, with the inverted flag and the MIDI
 * map in its entry, and the state nested one level deeper for persistence 2.
 */
#include "core/MidiParam.h"
#include <gtest/gtest.h>

namespace midi_param_state_test
{

namespace
{
    // A minimum and a maximum key for each of the three modes: unquantised, beat and pitch. The
    // keys are part of the saved format, so renaming one here must follow a change to what
    // saveState writes.
    const char* const rangeKeys[] = {
        "UnQ_Prop_CurrentRange_min",   "UnQ_Prop_CurrentRange_max",   "Beat_Prop_CurrentRange_min",
        "Beat_Prop_CurrentRange_max",  "Pitch_Prop_CurrentRange_min", "Pitch_Prop_CurrentRange_max",
    };

    // Returns the parent, not the parameter's child, so the result can go straight into loadState.
    // A ValueTree is a counted handle, so returning it by value shares the tree rather than
    // copying it.
    juce::ValueTree saved (const MidiParam& p)
    {
        juce::ValueTree parent ("state");
        p.saveState (parent);
        return parent;
    }
}

TEST (ParameterState, defaultRangesWriteNoRangeKeysButEveryOtherKey)
{
    MidiParam p ("Gain", juce::NormalisableRange<float> (-60.0f, 6.0f));
    p.setUnits ("dB");
    p.setRealValue (-6.0f);

    auto child = saved (p).getChildWithName ("Gain");
    ASSERT_TRUE (child.isValid());
    for (auto* key : rangeKeys)
        EXPECT_FALSE (child.hasProperty (key)) << key;
    EXPECT_EQ (child["units"].toString(), "dB");
    // No quantisation has been set, so these are the starting indices: 0 for beats but 1 for
    // pitch. A reader that took both to be 0 would be wrong.
    EXPECT_EQ ((int) child["QIndex"], 0);
    EXPECT_EQ ((int) child["pitch_QIndex"], 1);
    EXPECT_NEAR ((double) child["value"], -6.0, 1e-4);

    // The amounts sit one level down, in the Automator child. The asserts stop the test before a
    // null pointer or a non-array is used.
    const auto* amounts = child.getChildWithName ("Automator").getPropertyPointer ("mod_scalars");
    ASSERT_NE (amounts, nullptr);
    ASSERT_TRUE (amounts->isArray());
    EXPECT_EQ (amounts->size(), 8);   // never fewer than eight slots

    // Narrowing applies to the active mode alone. The unquantised pair therefore appears with -30
    // and 0, while the beat range is still at its default and stays out of the tree.
    p.setRange (-30.0f, 0.0f);
    child = saved (p).getChildWithName ("Gain");
    EXPECT_DOUBLE_EQ ((double) child["UnQ_Prop_CurrentRange_min"], -30.0);
    EXPECT_DOUBLE_EQ ((double) child["UnQ_Prop_CurrentRange_max"], 0.0);
    EXPECT_FALSE (child.hasProperty ("Beat_Prop_CurrentRange_min"));
}

TEST (ParameterState, aStateWithoutValueResetsToTheDefaultAndReadsNothingElse)
{
    MidiParam p ("Time", juce::NormalisableRange<float> (0.0f, 100.0f));
    p.setDefault (25.0f, false);
    p.setRange (10.0f, 90.0f);
    p.setRealValue (80.0f);
    p.setEnabled (false);

    juce::ValueTree parent ("state");
    // The child exists and carries a range minimum of 50 but no value. The missing value decides:
    // loading falls back to the default of 25 and leaves the minimum at 10 instead of taking 50.
    parent.getOrCreateChildWithName ("Time", nullptr).setProperty ("UnQ_Prop_CurrentRange_min", 50.0, nullptr);
    p.loadState (parent);

    EXPECT_FLOAT_EQ (p.getRealValue(), 25.0f);
    EXPECT_EQ (p.getCurrentRangeStart(), 10.0f);   // ranges as they were
    EXPECT_FALSE (p.isEnabled());

    juce::ValueTree empty ("state");   // a parameter that was never saved
    p.setRealValue (70.0f);
    // Loading from a tree without the child also gives the default, and it adds the child to the
    // caller's tree as a side effect.
    p.loadState (empty);
    EXPECT_FLOAT_EQ (p.getRealValue(), 25.0f);
    EXPECT_TRUE (empty.getChildWithName ("Time").isValid());
}

TEST (ParameterState, rangesQuantisationAndUnitsRoundTrip)
{
    // Both ends are built alike because the state holds the narrowed ranges and the index, while
    // the beat mode itself has to exist before loading.
    auto make = [] {
        auto* p = new MidiParam ("Length", juce::NormalisableRange<float> (0.0f, 10.0f));
        p->setModeRange (1, juce::NormalisableRange<float> (0.0625f, 4.0f), false);
        p->setUnits ("ms");
        return std::unique_ptr<MidiParam> (p);
    };

    auto source = make();
    source->setRange (1.0f, 9.0f);
    // The order matters, since setRange acts on the mode that is active when it is called. The 1
    // to 9 before this line belongs to the unquantised mode, the 0.25 to 2 after it to the beat
    // mode.
    source->setBeatQuantisation (3);
    source->setRange (0.25f, 2.0f);
    source->setRealValue (0.5f);
    const auto state = saved (*source);

    auto target = make();
    target->loadState (state);
    EXPECT_TRUE (target->getValueObject()->isBeatMode());
    EXPECT_EQ (target->getValueObject()->beatQIndex.load(), 3);
    EXPECT_EQ (target->getUnits(), "meas");
    EXPECT_EQ (target->getCurrentRangeStart(), 0.25f);
    EXPECT_EQ (target->getCurrentRangeEnd(), 2.0f);
    EXPECT_FLOAT_EQ (target->getRealValue(), 0.5f);
    // Mode 0 is not active after loading, yet its narrowed range has been restored too.
    EXPECT_EQ (target->getValueObject()->getModeRange (0).currentRange.start, 1.0f);

    target->setBeatQuantisation (0);   // the unquantised units come back
    EXPECT_EQ (target->getUnits(), "ms");
}

TEST (ParameterState, persistenceTwoRestoresOnlyTheValueAndModulationAmounts)
{
    MidiParam source ("Swing", juce::NormalisableRange<float> (0.0f, 100.0f));
    source.setUnits ("%");
    source.setRange (20.0f, 80.0f);
    source.setRealValue (60.0f);
    source.getValueObject()->setModScalar (2, 0.5f);
    const auto state = saved (source);

    MidiParam target ("Swing", juce::NormalisableRange<float> (0.0f, 100.0f));
    target.persistence = 2;
    target.setUnits ("ms");
    // The state holds a range of 20 to 80 and the unit "%". With persistence 2 the target takes
    // the 60 and the amount in slot 2, and keeps its own 0 to 100 and "ms".
    target.loadState (state);
    EXPECT_FLOAT_EQ (target.getRealValue(), 60.0f);
    EXPECT_EQ (target.getValueObject()->peekModScalar (2), 0.5f);
    EXPECT_EQ (target.getCurrentRangeStart(), 0.0f);
    EXPECT_EQ (target.getUnits(), "ms");

    // The settings file nests the state for persistence 2 and reads it back the same way.
    juce::ValueTree settings ("settings");
    source.persistence = 2;
    source.setInverted (true);
    source.saveMidiMap (settings);
    auto entry = settings.getChildWithName ("Swing");
    EXPECT_TRUE ((bool) entry["inverted"]);
    // The settings entry and the state inside it have the same name, so the path to the value is
    // Swing, then Swing again.
    EXPECT_TRUE (entry.getChildWithName ("Swing").hasProperty ("value"));

    MidiParam fromSettings ("Swing", juce::NormalisableRange<float> (0.0f, 100.0f));
    fromSettings.persistence = 2;
    fromSettings.loadMidiMap (settings);
    EXPECT_TRUE (fromSettings.isInverted());
    // The flag and the value are both restored, and the 60 is not mirrored to 40 by the inversion.
    EXPECT_NEAR (fromSettings.getRealValue(), 60.0f, 1e-4f);
    EXPECT_EQ (fromSettings.getCurrentRangeStart(), 0.0f);
}

TEST (ParameterState, mixInPercentAndPanAreForcedToTheirFullRanges)
{
    juce::ValueTree state ("state");
    // The child must be named by the reduced form, "FX Mix" without its space, or the load would
    // not find it.
    auto child = state.getOrCreateChildWithName ("FXMix", nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_min", 10.0, nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_max", 50.0, nullptr);
    child.setProperty ("QIndex", 3, nullptr);
    child.setProperty ("value", 40.0, nullptr);

    MidiParam mix ("FX Mix", juce::NormalisableRange<float> (0.0f, 50.0f));
    mix.setUnits ("%");
    // A beat mode is present so that the saved index of 3 has something to select; the load has to
    // turn it down nevertheless.
    mix.setModeRange (1, juce::NormalisableRange<float> (0.25f, 4.0f), false);
    mix.loadState (state);
    EXPECT_EQ (mix.getDefaultRange().start, 0.0f);
    EXPECT_EQ (mix.getDefaultRange().end, 100.0f);
    EXPECT_EQ (mix.getCurrentRangeStart(), 0.0f);
    EXPECT_EQ (mix.getCurrentRangeEnd(), 100.0f);
    EXPECT_EQ (mix.getValueObject()->beatQIndex.load(), 0);   // q forced to 0
    EXPECT_FALSE (mix.getValueObject()->isBeatMode());
    // The full range grows from 0..50 to 0..100, and the value keeps its real units: 40 stays 40
    // instead of being scaled to 80.
    EXPECT_FLOAT_EQ (mix.getRealValue(), 40.0f);

    juce::ValueTree panState ("state");
    panState.getOrCreateChildWithName ("Pan", nullptr).setProperty ("value", -50.0, nullptr);
    // Built as -1 to 1 but loaded as -100 to 100, so the saved -50 fits without being clamped to
    // -1.
    MidiParam pan ("Pan", juce::NormalisableRange<float> (-1.0f, 1.0f));
    pan.loadState (panState);
    EXPECT_EQ (pan.getDefaultRange().start, -100.0f);
    EXPECT_EQ (pan.getCurrentRangeEnd(), 100.0f);
    EXPECT_FLOAT_EQ (pan.getRealValue(), -50.0f);
}

TEST (ParameterState, aReversedRangeIsResetToTheFullRange)
{
    juce::ValueTree state ("state");
    auto child = state.getOrCreateChildWithName ("Q", nullptr);
    // A minimum of 8 above a maximum of 2 cannot be clamped into. The load drops both bounds but
    // still accepts the value of 5.
    child.setProperty ("UnQ_Prop_CurrentRange_min", 8.0, nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_max", 2.0, nullptr);
    child.setProperty ("value", 5.0, nullptr);

    MidiParam p ("Q", juce::NormalisableRange<float> (0.0f, 10.0f));
    p.loadState (state);
    EXPECT_EQ (p.getCurrentRangeStart(), 0.0f);
    EXPECT_EQ (p.getCurrentRangeEnd(), 10.0f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 5.0f);
}

TEST (ParameterState, anInvertedParameterRoundTripsItsHostValue)
{
    MidiParam source ("Tone", juce::NormalisableRange<float> (0.0f, 1.0f));
    source.setInverted (true);
    // On an inverted parameter the host's 0.2 stands for a real value of 0.8. A load that mirrored
    // once too often would swap the two.
    source.applyValue (0.2f, true);
    const auto state = saved (source);

    MidiParam target ("Tone", juce::NormalisableRange<float> (0.0f, 1.0f));
    target.setInverted (true);
    target.loadState (state);
    EXPECT_NEAR (target.getValue(), 0.2f, 1e-6f);
    EXPECT_NEAR (target.getRealValue(), 0.8f, 1e-6f);
}

TEST (ParameterState, twelveModulatorAmountsRoundTripAndUnsavedSlotsClear)
{
    MidiParam source ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f));
    for (int slot = 0; slot < 12; ++slot)
        source.getValueObject()->setModScalar (slot, 0.05f * (float) (slot + 1));
    const auto state = saved (source);
    EXPECT_EQ (state.getChildWithName ("Cutoff").getChildWithName ("Automator")["mod_scalars"].size(), 12);

    MidiParam target ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f));
    // Slot 20 lies beyond the twelve saved amounts. Loading must set it to 0, or modulation from
    // before the load would live on.
    target.getValueObject()->setModScalar (20, 1.0f);   // not in the state
    target.loadState (state);
    for (int slot = 0; slot < 12; ++slot)
        EXPECT_FLOAT_EQ (target.getValueObject()->peekModScalar (slot), 0.05f * (float) (slot + 1)) << slot;
    EXPECT_EQ (target.getValueObject()->peekModScalar (20), 0.0f);

    // Amounts kept on the parameter's own child by older states are read as well.
    juce::ValueTree legacy ("state");
    auto child = legacy.getOrCreateChildWithName ("Cutoff", nullptr);
    child.setProperty ("value", 440.0, nullptr);
    child.setProperty ("mod_scalars", juce::Array<juce::var> { 0.0, 0.75 }, nullptr);
    target.loadState (legacy);
    EXPECT_EQ (target.getValueObject()->peekModScalar (1), 0.75f);
    // The array has two entries, so slot 2, which held 0.15 from the previous load, is cleared
    // like any other slot past its end.
    EXPECT_EQ (target.getValueObject()->peekModScalar (2), 0.0f);
}

TEST (ParameterState, savingOnlyAddsKeysAndMetaParametersLoadNothing)
{
    juce::ValueTree parent ("state");
    MidiParam p ("Rate", juce::NormalisableRange<float> (0.0f, 10.0f));
    p.setRange (2.0f, 8.0f);
    p.saveState (parent);
    p.setRange (0.0f, 10.0f);
    // Back at the full range, this second save has no range keys to write, and it does not remove
    // those of the first. A tree that is reused for saving can therefore carry older bounds.
    p.saveState (parent);
    EXPECT_TRUE (parent.getChildWithName ("Rate").hasProperty ("UnQ_Prop_CurrentRange_min"));   // kept

    MidiParam meta ("Rate", juce::NormalisableRange<float> (0.0f, 10.0f));
    meta.isMeta = true;
    meta.setRealValue (1.0f);
    meta.loadState (parent);
    EXPECT_FLOAT_EQ (meta.getRealValue(), 1.0f);
    // The load leaves early enough that not even the parameter's own state tree is replaced by the
    // child.
    EXPECT_FALSE (meta.getParamState().hasType ("Rate"));
}

TEST (ParameterState, loadingKeepsACopyAsTheParamStateTree)
{
    MidiParam p ("Rate", juce::NormalisableRange<float> (0.0f, 10.0f));
    p.setRealValue (4.0f);
    auto parent = saved (p);
    p.loadState (parent);
    auto copy = p.getParamState();
    EXPECT_TRUE (copy.hasType ("Rate"));
    // ValueTree compares by identity, not by content, so two trees with equal properties still
    // count as different.
    EXPECT_NE (copy, parent.getChildWithName ("Rate"));   // a deep copy, not the same tree
}

TEST (ParameterState, theMidiMapIsReadFromBesideTheInvertedFlag)
{
    juce::ValueTree settings ("settings");
    auto entry = settings.getOrCreateChildWithName ("Cutoff", nullptr);
    entry.setProperty ("inverted", true, nullptr);
    auto map = entry.getOrCreateChildWithName ("midiMap", nullptr);
    for (int cc : { 74, 71, 74 })   // the repeated mapping ends the map
    {
        juce::ValueTree e ("mapEntry");
        e.setProperty ("type", "Control", nullptr);
        e.setProperty ("channel", 1, nullptr);
        e.setProperty ("number", cc, nullptr);
        e.setProperty ("controllerNumber", cc, nullptr);
        e.setProperty ("controllerValue", 0, nullptr);
        map.appendChild (e, nullptr);
    }

    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.loadMidiMap (settings);
    EXPECT_TRUE (p.isInverted());
    // Entries 74 and 71 are taken and the second 74 stops the reading, which leaves two. The
    // assert guards the indexing below.
    ASSERT_EQ (p.getMappings().size(), 2);
    EXPECT_EQ (p.getMappings()[0].message.getControllerNumber(), 74);
    EXPECT_EQ (p.getMappings()[1].message.getControllerNumber(), 71);
    EXPECT_FALSE (entry.getChildWithName ("Cutoff").isValid());   // persistence 0: no nested state
}

} // namespace midi_param_state_test
