/*
 * Tests the reverb and delay editors against live processors: where knobs and graphs sit, which
 * parameters the graphs drag, and how both follow changes made elsewhere. Filter switches and
 * filter types travel through messages, so the helpers set a state and deliver what is pending
 * before a test goes on. The delay tests share one index rule: tap t starts at knob and parameter
 * 3 + 12 * t, and the offsets within a tap are the same for both. Modulator and analyser tests
 * open and close editors in inner blocks to see what outlives them.
 */
#include "EffectEditorKit.h"
#include "effects/space/ReverbProcessor.h"
#include "effects/time_colour/DelayProcessor.h"
#include "modulation/WaveGenAutomator.h"
#include "ui/effect_editors/DelayUI.h"
#include "ui/effect_editors/Reverb_Editor.h"

namespace space_delay_editors_test
{

using namespace juce;
using namespace test::ui;
using namespace test::fxui;

namespace
{
    class SpaceDelayEditors : public EditorTest {};

    /** Both taps' filters low-pass, a type without a gain. */
    void useLowPass (DelayProcessor& delay)
    {
        for (int t = 0; t < 2; ++t)
            delay.getTap (t).filter.setFilterType (FilterBand::lowPass);
        // A fatal assertion needs a void function and ends this helper only; the calling test
        // carries on.
        ASSERT_TRUE (test::deliverPending());
        // Parameters 10 and 22 are offset 7 of each tap, its gain: 3 + 7 and 15 + 7.
        ASSERT_FALSE (delay.getParam (10)->isEnabled());
        ASSERT_FALSE (delay.getParam (22)->isEnabled());
    }

    using R = Rectangle<int>;

    // Assigns modulator type 1 to the parameter and returns its generator, or null when the result
    // is not a WaveGenAutomator. The tests rely on a second call for the same parameter giving
    // back the modulator already there.
    std::shared_ptr<WaveGenerator> generatorOfLfoOn (InternalPlugin& p, MidiParam* param)
    {
        auto* lfo = dynamic_cast<WaveGenAutomator*> (p.assignModulator (1, param));
        return lfo != nullptr ? lfo->getGenerator() : nullptr;
    }

