/*
 * Tests the wave graph against a live generator: how the table is drawn, how the wave box shows
 * and picks a type, and how clicks set the two bound parameters. The generator renders its table
 * asynchronously, so tests that read the table first pump the message loop until no render is
 * pending. The graph's path comes from its last drawing, so a snapshot has to follow each change
 * before the path is read. One test follows a pick from the box through the generator to the LFO's
 * output.
 */
#include "ui/modulation/ModEditorKit.h"
#include "effects/time_colour/WaveGenProcessor.h"
#include "modulation/WaveGenAutomator.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"

namespace wave_generator_graph_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class WaveGraph : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            generator->useBlep = false;
            ASSERT_TRUE (settle());
        }

        // The publish count rules out a generator that has no render pending only because it has
        // not published its first table yet.
        bool settle() { return pumpUntil ([&] { return ! generator->isRenderPending() && generator->getPublishCount() > 0; }); }

        /** The vertical extent of the last drawn path, in value units. */
        float lastHeight (WaveGeneratorGraph& g)
        {
            snapshot (g);
            return g.getLastPath().getBounds().getHeight();
        }

        // Shared with the graphs, which take the pointer itself, so a change made here is what the
        // next snapshot draws.
        std::shared_ptr<WaveGenerator> generator = std::make_shared<WaveGenerator>();
        MidiParam amount { "Amp", NormalisableRange<float> (0.0f, 1.0f) };
    };
}

TEST_F (WaveGraph, TheYParameterScalesTheWaveAndUnipolarWavesSitHigher)
{
    generator->setWaveType (0);
    ASSERT_TRUE (settle());
    // At 100 samples a column, 240 columns span 24000 samples, or five cycles of 4800, so peaks
    // and troughs are both in view and the path's height is the full swing.
    generator->setIncrement (MathConstants<float>::twoPi / 4800.0f);
    WaveGeneratorGraph graph (generator);
    test::modui::show (graph, 240, 120);
    EXPECT_EQ (graph.getNumPoints(), 240);

    EXPECT_NEAR (lastHeight (graph), 2.0f, 0.05f) << "unbound: full height";
    graph.paramY = &amount;
    // The height runs from trough to peak, so a wave between -1 and 1 scaled by y is 2 * y high:
    // 0.5 gives 1.0.
    struct Case { float y; float height; };
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 0.5f, 1.0f }, Case { 1.0f, 2.0f } })
    {
        amount.applyValue (c.y, false);
        EXPECT_NEAR (lastHeight (graph), c.height, 0.05f) << c.y;
    }

    EXPECT_EQ (graph.getValueRange(), Range<float> (-1.2f, 1.2f));
    // The range is in drawn units, where y = -value. At an offset of exactly 1 the room below zero
    // shrinks from 1.2 to 0.2; 0.999 still gets the symmetric range.
    generator->offset = 1.0f;
    EXPECT_EQ (graph.getValueRange(), Range<float> (-1.2f, 0.2f));
    generator->offset = 0.999f;
    EXPECT_EQ (graph.getValueRange(), Range<float> (-1.2f, 1.2f));
}

TEST_F (WaveGraph, TheWindowIsCentredOnThePhase)
{
    generator->setWaveType (0);
    ASSERT_TRUE (settle());
    // One cycle per 240 columns of 100 samples.
    generator->setIncrement (MathConstants<float>::twoPi / 24000.0f);
    WaveGeneratorGraph graph (generator);
    test::modui::show (graph, 240, 120);
    for (float angle : { 0.0f, 1.0f, 4.0f })
    {
        generator->setPhase (angle);
        snapshot (graph);
        const auto& path = graph.getLastPath();
        // The centre column shows the table at the current phase (y = -value).
        Path::Iterator it (path);
        // Element 0 of the path starts it at column 0, so element 120 is column 120.
        int i = 0;
        float centreY = 0.0f;
        while (it.next())
            if (i++ == 120)
                centreY = it.y1;
        // With 240 columns the last index is 239 and the true middle is 119.5. Column 120
        // therefore lies 120/239 - 0.5, about 0.0021 of a cycle or 0.013 radians, past the phase.
        EXPECT_NEAR (centreY, -generator->getTableValue (angle + MathConstants<float>::twoPi * (120.0f / 239.0f - 0.5f)), 1.0e-3f);
    }
}

