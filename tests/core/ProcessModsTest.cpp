/*
 * Sends short silent blocks straight through processMods and checks what they leave behind: the
 * pending preset step, the MIDI input level, the ring of recent messages and the modulation
 * offsets of the parameters. State carries over between runs of one processor, and one run is one
 * block, so decay is counted in calls. A processor has to be made top or accumulating first, or
 * its modulators stay idle.
 */
#include "support/TestProcessors.h"
#include "support/TestEnvironment.h"
#include "modulation/MetaAutomator.h"
#include <gtest/gtest.h>

namespace process_mods_test
{

namespace
{
    /** A modulator whose output is fixed; counts its blocks. */
    struct StubMod : AutoMod
    {
        explicit StubMod (float out) : AutoMod (1), value (out) {}
        void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
        {
            // Counted without looking at enabled, so the number tells whether processMods called
            // the modulator, apart from whether its output was used.
            ++blocks;
            outputValue = value;
        }
        float value;
        int blocks = 0;
    };

    struct ModProcessor : test::PassThroughProcessor
    {
        ModProcessor() : test::PassThroughProcessor (2) {}
        void forceTop() { topLevel = true; }
        void putModulator (int slot, AutoMod::Ptr mod)
        {
            const juce::ScopedLock sl (modLock);
            modulators.set (slot, mod);
        }
        void run (juce::MidiBuffer midi = {})
        {
            juce::AudioBuffer<float> block (2, 64);
            block.clear();
            processMods (block, midi);
        }
    };

    juce::MidiBuffer one (const juce::MidiMessage& m)
    {
        juce::MidiBuffer b;
        b.addEvent (m, 0);
        return b;
    }
}

TEST (ProcessMods, programChangesStepPresetsWithinTen)
{
    // step is the direction, not the distance: 5 to 8 differs by 3 and gives 1, 20 to 10 differs
    // by exactly 10 and still gives -1, but 5 to 20 differs by 15 and gives 0.
    struct Case { int first, second, step; };
    for (auto c : { Case { 5, 8, 1 }, Case { 5, 20, 0 }, Case { 5, 5, 0 }, Case { 20, 10, -1 } })
    {
        ModProcessor p;
        p.forceTop();
        p.run (one (juce::MidiMessage::programChange (1, c.first)));
        EXPECT_EQ (p.pendingPresetStep.load(), 0) << "the first change only records its number";
        p.run (one (juce::MidiMessage::programChange (1, c.second)));
        EXPECT_EQ (p.pendingPresetStep.load(), c.step) << c.first << " -> " << c.second;
    }
}

TEST (ProcessMods, midiInputLevelJumpsAndDecays)
{
    ModProcessor p;
    p.run (one (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0)));
    EXPECT_EQ (p.getMidiInLevel(), 0.0f) << "velocity 0 changes nothing";
    p.run (one (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127)));
    EXPECT_FLOAT_EQ (p.getMidiInLevel(), 1.0f);
    p.run();
    EXPECT_NEAR (p.getMidiInLevel(), 0.9f, 1e-6f);
    // With the block before them these make 21 empty ones. A factor of 0.9 per block leaves about
    // 0.109 here and 0.098 after the next, where the level has to be exactly 0.
    for (int i = 2; i <= 21; ++i)
        p.run();
    EXPECT_GT (p.getMidiInLevel(), 0.0f);
    p.run();
    EXPECT_EQ (p.getMidiInLevel(), 0.0f) << "after the 22nd empty block";
}

TEST (ProcessMods, theTopProcessorRecordsTheLastTwentyMessages)
{
    ModProcessor p;
    p.forceTop();
    auto& shared = p.getSharedData();
    // The ring may already stand anywhere, so positions count from start: with 20 slots and start
    // 0, value 24 lands in slot 4 and the index moves on to 5, the next to be written.
    const auto start = shared.recentMidiIndex.load();
    for (int i = 0; i < 25; ++i)
        p.run (one (juce::MidiMessage::controllerEvent (1, 20, i)));
    const auto last = (start + 24) % MySharedData::numRecentMidi;
    EXPECT_EQ (shared.getRecentMidi (last).getControllerValue(), 24);
    EXPECT_EQ (shared.recentMidiIndex.load(), (last + 1) % MySharedData::numRecentMidi);
}

