/*
 * Checks the gain effect by its output, and the factory that builds it. Blocks of ones go through
 * process, so each output sample equals the gain applied at that point. The processor ramps over
 * one block from the gain it last reached, 0 when new, to the current one, so the order of blocks
 * sent to one instance matters. The other tests cover the parameter's range, the plugin
 * description, the bus layouts and the factory's list.
 */
#include "effects/dynamics_eq/GainProcessor.h"
#include "core/InternalPluginFactory.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>

namespace gain_processor_test
{

namespace
{
    /** Runs the gain's own step on a block of ones and returns it. */
    juce::AudioBuffer<float> runOnes (GainProcessor& g, int n = 256)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, n);
        juce::MidiBuffer midi;
        g.process (b, midi);
        return b;
    }
}

class GainProcessorTest : public test::DataRootsTest {};

TEST_F (GainProcessorTest, fadesInFromSilenceThenHoldsTheLevelOfItsGain)
{
    struct Case { float dB; float gain; };
    // The gains are 10^(dB/20), for example 10^(24/20) = 15.8489. At -100 dB the output has to be
    // true silence: the formula would give 0.00001, which the 1e-7 tolerance rejects.
    const Case cases[] = { { 0.0f, 1.0f }, { 24.0f, 15.8489f }, { -6.0f, 0.501187f }, { -100.0f, 0.0f } };
    for (auto& c : cases)
    {
        GainProcessor g;
        g.getGainParam()->setRealValue (c.dB);
        auto first = runOnes (g);
        EXPECT_FLOAT_EQ (first.getSample (0, 0), 0.0f) << c.dB;           // from the initial 0
        // Sample 128 of 256 is halfway up the ramp, so half the gain is expected.
        EXPECT_NEAR (first.getSample (1, 128), c.gain * 0.5f, c.gain * 0.01f + 1e-6f) << c.dB;
        auto second = runOnes (g);
        for (int k : { 0, 100, 255 })
            EXPECT_NEAR (second.getSample (0, k), c.gain, c.gain * 1e-4f + 1e-7f) << c.dB;
    }
}

TEST_F (GainProcessorTest, aJumpIsARampOverOneBlock)
{
    GainProcessor g;
    // The first block fades in to 0 dB and the second holds it, so the jump starts from a steady
    // 1.
    runOnes (g);
    runOnes (g);
    g.getGainParam()->setRealValue (-100.0f);
    auto ramp = runOnes (g, 100);
    EXPECT_FLOAT_EQ (ramp.getSample (0, 0), 1.0f);
    for (int k = 1; k < 100; ++k)
        EXPECT_LT (ramp.getSample (0, k), ramp.getSample (0, k - 1));
    // The ramp fits the block's length: 50 of 100 samples gives 1 - 0.5. Sample 99 is still near
    // 0.01, so silence is due only in the next block.
    EXPECT_NEAR (ramp.getSample (0, 50), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ (runOnes (g).getMagnitude (0, 256), 0.0f);
}

TEST_F (GainProcessorTest, parameterShapeAndDescription)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (43));
    auto* g = dynamic_cast<GainProcessor*> (made.get());
    ASSERT_NE (g, nullptr);
    EXPECT_EQ (g->getName(), "Gain");
    EXPECT_EQ (g->typeId, 43);
    auto* p = g->getGainParam();
    EXPECT_EQ (g->getParam (0), p);
    EXPECT_EQ (p->getUnits(), "dB");
    EXPECT_FLOAT_EQ (p->getCurrentRangeStart(), -100.0f);
    EXPECT_FLOAT_EQ (p->getCurrentRangeEnd(), 24.0f);
    EXPECT_FLOAT_EQ (p->getRealValue(), 0.0f);
    // The range is skewed: an even one from -100 to 24 would have -38 dB in the middle. The
    // default below ignores the skew, (0 + 100) / 124 = 0.806.
    EXPECT_NEAR (p->getNormalisableRange().convertFrom0to1 (0.5f), 0.0f, 1e-3f); // 0 dB in the middle
    EXPECT_NEAR (p->getDefaultValue(), 100.0f / 124.0f, 1e-5f); // stored as the linear fraction of 0 dB
    EXPECT_GT (p->getParameterIndex(), -1); // registered with the processor

    juce::PluginDescription d;
    g->fillInPluginDescription (d);
    EXPECT_EQ (d.category, "Native");
    EXPECT_EQ (d.uniqueId, 43);
    EXPECT_EQ (d.version, "9.0.7");
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);

    using CS = juce::AudioChannelSet;
    struct Layout { CS in, out; bool ok; };
    // Input and output must match and be mono or stereo; matching 5.1 and matching disabled buses
    // are refused.
    const Layout layouts[] = { { CS::mono(), CS::stereo(), false }, { CS::mono(), CS::mono(), true },
                               { CS::stereo(), CS::stereo(), true }, { CS::disabled(), CS::disabled(), false },
                               { CS::create5point1(), CS::create5point1(), false } };
    for (auto& l : layouts)
    {
        juce::AudioProcessor::BusesLayout bl;
        bl.inputBuses.add (l.in);
        bl.outputBuses.add (l.out);
        EXPECT_EQ (g->isBusesLayoutSupported (bl), l.ok) << l.in.getDescription() << " " << l.out.getDescription();
    }
}

TEST_F (GainProcessorTest, factoryMakesOnlyBuiltEffectsAndListsTheTwentyInOrder)
{
    // 36 falls in the gap between the listed ids 35 and 37, and 53 is one past the highest, 52.
    for (int id : { 36, 0, 53, -1 })
        EXPECT_EQ (createInternalPlugin (id), nullptr) << id;

    juce::KnownPluginList list;
    addInternalPluginTypes (list);
    auto types = list.getTypes();
    ASSERT_EQ (types.size(), 20);
    // Compared by position, and the ids are not sorted, so adding or moving an effect means
    // changing this table too.
    const std::pair<const char*, int> expected[] = {
        { "AutoFilter", 2 }, { "Multi Band EQ", 5 }, { "Compressor", 40 }, { "Reverb", 10 },
        { "Flanger", 8 }, { "Tremolo", 37 }, { "Vibrato", 38 }, { "Vexmire", 39 },
        { "BitCrusher", 17 }, { "Chorus", 15 }, { "Limiter", 16 }, { "Delay", 4 },
        { "Grizzet", 11 }, { "RingMod", 35 }, { "Overdrive 5", 18 }, { "Gain", 43 },
        { "Graphic Equalizer", 42 }, { "Tolvane EQ", 6 }, { "Brasquel", 41 }, { "Stutter", 52 } };
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ (types[i].name, expected[i].first) << i;
        EXPECT_EQ (types[i].uniqueId, expected[i].second) << i;
        EXPECT_EQ (types[i].category, "Native");
        EXPECT_EQ (types[i].pluginFormatName, "custom");
        EXPECT_FALSE (types[i].isInstrument);
    }
}

} // namespace gain_processor_test
