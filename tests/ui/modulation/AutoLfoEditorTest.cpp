/*
 * Checks the LFO editor's geometry, the drag in its graph that sets two parameters at once, and
 * its behaviour when it is too low to hold a graph. Every editor works on the modulator owned by
 * the fixture, so the results are read from the LFO's own parameters. Mouse and drawing tests have
 * to show the editor first; the layout test needs only a size.
 */
#include "ModEditorKit.h"
#include "modulation/WaveGenAutomator.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "ui/modulation/AutoLfoEditor.h"

namespace auto_lfo_editor_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class LfoEditor : public ::testing::Test
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }

        AutoMod::Ptr hold { new WaveGenAutomator() };
        WaveGenAutomator* lfo = static_cast<WaveGenAutomator*> (hold.get());
    };
}

TEST_F (LfoEditor, TheGraphSitsOverARowOfKnobs)
{
    AutoLfoEditor editor (lfo);
    struct Case { int height; };
    for (const auto& c : { Case { 174 }, Case { 100 } })
    {
        // Everything hangs from the bottom edge. At height 174 the graph ends at 114, the large
        // knobs start at 124 and the small ones at 129, and a shorter editor takes the loss from
        // the graph alone.
        const auto h = c.height;
        editor.setSize (348, h);
        EXPECT_EQ (editor.getGraph().getBounds(), Rectangle<int> (0, 0, 348, h - 60));
        const Rectangle<int> knobs[] = { { 0, h - 50, 45, 45 }, { 45, h - 50, 45, 45 }, { 90, h - 50, 45, 45 },
                                         { 135, h - 50, 45, 45 }, { 180, h - 45, 30, 30 }, { 215, h - 45, 30, 30 } };
        const char* names[] = { "Freq", "Amp", "Skew", "Phase", "Sync", "Range" };
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ (editor.getKnob (i).getBounds(), knobs[i]) << names[i] << " at height " << h;
            EXPECT_EQ (editor.getKnob (i).getMidiParam()->getParamName(), names[i]);
        }
    }
    EXPECT_EQ (editor.getKnob (1).getName(), "%");
    // JUCE paints children in list order, so the last child is the frontmost.
    EXPECT_EQ (editor.getChildren().getLast(), &editor.getGraph()) << "the graph lies above the knobs";
    EXPECT_EQ (editor.getGraph().getGenerator(), lfo->getGenerator());
}

TEST_F (LfoEditor, ADragInTheGraphSetsFreqAndAmp)
{
    AutoLfoEditor editor (lfo);
    test::modui::show (editor, 348, 174);
    auto& graph = editor.getGraph();
    // The graph is 348 by 114 here. The drop point is 261 / 348 = 0.75 across and 1 - 28 / 114,
    // about 0.754, up, which gives the two expected values within 0.01.
    ASSERT_TRUE (dragOnScreen (graph, { 100, 50 }, { 261, 28 }, 4));
    EXPECT_NEAR (lfo->getFreqParam().getValue(), 0.75f, 0.01f);
    EXPECT_NEAR (lfo->getAmpParam().getValue(), 0.75f, 0.01f);
    // The end of a gesture may arrive after the mouse release, so the test polls for it.
    EXPECT_TRUE (pumpUntil ([&] { return ! lfo->getFreqParam().isInGesture() && ! lfo->getAmpParam().isInGesture(); }))
        << "the release ends both gestures";
}

TEST_F (LfoEditor, AFlatEditorLeavesTheGraphEmpty)
{
    AutoLfoEditor editor (lfo);
    test::modui::show (editor, 348, 174);
    ASSERT_GT (editor.getGraph().getNumPoints(), 0);
    // 50 - 60 would be a negative height for the graph, while the knobs land at 50 - 50 = 0. The
    // 348 points counted below are those of the earlier, taller layout.
    editor.setSize (348, 50);
    EXPECT_LE (editor.getGraph().getHeight(), 0);
    EXPECT_EQ (editor.getKnob (0).getY(), 0) << "knobs keep their offsets from the bottom";
    const auto image = snapshot (editor);
    EXPECT_EQ (editor.getGraph().getNumPoints(), 348) << "the ignored resize keeps the last size";
    EXPECT_FALSE (isBlank (image));
}

} // namespace auto_lfo_editor_test