TEST (ProcessMods, modulatorOutputsBecomeOffsets)
{
    ModProcessor p;
    p.forceTop();
    auto* param = p.getParam (0);
    auto* stub = new StubMod (0.8f);
    p.putModulator (0, stub);
    // Slot 0 reaches this parameter at half strength, 0.8 x 0.5 = 0.4; parameter 1 gets no scalar
    // and so no offset.
    param->getValueObject()->setModScalar (0, 0.5f);

    p.run();
    EXPECT_EQ (stub->blocks, 1);
    EXPECT_NEAR (param->getModOffset(), 0.4f, 1e-6f);
    EXPECT_NEAR (p.getParam (1)->getModOffset(), 0.0f, 1e-6f);

    stub->enabled = false;
    p.run();
    EXPECT_EQ (stub->blocks, 2) << "a disabled modulator still runs";
    EXPECT_EQ (param->getModOffset(), 0.0f);

    // Brings the 0.4 back first, so that switching the parameter off has an offset to clear.
    stub->enabled = true;
    p.run();
    param->setEnabled (false);
    p.run();
    EXPECT_EQ (param->getModOffset(), 0.0f) << "modulation switched off resets the offset";
}

TEST (ProcessMods, withoutModulatorsALeftOverOffsetStaysOnlyWhereAnAccumulatingProcessorSumsOnIt)
{
    // kept is what remains of a planted 0.3 after one block. It survives where sums build on an
    // earlier offset, but a disabled parameter loses it there too.
    struct Case { bool top, accumulate, enabled; float kept; };
    for (auto c : { Case { true, false, true, 0.0f }, Case { true, false, false, 0.0f },
                    Case { false, true, true, 0.3f }, Case { false, true, false, 0.0f } })
    {
        SCOPED_TRACE (juce::String (c.top ? "top" : "in a chain") + (c.accumulate ? " accumulating" : "")
                      + (c.enabled ? " enabled" : " disabled"));
        ModProcessor p;
        if (c.top)
            p.forceTop();
        p.modAccumulate = c.accumulate;
        auto* param = p.getParam (0);
        param->setEnabled (c.enabled);
        param->setModOffset (0.3f);
        p.run();
        EXPECT_FLOAT_EQ (param->getModOffset(), c.kept);
        EXPECT_EQ (p.getParam (1)->getModOffset(), 0.0f);
    }
}

TEST (ProcessMods, aProcessorThatIsNeitherTopNorInAChainRunsNoModulator)
{
    ModProcessor p;
    auto* stub = new StubMod (0.8f);
    p.putModulator (0, stub);
    p.getParam (0)->getValueObject()->setModScalar (0, 1.0f);
    for (int i = 0; i < 3; ++i)
        p.run();
    EXPECT_EQ (stub->blocks, 0);
    EXPECT_EQ (p.getParam (0)->getModOffset(), 0.0f);

    p.modAccumulate = true;
    p.run();
    EXPECT_EQ (stub->blocks, 1);
}

TEST (ProcessMods, assigningAndRemovingSlots)
{
    ModProcessor p;
    auto* param = p.getParam (1);
    auto* mod = p.assignModulator (5, param);
    EXPECT_EQ (p.getNumModulators(), 1);
    EXPECT_EQ (p.getModulatorSlot (mod), 0);
    EXPECT_EQ (mod->type.load(), 5);
    EXPECT_EQ (param->getValueObject()->getModScalar (0), 1.0f);

    // Emptying the last slot also takes back the scalar of 1, so a modulator put into slot 0 later
    // does not move this parameter unasked.
    p.removeModulator (0);
    EXPECT_EQ (p.getNumModulators(), 1) << "the only slot stays";
    EXPECT_EQ (p.getModulator (0)->type.load(), 0);
    EXPECT_TRUE (p.getModulator (0)->cleared.load());
    EXPECT_EQ (param->getValueObject()->getModScalar (0), 0.0f);
}

} // namespace process_mods_test
