/*
 * Feeds level and envelope values to the follower's queues, by pushing them directly or by running
 * a sine through it, and checks what the graph keeps and draws of them. Painting moves waiting
 * values into the graph's history, so a test feeds first, takes a snapshot next and reads
 * positions, histories or paths last. Paths are read in their own units (dB below zero, envelope 0
 * to 1) or, through getDrawnPaths, in pixels of the graph. The later tests check the editor's
 * layout and write pictures of it in both themes.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "effects/dynamics_eq/EnvFollowerProcessor.h"
#include "effects/dynamics_eq/SignalTestKit.h"
#include "ui/effect_editors/EnvFollowerUI.h"
#include "ui/widgets/StyleSheet.h"

namespace env_follower_ui_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    // The follower belongs to the fixture, so a test starts with a fresh one, and it outlives the
    // graphs and editors that the tests hold as locals and that point to it.
    class EnvFollowerEditor : public test::fxui::EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            follower.getParam (2)->setRealValue (5.0f);   // Attack ms
            follower.getParam (5)->setRealValue (100.0f); // Release ms
            // A sine of amplitude 0.3 has an RMS of about -13.5 dB, some 26 dB over this
            // threshold, so it raises the envelope, while silence stays below.
            follower.getThresholdParam()->setRealValue (-40.0f);
            follower.prepare (test::signalRate, test::signalBlock);
        }

        /** blocks 512-sample blocks of a 1 kHz sine (amplitude 0: silence) through the follower. */
        void feed (float amplitude, int blocks)
        {
            // The graph gains one entry per block: three blocks move its position by 3.
            test::runSignal (follower, test::sine (1000.0, amplitude), blocks * test::signalBlock);
        }

        /** The y of the path's line to history entry i (0 the oldest), path units; -1 when
            there is none. */
        static float entryY (const Path& path, int i)
        {
            // The && counts an element only if it is a line, so the path's start point does not
            // shift the index. The closing drop to the floor is a line too and follows the
            // history, which makes historyLength - 1 the newest value, not the path's last line.
            int index = 0;
            for (Path::Iterator it (path); it.next();)
                if (it.elementType == Path::Iterator::lineTo && index++ == i)
                    return it.y1;
            return -1.0f;
        }

        EnvFollowerProcessor follower;
    };
}

TEST_F (EnvFollowerEditor, LevelsDrawAtTheirDepthBelowZeroAndClampToTheScale)
{
    struct Case { float levelDb; float expectedY; const char* what; };
    const Case cases[] = { { -20.0f, 20.0f, "-20 dB at 20" },
                           { -100.0f, 100.0f, "the floor" },
                           { -150.0f, 100.0f, "below the floor at the floor" },
                           { 0.0f, 0.0f, "full scale at the top" },
                           { 6.0f, 0.0f, "above full scale stays at the top" } };
    // One graph serves the whole table. A pass adds one value to each history, so both positions
    // end at 5, the number of cases.
    EnvGraph graph (&follower);
    graph.setSize (300, 120);
    for (const auto& c : cases)
    {
        // The newest value is drawn at x 299; the path then drops to the floor.
        follower.getLevelQueue()->pushValue (c.levelDb);
        follower.getEnvelopeQueue()->pushValue (0.5f);
        snapshot (graph);
        EXPECT_FLOAT_EQ (entryY (graph.getLevelPath(), EnvGraph::historyLength - 1), c.expectedY) << c.what;
    }
    EXPECT_EQ (graph.getLevelPos(), (int) std::size (cases));
    EXPECT_EQ (graph.getEnvelopePos(), (int) std::size (cases));
    // 300 entries span x 0 to 299. The envelope entries here are at most 0.5, so its lower bound
    // of 1.0 comes from points the path adds besides the history.
    EXPECT_EQ (graph.getLevelPath().getBounds(), Rectangle<float> (0.0f, 0.0f, 299.0f, 100.0f));
    EXPECT_EQ (graph.getEnvelopePath().getBounds(), Rectangle<float> (0.0f, 0.0f, 299.0f, 1.0f));
}