TEST_F (WaveGraph, TheWaveBoxShowsOnlyWhileTheMouseIsOverTheGraph)
{
    WaveGeneratorGraph graph (generator);
    test::modui::show (graph, 200, 100);
    auto& box = graph.getWaveBox();
    EXPECT_EQ (box.getName(), "wave");
    // The box sits 2 pixels in from the top right corner: 200 - 30 - 2 = 168.
    EXPECT_EQ (box.getX(), 168);
    EXPECT_EQ (box.getY(), 2);
    EXPECT_EQ (box.getWidth(), 30);
    EXPECT_LE (box.getHeight(), 17);
    EXPECT_FALSE (box.isVisible());

    ASSERT_TRUE (test::modui::hover (graph, { 50, 50 }));
    EXPECT_TRUE (box.isVisible());
    ASSERT_TRUE (test::modui::hover (graph, { 180, 8 }));
    EXPECT_TRUE (box.isVisible()) << "moving onto the box keeps it";
    ASSERT_TRUE (test::modui::hover (graph, { 250, 50 }));
    EXPECT_FALSE (box.isVisible()) << "leaving through the box hides it";
    ASSERT_TRUE (test::modui::hover (graph, { 50, 50 }));
    ASSERT_TRUE (test::modui::hover (graph, { 50, 150 }));
    EXPECT_FALSE (box.isVisible());

    // A narrow or flat resize is ignored.
    graph.setSize (8, 100);
    // The box position and the point count still belong to the 200 pixel wide layout.
    EXPECT_EQ (box.getX(), 168);
    EXPECT_EQ (graph.getNumPoints(), 200);
}

TEST_F (WaveGraph, ASawPickedDuringARenderIsWhatTheLfoPlays)
{
    WaveGenAutomator lfo;
    auto g = lfo.getGenerator();
    ASSERT_TRUE (pumpUntil ([&] { return ! g->isRenderPending() && g->getPublishCount() > 0; }));
    g->setWaveType (0);
    ASSERT_TRUE (pumpUntil ([&] { return ! g->isRenderPending(); }));

    WaveGeneratorGraph graph (g);
    test::modui::show (graph, 200, 100);
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (graph.getWaveBox().getSelectedIndex(), 0);

    // The pick reaches the generator through the message loop, perhaps while the render runs
    // (a fast renderer may already be done): wait for the pick and the render after it.
    g->setSkew (0.0f); // asks for a render
    graph.getWaveBox().setSelectedId (2);
    // Both conditions are needed: the render may end before the pick arrives, and the type may
    // change before its table is ready.
    ASSERT_TRUE (pumpUntil ([&] { return g->getWaveType() == 2 && ! g->isRenderPending(); }));

    // The seed is fixed so that the shape function gets the same random source on each run.
    Random noise (1);
    for (float phase : { 0.3f, 1.5f, 2.9f, 4.4f, 6.0f })
        EXPECT_NEAR (g->getTableValue (phase), WaveGenerator::shapeValue (2, phase, noise), 0.05f) << phase;

    // The LFO's output reads the same table.
    test::modui::ScopedTransport transport;
    // Position and sync have to be set before the block is processed, as the output is read
    // straight after it.
    transport.set (0.37);
    lfo.getSyncParam().applyValue (1.0f, false);
    AudioBuffer<float> block (2, 64);
    MidiBuffer midi;
    lfo.process (block, midi);
    EXPECT_NEAR (lfo.getOutput(), g->getNextModValue(), 1.0e-6f);

    // A type set elsewhere shows in the box after the generator's broadcast.
    g->setWaveType (4);
    ASSERT_TRUE (pumpUntil ([&] { return graph.getWaveBox().getSelectedIndex() == 4; }));
}

TEST_F (WaveGraph, AWaveProcessorBuildsAGraphOnItsFirstTwoParameters)
{
    WaveGenProcessor processor;
    // The test owns the graph. Being declared after the processor, it is destroyed first, while
    // the parameters it refers to still exist.
    std::unique_ptr<WaveGeneratorGraph> graph (processor.createWaveGraph());
    ASSERT_NE (graph, nullptr);
    EXPECT_EQ (graph->getGenerator(), processor.getGenerator());
    EXPECT_EQ (graph->paramX.get(), processor.getParam (0));
    EXPECT_EQ (graph->paramY.get(), processor.getParam (1));

    test::modui::show (*graph, 240, 100);
    // x maps to 60 / 240 = 0.25. y counts from the bottom, so 25 of 100 pixels down gives 1 - 0.25
    // = 0.75.
    graph->mouseDown (makeMouseEvent (*graph, { 60, 25 }));
    graph->mouseUp (makeMouseEvent (*graph, { 60, 25 }));
    EXPECT_NEAR (processor.getParam (0)->getValue(), 0.25f, 1.0e-3f);
    EXPECT_NEAR (processor.getParam (1)->getValue(), 0.75f, 1.0e-3f);
    const auto image = snapshot (*graph);
    writeArtefact (image, "wave-generator-graph");
    EXPECT_FALSE (isBlank (image));
}

} // namespace wave_generator_graph_test
