/*
 * Checks the modulator factory, the percentage output and the history queue. Input goes in as a
 * type number, a parameter value or outputValue, and the tests read back what create, getOutput or
 * getOutputHistory returns.
 */
#include "modulation/AutoMod.h"
#include "modulation/MetaAutomator.h"
#include "core/MidiParam.h"
#include <gtest/gtest.h>

namespace auto_mod_test
{

TEST (AutoMod, eachNewModulatorIsATenthFurtherRoundTheHue)
{
    auto first = AutoMod::create (0);
    auto second = AutoMod::create (5);
    // Adding 1 before fmod keeps the hue step positive across the wrap: hues 0.95 then 0.05 give
    // -0.9 + 1 = 0.1.
    auto diff = std::fmod (second->getColour().getHue() - first->getColour().getHue() + 1.0f, 1.0f);
    EXPECT_NEAR (diff, 0.1f, 1e-3f);
    EXPECT_TRUE (first->enabled.load());
}

TEST (AutoMod, typesAreBuiltByNumber)
{
    for (int t = 0; t <= 5; ++t)
    {
        auto mod = AutoMod::create (t);
        ASSERT_NE (mod, nullptr);
        EXPECT_EQ (mod->type.load(), t);
    }
    EXPECT_NE (dynamic_cast<MetaAutomator*> (AutoMod::create (5).get()), nullptr);
    EXPECT_EQ (AutoMod::create (6), nullptr);
    EXPECT_EQ (AutoMod::create (-1), nullptr);
}

TEST (AutoMod, metaOutputIsItsPercentage)
{
    MetaAutomator meta;
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    for (auto [percent, expected] : { std::pair { -100.0f, -1.0f }, std::pair { 50.0f, 0.5f }, std::pair { 0.0f, 0.0f } })
    {
        meta.getMetaParam().setRealValue (percent);
        meta.process (block, midi);
        EXPECT_NEAR (meta.getOutput(), expected, 1e-5f);
    }
}

TEST (AutoMod, historyTakesTheNewestSeventyOnlyWhenMoreThanTwoWait)
{
    AutoMod mod;
    for (int i = 1; i <= 2; ++i)
    {
        mod.outputValue = (float) i;
        mod.pushOutput();
    }
    auto h = mod.getOutputHistory();
    ASSERT_EQ (h.size(), 70);
    EXPECT_EQ (h.getLast(), 0.0f) << "two waiting values stay in the queue";

    for (int i = 3; i <= 75; ++i)
    {
        mod.outputValue = (float) i;
        mod.pushOutput();
    }
    // The 73 new values join the two still queued, so 75 are waiting. The newest seventy are 6 to
    // 75, and the first five are dropped.
    h = mod.getOutputHistory();
    EXPECT_EQ (h.getFirst(), 6.0f);
    EXPECT_EQ (h.getLast(), 75.0f);
}

} // namespace auto_mod_test