TEST_F (EnvFollowerEditor, TheGraphShowsTheLast300ValuesOldestFirstAndKeepsThemWithoutNewOnes)
{
    EnvGraph graph (&follower);
    graph.setSize (300, 120);
    // 450 values in one go: the ring keeps the newest 300, in order, newest at the right.
    for (int i = 0; i < 450; ++i)
    {
        follower.getLevelQueue()->pushValue (-(float) (i % 100));
        follower.getEnvelopeQueue()->pushValue ((float) i / 450.0f);
    }
    snapshot (graph);
    std::vector<float> envelopeYs;
    for (Path::Iterator it (graph.getEnvelopePath()); it.next();)
        if (it.elementType == Path::Iterator::lineTo)
            envelopeYs.push_back (it.y1);
    // One line per history entry and one more for the drop at the end. Of the 450 values the first
    // 150 are gone, so the front must be value 150.
    ASSERT_EQ (envelopeYs.size(), (size_t) EnvGraph::historyLength + 1);
    EXPECT_FLOAT_EQ (envelopeYs.front(), 150.0f / 450.0f) << "oldest kept value at the left";
    EXPECT_FLOAT_EQ (envelopeYs[(size_t) EnvGraph::historyLength - 1], 449.0f / 450.0f) << "newest at x 299";
    // The values were pushed in rising order, so a strict rise fails if drawing starts anywhere
    // but at the oldest entry. The loop stops short of the closing line, which is no value.
    for (size_t i = 1; i < (size_t) EnvGraph::historyLength; ++i)
        ASSERT_GT (envelopeYs[i], envelopeYs[i - 1]) << i;
    EXPECT_FLOAT_EQ (entryY (graph.getLevelPath(), EnvGraph::historyLength - 1), 49.0f); // pushed -(449 % 100)

    // With nothing new the same history is drawn again.
    const auto first = snapshot (graph);
    const auto before = graph.getEnvelopeHistory();
    const auto again = snapshot (graph);
    EXPECT_EQ (graph.getEnvelopeHistory(), before);
    EXPECT_EQ (countDifferences (first, again, 0), 0);
}

TEST_F (EnvFollowerEditor, ANewGraphStartsAtTheFloorAndDropsWhatWaitedWhileNoneWasOpen)
{
    feed (0.3f, 100); // loud, long before the editor opens
    // Values really are waiting here; with an empty queue the floor found below would prove
    // nothing.
    ASSERT_GT (follower.getLevelQueue()->getNumReady(), 0);
    EnvGraph graph (&follower);
    graph.setSize (300, 120);
    snapshot (graph);
    for (int i = 0; i < EnvGraph::historyLength; ++i)
    {
        ASSERT_EQ (graph.getLevelHistory()[i], -EnvGraph::floorDb) << i;
        ASSERT_EQ (graph.getEnvelopeHistory()[i], 0.0f) << i;
    }
    // These blocks come after the graph was made, so they count: they fill entries 0 to 2, and
    // entry 2 must equal what the follower itself reports last.
    feed (0.3f, 3);
    snapshot (graph);
    EXPECT_EQ (graph.getLevelPos(), 3);
    EXPECT_NEAR (graph.getLevelHistory()[2], follower.getLastLevelDb(), 1.0e-5f);
    EXPECT_NEAR (graph.getEnvelopeHistory()[2], follower.getEnvelopeLevel(), 1.0e-6f);
}

TEST_F (EnvFollowerEditor, AFedBurstShowsInBothPathsAndAFollowerWithoutQueuesOnlyTheBackground)
{
    auto ui = test::fxui::openEditorAs<EnvFollowerUI> (follower);
    ASSERT_NE (ui, nullptr);
    auto* editor = ui.get();
    test::fxui::OnScreen screen (*editor, 400, 200);
    auto& graph = editor->getGraph();
    ASSERT_EQ (graph.getBounds(), Rectangle<int> (0, 0, 400, 100));

    // 40 silent, 40 loud and 20 silent blocks make 100 entries. That is fewer than the 300 the
    // ring holds, so nothing wraps and indices below getLevelPos() are just the fed blocks.
    feed (0.0f, 40);
    const auto quiet = snapshot (graph);
    feed (0.3f, 40); // a burst well above the threshold, then silence again
    feed (0.0f, 20);
    const auto burst = snapshot (graph);
    writeArtefact (burst, "env-graph-burst");

    // Envelope in the upper third, level in the lower two thirds: both changed.
    EXPECT_GT (countDifferences (quiet.getClippedImage ({ 4, 8, 392, 25 }), burst.getClippedImage ({ 4, 8, 392, 25 }), 12), 20);
    EXPECT_GT (countDifferences (quiet.getClippedImage ({ 4, 36, 392, 55 }), burst.getClippedImage ({ 4, 36, 392, 55 }), 12), 20);
    ASSERT_EQ (graph.getLevelPos(), 100);
    // Levels are negative, so the search for the loudest starts at the floor; started at 0 it
    // would return 0 whatever was fed.
    float highest = 0.0f, loudest = -EnvGraph::floorDb;
    for (int i = 0; i < graph.getLevelPos(); ++i)
    {
        highest = jmax (highest, graph.getEnvelopeHistory()[i]);
        loudest = jmax (loudest, graph.getLevelHistory()[i]);
    }
    EXPECT_GT (highest, 0.5f);
    // The level is an RMS value: 0.3 / sqrt (2) = 0.212, about -13.5 dB. The sine's peak would
    // read about -10.5 dB, well outside the tolerance.
    EXPECT_NEAR (loudest, test::toDb (0.3 / std::sqrt (2.0)), 0.5);

    // Without its queues the follower's graph is its background colour and nothing else.
    EnvFollowerProcessor bare (false);
    EXPECT_EQ (bare.getLevelQueue(), nullptr);
    EXPECT_EQ (bare.getEnvelopeQueue(), nullptr);
    auto bareUi = test::fxui::openEditorAs<EnvFollowerUI> (bare);
    ASSERT_NE (bareUi, nullptr);
    auto* bareEditor = bareUi.get();
    test::fxui::OnScreen bareScreen (*bareEditor, 400, 200);
    const auto background = snapshot (bareEditor->getGraph());
    const auto fill = bareEditor->getGraph().findColour (StyleSheet::deepBackgroundColourId);
    EXPECT_TRUE (regionIs (background, background.getBounds(), fill, 1));
    // The same check must fail on the burst picture, which shows that it can tell a drawn graph
    // from a bare background.
    EXPECT_FALSE (regionIs (burst, burst.getBounds(), graph.findColour (StyleSheet::deepBackgroundColourId), 1, 0.99f));
}