    void setFilterEnabled (ReverbProcessor& reverb, bool on)
    {
        reverb.getFilter().getEnabledParam()->setValueNotifyingHost (on ? 1.0f : 0.0f);
        // Delivering here means that an editor built next, or one already open, meets the new
        // state with no older message still queued.
        ASSERT_TRUE (test::deliverPending());
    }
}

TEST_F (SpaceDelayEditors, ReverbLayoutAt400x200)
{
    ReverbProcessor reverb;
    Reverb_Editor ui (&reverb);
    EXPECT_EQ (ui.getBounds(), R (0, 0, 800, 400));
    EXPECT_EQ (ui.getNumKnobs(), reverb.getNumParams() - 1) << "all but the last";
    // The editor opens at 800 x 400, and the table below holds for half that size.
    ui.setSize (400, 200);

    struct Case { int knob; R bounds; };
    // The upper five knobs are 66 square in two staggered rows: the first starts half a knob in,
    // at 33, and the second at y = 59, so the rows overlap by 7 pixels. The lower four are 50
    // square and end at the bottom edge.
    for (const auto& c : { Case { 0, R (33, 0, 66, 66) }, Case { 2, R (99, 0, 66, 66) }, Case { 4, R (0, 59, 66, 66) },
                           Case { 3, R (66, 59, 66, 66) }, Case { 1, R (132, 59, 66, 66) }, Case { 8, R (0, 150, 50, 50) },
                           Case { 9, R (50, 150, 50, 50) }, Case { 11, R (100, 150, 50, 50) }, Case { 12, R (150, 150, 50, 50) } })
    {
        EXPECT_EQ (ui.getKnob (c.knob)->getBounds(), c.bounds) << c.knob;
        EXPECT_TRUE (ui.getKnob (c.knob)->isVisible()) << c.knob;
    }
    for (int unplaced : { 5, 6, 7, 10, 13 })
        EXPECT_FALSE (ui.getKnob (unplaced)->isVisible()) << unplaced;
    EXPECT_EQ (ui.getFilterSwitch().getBounds(), R (0, 135, 15, 15));
    // The band starts below the second knob row, which ends at 125, and its 15 pixels lead down to
    // the lower knobs at 150. The switch is the square at its left end.
    EXPECT_EQ (ui.getFilterBand(), R (0, 135, 200, 15));
    // Two pixels separate the left half from the graphs, and 202 + 198 fills the width. The LFO
    // graph continues where this one ends, at y = 150.
    EXPECT_EQ (ui.getFilterGraph().getBounds(), R (202, 0, 198, 150));
    ASSERT_NE (ui.getLfoGraph(), nullptr);
    EXPECT_EQ (ui.getLfoGraph()->getBounds(), R (202, 150, 198, 50));
    EXPECT_EQ (ui.getLfoGraph()->paramX.get(), reverb.getParamAt (ReverbProcessor::lfoFreqIndex));
    EXPECT_EQ (ui.getLfoGraph()->paramY.get(), reverb.getParamAt (ReverbProcessor::lfoAmpIndex));
    EXPECT_FALSE (ui.getFilterGraph().getTypeSelector().isVisible()) << "no selectors on the reverb's graph";
    EXPECT_FALSE (ui.getFilterGraph().getOrderBox().isVisible());
    EXPECT_FALSE (ui.getFilterGraph().showsSelectorsOnHover()) << "nor do they fade in on hover";
}

TEST_F (SpaceDelayEditors, TheFilterSwitchAndChangeMessagesGreyBothGraphs)
{
    ReverbProcessor reverb;
    // The filter is on before the editor is built, so the checks below start from enabled graphs.
    setFilterEnabled (reverb, true);
    Reverb_Editor ui (&reverb);
    OnScreen screen (ui, 400, 200);
    ASSERT_NE (ui.getLfoGraph(), nullptr);
    EXPECT_TRUE (ui.getFilterGraph().isEnabled());
    EXPECT_TRUE (ui.getLfoGraph()->isEnabled());

    // The user's click on the switch.
    sendMouseDown (ui.getFilterSwitch(), { 7, 7 });
    sendMouseUp (ui.getFilterSwitch(), { 7, 7 }, {});
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (reverb.getFilter().getEnabledParam()->getRealValue(), 0.0f);
    EXPECT_FALSE (ui.getFilterGraph().isEnabled());
    EXPECT_FALSE (ui.getLfoGraph()->isEnabled());
    // Only the graphs are greyed; the lower knobs stay usable while the filter is off.
    for (int k : { 8, 9, 11, 12 })
        EXPECT_TRUE (ui.getKnob (k)->isEnabled()) << k;
    writeArtefact (screen.snapshot(), "reverb-editor-filter-off");

    // A preset turns the filter on again: its change message brings the graphs back.
    setFilterEnabled (reverb, true);
    // The synchronous message calls its listeners before it returns, so no pumping is needed here.
    // The asynchronous one further down does need it.
    reverb.sendSynchronousChangeMessage();
    EXPECT_TRUE (ui.getFilterGraph().isEnabled());
    EXPECT_TRUE (ui.getLfoGraph()->isEnabled());
    setFilterEnabled (reverb, false);
    reverb.sendChangeMessage();
    EXPECT_TRUE (pumpUntil ([&] { return ! ui.getFilterGraph().isEnabled() && ! ui.getLfoGraph()->isEnabled(); }));

    // A reverb opened with its filter off shows both graphs greyed at once.
    Reverb_Editor second (&reverb);
    EXPECT_FALSE (second.getFilterGraph().isEnabled());
    EXPECT_FALSE (second.getLfoGraph()->isEnabled());
}

TEST_F (SpaceDelayEditors, TheReverbEditorReusesItsLfoAndAssignsANewOneAfterTheUserRemovedIt)
{
    ReverbProcessor reverb;
    auto* freq = reverb.getParamAt (ReverbProcessor::filterFreqIndex);
    // The LFO is assigned before any editor opens, which gives the editors something to reuse.
    const auto assigned = generatorOfLfoOn (reverb, freq);
    ASSERT_NE (assigned, nullptr);
    const int modulators = reverb.getNumModulators();

    // The generators are held beyond the blocks, so they can be compared after both editors are
    // gone.
    std::shared_ptr<WaveGenerator> first, second;
    {
        Reverb_Editor ui (&reverb);
        first = ui.getLfoGraph()->getGenerator();
    }
    {
        Reverb_Editor ui (&reverb);
        second = ui.getLfoGraph()->getGenerator();
    }
    EXPECT_EQ (first, assigned);
    EXPECT_EQ (second, assigned) << "reopening reuses the modulator";
    // An unchanged count shows that neither opening added a modulator beside the existing one.
    EXPECT_EQ (reverb.getNumModulators(), modulators);

    // Assigning again only fetches the modulator already on the frequency, so that its slot can be
    // looked up and removed.
    auto* mod = reverb.assignModulator (1, freq);
    const int slot = reverb.getModulatorSlot (mod);
    ASSERT_GE (slot, 0);
    reverb.removeModulator (slot);
    ASSERT_TRUE (test::deliverPending());

    Reverb_Editor ui (&reverb);
    ASSERT_NE (ui.getLfoGraph(), nullptr);
    const auto renewed = ui.getLfoGraph()->getGenerator();
    // The old generator is still held by this test, so a new one cannot reuse its address and pass
    // for it by chance.
    EXPECT_NE (renewed, assigned);
    EXPECT_EQ (renewed, generatorOfLfoOn (reverb, freq)) << "the new LFO drives the frequency";
}

TEST_F (SpaceDelayEditors, DelayLayoutAt750x400AndCaptions)
{
    DelayProcessor delay;
    // With a low-pass filter the gain is hidden, and the filter row splits into two halves of 175
    // instead of three parts.
    useLowPass (delay);
    DelayUI ui (&delay);
    // Three knobs for the whole delay and twelve for each of the two taps.
    ASSERT_EQ (ui.getNumKnobs(), 27);
    for (int t = 0; t < 2; ++t)
    {
        // A tap is 350 wide and the second starts 4 pixels after the first. Its knobs run from 3
        // to 14, or from 15 to 26.
        const int k = 3 + 12 * t, x0 = t == 0 ? 0 : 354;
        EXPECT_EQ (ui.getKnob (k)->getBounds(), R (x0, 0, 175, 20)) << t;
        EXPECT_EQ (ui.getKnob (k + 1)->getBounds(), R (x0 + 175, 0, 175, 20)) << t;
        // Index order is not screen order: in the second row offset 4, the pan, sits on the left
        // and offset 2, the time, on the right.
        EXPECT_EQ (ui.getKnob (k + 4)->getBounds(), R (x0, 20, 175, 20)) << t;
        EXPECT_EQ (ui.getKnob (k + 2)->getBounds(), R (x0 + 175, 20, 175, 20)) << t;
        EXPECT_EQ (ui.getFilterGraph (t).getBounds(), R (x0, 40, 350, 280)) << t;
        EXPECT_EQ (ui.getKnob (k + 5)->getBounds(), R (x0, 320, 175, 20)) << t;
        EXPECT_EQ (ui.getKnob (k + 6)->getBounds(), R (x0 + 175, 320, 175, 20)) << t;
        ASSERT_NE (ui.getLfoGraph (t), nullptr) << t;
        // Whole-number division sets these places: 175 / 2 = 87 for the graph's start and 175 / 4
        // = 43 for each knob beside it. Offset 11 therefore starts at 87 + 175 + 43 = 305 within
        // its tap.
        EXPECT_EQ (ui.getLfoGraph (t)->getBounds(), R (x0 + 87, 348, 175, 50)) << t;
        EXPECT_EQ (ui.getKnob (k + 8)->getBounds(), R (x0, 348, 43, 50)) << t;
        EXPECT_EQ (ui.getKnob (k + 11)->getBounds(), R (x0 + 87 + 175 + 43, 348, 43, 50)) << t;
        EXPECT_FALSE (ui.getKnob (k + 3)->isVisible()) << "the time offset is not shown";
        EXPECT_EQ (ui.getFilterGraph (t).paramX.get(), delay.getParam (k + 5));
        EXPECT_EQ (ui.getLfoGraph (t)->paramX.get(), delay.getParam (k + 8));
        EXPECT_EQ (ui.getLfoGraph (t)->paramY.get(), delay.getParam (k + 9));
        EXPECT_EQ (ui.getFilterGraph (t).plugin, &delay);
        EXPECT_TRUE (ui.getFilterGraph (t).showsSelectorsOnHover());

        const char* captions[] = { "Mix", "Feedback", "Time", "Offset", "Pan", "Freq", "Res", "Gain", "F", "Amt", "Skew", "Offset" };
        for (int o = 0; o < 12; ++o)
            EXPECT_EQ (ui.getKnob (k + o)->getName(), captions[o]) << "tap " << t << " offset " << o;
    }
    // Dry stands left of Wet although its index is higher. The two bars start at 708, four pixels
    // after the second tap ends, and share the height of the filter graphs.
    EXPECT_EQ (ui.getKnob (2)->getBounds(), R (708, 40, 20, 280));
    EXPECT_EQ (ui.getKnob (1)->getBounds(), R (728, 40, 20, 280));
    EXPECT_EQ (ui.getKnob (1)->getName(), "Wet");
    EXPECT_EQ (ui.getKnob (2)->getName(), "Dry");
    EXPECT_FALSE (ui.getKnob (0)->isVisible());

    struct Caption { const char* name; const char* shown; };
    // The results fit dropping the number with its space first and then a leading "LFO " including
    // its space. That leaves nothing of the name with two spaces, while "LFO 1" has become "LFO",
    // which no longer matches the prefix.
    for (const auto& c : { Caption { "LFO F 1", "F" }, Caption { "LFO Amt 2", "Amt" }, Caption { "Mix 1", "Mix" },
                           Caption { "LFO  1", "" }, Caption { "LFO 1", "LFO" }, Caption { "Wet", "Wet" }, Caption { "LFO Offset 2", "Offset" } })
        EXPECT_EQ (DelayUI::captionFor (c.name), c.shown) << c.name;

    // Below 100 x 200 nothing moves.
    const auto before = ui.getFilterGraph (1).getBounds();
    // Each call breaks one limit only, first the width and then the height, so either one alone
    // must stop the layout.
    ui.setSize (99, 400);
    ui.setSize (750, 199);
    EXPECT_EQ (ui.getFilterGraph (1).getBounds(), before);
    EXPECT_EQ (ui.getKnob (3)->getBounds(), R (0, 0, 175, 20));
}

TEST_F (SpaceDelayEditors, TheTapFiltersSpectraAreFedOnlyWhileTheEditorShowsThem)
{
    DelayProcessor delay;
    juce::AudioBuffer<float> block (2, 512);
    // Runs one block of 512 samples through an analyser and returns how many samples were added to
    // its queue. It uses the difference because samples from an earlier call may still be waiting.
    auto feed = [&] (FFTProcessor& a) {
        for (int i = 0; i < 512; ++i)
            block.setSample (0, i, 0.5f), block.setSample (1, i, -0.25f);
        juce::MidiBuffer midi;
        const int before = a.getNumWaiting();
        a.process (block, midi);
        EXPECT_EQ (block.getSample (1, 7), -0.25f); // the audio passes either way
        return a.getNumWaiting() - before;
    };
    for (int t = 0; t < 2; ++t)
    {
        auto& analyser = delay.getTap (t).filter.getAnalyser();
        // With no editor open the tap's analyser must queue nothing and report no signal.
        EXPECT_EQ (feed (analyser), 0) << t;
        EXPECT_FALSE (analyser.signalPresent.load()) << t;
        {
            DelayUI ui (&delay);
            EXPECT_EQ (feed (analyser), 512) << t;
            EXPECT_TRUE (analyser.signalPresent.load()) << t;
        }
        // Closing the editor at the end of the block must stop the feeding again.
        EXPECT_EQ (feed (analyser), 0) << t;
    }

    // An analyser of its own keeps being fed with no view.
    AutoFilterProcessor own;
    EXPECT_EQ (feed (own.getAnalyser()), 512);
}

// A new delay's tap filters have a type without a gain: their row shows "Freq" and "Res"
// only, also when the delay is made before any audio device gave a rate.
TEST_F (SpaceDelayEditors, ANewDelayShowsTwoFilterKnobsPerTapWithOrWithoutARate)
{
    for (const double rate : { 0.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        // The shared rate is set before the delay is made, because its construction is what is
        // being tested; 0.0 stands for no device rate yet.
        shared->sampleRate = rate;
        DelayProcessor delay;
        // Pending messages are delivered first, so that the gain parameters have followed their
        // filters when the editor reads them.
        ASSERT_TRUE (test::deliverPending());
        DelayUI ui (&delay);
        for (int t = 0; t < 2; ++t)
        {
            const int k = 3 + 12 * t;
            // The check depends on the order of the type numbers: those below lowShelf are the
            // types without a gain.
            EXPECT_LT (delay.getTap (t).filter.getBand().filterType.load(), (int) FilterBand::lowShelf) << "a type without a gain";
            EXPECT_FALSE (delay.getParam (k + 7)->isEnabled()) << t;
            EXPECT_FALSE (ui.getKnob (k + 7)->isVisible()) << t;
            // While the gain is disabled, the graph's vertical drag works on the resonance at
            // offset 6.
            EXPECT_EQ (ui.getFilterGraph (t).paramY.get(), delay.getParam (k + 6)) << t;
            // The resonance takes the right half of the row, so x is 0 + 175 or 354 + 175 = 529.
            EXPECT_EQ (ui.getKnob (k + 6)->getBounds(), R (t == 0 ? 175 : 529, 320, 175, 20)) << t;
        }
    }
}

TEST_F (SpaceDelayEditors, AGainTypeShowsTheTapsGainKnobAndMovesTheVerticalDragToIt)
{
    DelayProcessor delay;
    useLowPass (delay);
    DelayUI ui (&delay);
    EXPECT_FALSE (ui.getKnob (10)->isVisible());
    EXPECT_EQ (ui.getFilterGraph (0).paramY.get(), delay.getParam (9));

    // The user picks the peak type in tap 1's graph; the redesign's change message rebinds.
    OnScreen screen (ui, 750, 400);
    auto& graph = ui.getFilterGraph (0);
    graph.getTypeSelector().handleMenuResult (FilterBand::peak); // item index + 1 = type id
    EXPECT_EQ (delay.getTap (0).filter.getBand().filterType.load(), FilterBand::peak);
    ASSERT_TRUE (delay.getParam (10)->isEnabled()) << "the linked gain follows the filter";
    EXPECT_TRUE (pumpUntil ([&]
    {
        screen.snapshot();
        return graph.paramY.get() == delay.getParam (10);
    }));
    // Parameter 21 is 15 + 6, so the change in one tap must not rebind the other.
    EXPECT_EQ (ui.getFilterGraph (1).paramY.get(), delay.getParam (21)) << "the other tap keeps its resonance";

    // The layout is run by hand, so the row is divided again with the gain now enabled.
    ui.resized();
    EXPECT_TRUE (ui.getKnob (10)->isVisible());
    // Three knobs share 350 pixels: a third is 116.67, so widths are cut to 116 and the starts to
    // 0, 116 and 233.
    EXPECT_EQ (ui.getKnob (8)->getBounds(), R (0, 320, 116, 20));
    EXPECT_EQ (ui.getKnob (9)->getBounds(), R (116, 320, 116, 20));
    EXPECT_EQ (ui.getKnob (10)->getBounds(), R (233, 320, 116, 20));

    // The vertical drag now moves the gain.
    const float gainBefore = delay.getParam (10)->getValue();
    const float resBefore = delay.getParam (9)->getValue();
    // The drag moves 10 pixels down and none sideways, so a change can come only from the vertical
    // binding. The resonance, which had that binding before, must keep its value.
    sendMouseDown (graph, { 100, 20 });
    sendMouseDrag (graph, { 100, 30 });
    sendMouseUp (graph, { 100, 30 });
    EXPECT_NE (delay.getParam (10)->getValue(), gainBefore);
    EXPECT_EQ (delay.getParam (9)->getValue(), resBefore);
}

} // namespace space_delay_editors_test