// On screen a louder level and a higher envelope both lie higher up: a graph just opened
// shows its level on the floor and its envelope at rest at the bottom of its band, and a
// full envelope runs along the top.
TEST_F (EnvFollowerEditor, LevelAndEnvelopeRiseUpwardsAndAFreshGraphRestsAtTheBottom)
{
    EnvGraph graph (&follower);
    graph.setSize (300, 120); // envelope band y 8..48, level band y 40..112
    /** The drawn y of every history entry, oldest first. */
    auto entryYs = [] (const Path& drawn)
    {
        // The size limit leaves out the closing line, so the result holds history entries only.
        std::vector<float> ys;
        for (Path::Iterator it (drawn); it.next();)
            if (it.elementType == Path::Iterator::lineTo && (int) ys.size() < EnvGraph::historyLength)
                ys.push_back (it.y1);
        return ys;
    };
    auto allNear = [] (const std::vector<float>& ys, float y)
    {
        // The size is compared first because all_of is true for an empty range: a path without
        // lines would otherwise pass.
        return ys.size() == (size_t) EnvGraph::historyLength
               && std::all_of (ys.begin(), ys.end(), [y] (float v) { return std::abs (v - y) < 0.01f; });
    };

    // The snapshot comes before getDrawnPaths, so the paths read below are those of a finished
    // paint.
    writeArtefact (snapshot (graph), "env-graph-fresh");
    auto drawn = graph.getDrawnPaths();
    EXPECT_TRUE (allNear (entryYs (drawn.first), 112.0f)) << "the level rests on the floor, not at full scale";
    EXPECT_TRUE (allNear (entryYs (drawn.second), 48.0f)) << "the envelope rests at the bottom of its band";

    // As many values as the history holds, so no entry from the fresh graph is left and the whole
    // line must move.
    for (int i = 0; i < EnvGraph::historyLength; ++i)
    {
        follower.getLevelQueue()->pushValue (0.0f);
        follower.getEnvelopeQueue()->pushValue (1.0f);
    }
    writeArtefact (snapshot (graph), "env-graph-full");
    drawn = graph.getDrawnPaths();
    EXPECT_TRUE (allNear (entryYs (drawn.first), 40.0f)) << "full scale at the top of the level band";
    EXPECT_TRUE (allNear (entryYs (drawn.second), 8.0f)) << "a full envelope along the top";
}

TEST_F (EnvFollowerEditor, TheGraphTakesTheUpperHalfAndTheKnobsShareTheLowerHalfInWholePixels)
{
    auto ui = test::fxui::openEditorAs<EnvFollowerUI> (follower);
    ASSERT_NE (ui, nullptr);
    ASSERT_EQ (ui->getNumKnobs(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (ui->getKnob (i)->getMidiParam(), follower.getParam (i)) << i;

    // A knob gets an eighth of the width in whole pixels: 807 / 8 gives 100 and leaves 7 px free
    // at the right, and 301 / 2 gives 150. At 7 px wide the knobs have no width but still count as
    // visible.
    struct Case { int w, h, each; };
    const Case cases[] = { { 400, 200, 50 }, { 800, 300, 100 }, { 807, 301, 100 }, { 7, 40, 0 } };
    for (const auto& c : cases)
    {
        ui->setSize (c.w, c.h);
        EXPECT_EQ (ui->getGraph().getBounds(), Rectangle<int> (0, 0, c.w, c.h / 2)) << c.w;
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (ui->getKnob (i)->getBounds(), Rectangle<int> (i * c.each, c.h / 2, c.each, c.h / 2)) << c.w << " knob " << i;
            EXPECT_TRUE (ui->getKnob (i)->isVisible());
        }
    }
    // Both flags start as true, so a false below can only have been written by the graph.
    bool clicks = true, childClicks = true;
    ui->getGraph().getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks) << "the graph ignores the mouse";
}

TEST_F (EnvFollowerEditor, ArtefactsAfterABurstInBothThemes)
{
    const auto images = test::modui::artefactsInBothThemes ("env-follower-editor", 400, 200, [&] {
        // The editor is made before the feeding, since a new graph drops what was already waiting
        // and would come out without the burst.
        std::unique_ptr<Component> ui (follower.createUI());
        feed (0.0f, 10);
        feed (0.3f, 60);
        feed (0.0f, 60);
        return ui;
    });
    EXPECT_FALSE (isBlank (images[0]));
    EXPECT_GT (countDifferences (images[0], images[1], 8), 0);
}

} // namespace env_follower_ui_test
