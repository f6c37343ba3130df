/*
 * Exercises the equaliser graph on a real TolvaneEQAP through three fixtures: one for the spectrum
 * options panel, one for a band's context menu and one for mouse handling and drawing. Clicks,
 * presses and menu ids go in at the graph, and the tests read back the graph's views, the
 * processor's bands and parameters, or pixels of a snapshot. The graph and the processor each hold
 * a selected band, and many tests set both or let them differ on purpose. Bands are indexed from 0
 * in the code, while parameter names count from 1. Button clicks arrive as messages, so they must
 * be delivered before anything is checked.
 */
#include "EffectEditorKit.h"
#include "SpectrumTestKit.h"
#include "ui/MenuTestKit.h"
#include "core/Constants.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "ui/modulation/ModMixer.h"
#include "ui/effect_editors/ParaFreqGraph.h"
#include "ui/widgets/AP_Editor.h"
#include "ui/widgets/ParameterMenu.h"

namespace para_freq_graph_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    const char* const optionKeys[] = { ParaFreqGraph::displayKey, ParaFreqGraph::colourKey, ParaFreqGraph::lengthKey };

    // The three choices live in the settings tree under the processor's name, not in the graph, so
    // they outlast a test. They are removed before each test, to start from the defaults, and
    // after it, to leave nothing behind for others.
    class GraphOptions : public test::fxui::EditorTest
    {
    protected:
        void SetUp() override
        {
            // Clearing goes through the base fixture's shared settings, so it runs after the base
            // is set up and, in TearDown, before the base is taken down.
            EditorTest::SetUp();
            clearStoredOptions();
        }
        void TearDown() override
        {
            clearStoredOptions();
            EditorTest::TearDown();
        }

        void clearStoredOptions()
        {
            auto tree = shared->getSettingsTree (eq.getName());
            for (auto* key : optionKeys)
                tree.removeProperty (key, nullptr);
        }

        /** A click as the user makes it, handled before returning. */
        static void click (Button& b)
        {
            // triggerClick only posts the click, so the assert makes sure that a message was
            // really handled before the caller looks at the result.
            b.triggerClick();
            ASSERT_TRUE (test::deliverPending());
        }

        /** The index of the ticked button of a row, -1 unless exactly one is ticked. */
        template <typename Row>
        static int tickedIn (const Row& row)
        {
            // The count tells one tick from several: with buttons 0 and 2 ticked, ticked ends as 2
            // but count is 2, so the result is -1 and a comparison with a valid index fails.
            int ticked = -1, count = 0;
            for (size_t k = 0; k < row.size(); ++k)
                if (row[k]->getToggleState())
                {
                    ticked = (int) k;
                    ++count;
                }
            return count == 1 ? ticked : -1;
        }

        // Returned as one array so that a single comparison covers all three analysers and a
        // failure shows each size.
        static std::array<int, 3> analyserSizes (TolvaneEQAP& p)
        {
            return { p.inputAnalyser.getFFTSize(), p.outputAnalyser.getFFTSize(), p.differenceAnalyser.getFFTSize() };
        }

        // Belongs to the fixture rather than to a graph, so a test can destroy one graph and open
        // another on the same equaliser.
        TolvaneEQAP eq;
    };
}

TEST_F (GraphOptions, AFreshEqualiserShowsInputAndOutputInHighlightColoursAt100Ms)
{
    ParaFreqGraph graph (&eq);
    auto& o = graph.options;
    EXPECT_EQ (tickedIn (o.displayButtons), 1);
    EXPECT_EQ (o.displayButtons[1]->getButtonText(), "In/Out");
    EXPECT_EQ (tickedIn (o.colourButtons), 2);
    EXPECT_EQ (o.colourButtons[2]->getName(), "Highlight");
    EXPECT_EQ (tickedIn (o.lengthButtons), 1);
    EXPECT_EQ (o.lengthButtons[1]->getButtonText(), "M");

    EXPECT_TRUE (graph.inputView.isVisible());
    EXPECT_EQ (graph.inputView.getTrailPersistence(), 0.0f);
    EXPECT_TRUE (graph.outputView.isVisible());
    EXPECT_EQ (graph.outputView.getTrailPersistence(), 0.5f);
    EXPECT_FALSE (graph.differenceView.isVisible());
    EXPECT_TRUE (graph.differenceView.outlineMode);
    EXPECT_TRUE (graph.highlightMode);
    // 100 ms at the 44.1 kHz of an equaliser not yet prepared.
    EXPECT_EQ (analyserSizes (eq), (std::array<int, 3> { 8192, 8192, 8192 }));
}

TEST_F (GraphOptions, DisplayChoicesPickTheSpectraAndTheirTrails)
{
    ParaFreqGraph graph (&eq);
    // The trail figures are compared only for views that the case shows; for a hidden view the
    // number in the table is not checked.
    struct Case { int button; bool input, output, difference; float inputTrail, outputTrail, differenceTrail; };
    const Case cases[] = {
        { 2, false, false, true, 0.0f, 0.5f, 0.85f }, // "Diff": only the outlined difference
        { 0, false, true, false, 0.0f, 0.9f, 0.85f }, // "Out": the output with a long trail
        { 1, true, true, false, 0.0f, 0.5f, 0.85f },  // "In/Out"
    };
    // The default choice is 1, so the cases start with 2 and come to 1 last; starting with 1 could
    // pass without the click doing anything.
    for (const auto& c : cases)
    {
        click (*graph.options.displayButtons[(size_t) c.button]);
        const auto name = graph.options.displayButtons[(size_t) c.button]->getButtonText();
        EXPECT_EQ (tickedIn (graph.options.displayButtons), c.button) << name;
        // Each row has to be its own radio group: in one common group, a display click would clear
        // the colour tick.
        EXPECT_EQ (tickedIn (graph.options.colourButtons), 2) << name << ": the colour row keeps its tick";
        EXPECT_EQ (graph.inputView.isVisible(), c.input) << name;
        EXPECT_EQ (graph.outputView.isVisible(), c.output) << name;
        EXPECT_EQ (graph.differenceView.isVisible(), c.difference) << name;
        if (c.input)
            EXPECT_EQ (graph.inputView.getTrailPersistence(), c.inputTrail) << name;
        if (c.output)
            EXPECT_EQ (graph.outputView.getTrailPersistence(), c.outputTrail) << name;
        if (c.difference)
            EXPECT_EQ (graph.differenceView.getTrailPersistence(), c.differenceTrail) << name;
    }
    // Values outside 0..2 change nothing.
    graph.applyDisplayOptions (5, 7);
    // The last case left In/Out with highlight colours, so an ignored call still shows the input
    // and keeps the highlight mode.
    EXPECT_TRUE (graph.inputView.isVisible());
    EXPECT_TRUE (graph.highlightMode);
}

TEST_F (GraphOptions, SpectrumColoursOutputAndDifferenceAsARainbowAndKeepsTheInput)
{
    ParaFreqGraph graph (&eq);
    // The 400 px width given here is what the gradient's end point is compared with further down.
    test::fxui::OnScreen screen (graph, 400, 200);
    // Samples the hue at nine places from 0.1 to 0.9 and returns the widest distance, 0 for a
    // single hue. The limit of 0.95 keeps rounding in the repeated addition from adding or losing
    // a sample, and the ends are left out because a gradient may be transparent there.
    const auto hueSpread = [] (const ColourGradient& g)
    {
        float lo = 1.0f, hi = 0.0f;
        for (double p = 0.1; p < 0.95; p += 0.1)
        {
            const auto c = g.getColourAtPosition (p);
            lo = jmin (lo, c.getHue());
            hi = jmax (hi, c.getHue());
        }
        return hi - lo;
    };
    // A copy taken before any click, so the comparison after the colour change is with the old
    // gradient and not with the view's current one.
    const auto inputBefore = graph.inputView.getFillGradient();
    EXPECT_LT (hueSpread (graph.outputView.getFillGradient()), 0.02f) << "the dim highlight band is one colour";

    click (*graph.options.colourButtons[0]);
    EXPECT_EQ (tickedIn (graph.options.colourButtons), 0);
    EXPECT_FALSE (graph.highlightMode);
    EXPECT_GT (hueSpread (graph.outputView.getFillGradient()), 0.5f);
    EXPECT_GT (hueSpread (graph.differenceView.getFillGradient()), 0.5f);
    EXPECT_TRUE (graph.inputView.getFillGradient() == inputBefore) << "the input keeps its colours";
    // Stretched across the view.
    EXPECT_EQ (graph.outputView.getFillGradient().point2, Point<float> (400.0f, 0.0f));

    click (*graph.options.colourButtons[1]);
    const auto outMono = graph.outputView.getFillGradient().getColourAtPosition (0.5);
    const auto inMono = graph.inputView.getFillGradient().getColourAtPosition (0.5);
    EXPECT_NEAR (inMono.getBrightness(), outMono.getBrightness() * 0.5f, 0.02f) << "\"Mono\": the input at half brightness";
    EXPECT_EQ (graph.outputView.getFillGradient().getColourAtPosition (0.0).getAlpha(), 0) << "transparent at the ends";
}

TEST_F (GraphOptions, LengthButtonsResizeTheThreeAnalysersAndTickOnePerRow)
{
    ParaFreqGraph graph (&eq);
    // Moves the display row off its default first. If a length click reset that row, the tick
    // would return to 1 and the check for 2 in the loop would fail.
    click (*graph.options.displayButtons[2]);
    // Button 1 is the default and comes last, so every click changes the size. Its 100 ms are 4410
    // samples at 44.1 kHz, which the next power of two raises to 8192.
    const std::pair<int, int> cases[] = { { 0, 4096 }, { 2, 16384 }, { 1, 8192 } };
    for (const auto& [button, size] : cases)
    {
        click (*graph.options.lengthButtons[(size_t) button]);
        EXPECT_EQ (analyserSizes (eq), (std::array<int, 3> { size, size, size })) << button;
        EXPECT_EQ (tickedIn (graph.options.lengthButtons), button);
        EXPECT_EQ (tickedIn (graph.options.displayButtons), 2);
        EXPECT_EQ (tickedIn (graph.options.colourButtons), 2);
    }
    // At the equaliser's own rate once prepared: 250 ms at 48 kHz is 12000, raised to 16384;
    // 50 ms is 2400, raised to 4096.
    eq.prepareToPlay (48000.0, 512);
    eq.setFFTLength (50.0f);
    EXPECT_EQ (analyserSizes (eq), (std::array<int, 3> { 4096, 4096, 4096 }));
    eq.setFFTLength (0.0f);
    EXPECT_EQ (eq.inputAnalyser.getFFTSize(), 4096) << "no length leaves the analysers alone";
}

TEST_F (GraphOptions, ChoicesSurviveReopeningAndStoredNonsenseReadsAsDefaults)
{
    {
        // The inner block destroys this graph, so the next one can know the choices only from what
        // was stored.
        ParaFreqGraph graph (&eq);
        click (*graph.options.displayButtons[2]);
        click (*graph.options.colourButtons[0]);
        click (*graph.options.lengthButtons[2]);
    }
    // The fallback of -1 is no valid choice, so a key that was never written cannot pass for a
    // stored 2.
    EXPECT_EQ ((int) eq.getSettingsProperty (ParaFreqGraph::displayKey, -1), 2);
    {
        // No click here: the constructor alone has to read the stored choices, tick the buttons
        // and apply them to views and analysers.
        ParaFreqGraph graph (&eq);
        EXPECT_EQ (tickedIn (graph.options.displayButtons), 2);
        EXPECT_EQ (tickedIn (graph.options.colourButtons), 0);
        EXPECT_EQ (tickedIn (graph.options.lengthButtons), 2);
        EXPECT_TRUE (graph.differenceView.isVisible());
        EXPECT_FALSE (graph.highlightMode);
        EXPECT_EQ (eq.outputAnalyser.getFFTSize(), 16384);
    }

    // There are three choices per row, 0 to 2, so 7 is out of range for every key and must not be
    // used as an index.
    for (auto* key : optionKeys)
        eq.setSettingsProperty (key, 7);
    ParaFreqGraph graph (&eq);
    EXPECT_EQ (tickedIn (graph.options.displayButtons), 1);
    EXPECT_EQ (tickedIn (graph.options.colourButtons), 2);
    EXPECT_EQ (tickedIn (graph.options.lengthButtons), 1);
    EXPECT_EQ (eq.outputAnalyser.getFFTSize(), 8192) << "100 ms, not a zero length";
    EXPECT_TRUE (graph.highlightMode);
}

TEST_F (GraphOptions, TheFftButtonOpensThePanelBesideItAndAnyPressClosesIt)
{
    ParaFreqGraph graph (&eq);
    test::fxui::OnScreen screen (graph, 400, 200);
    ASSERT_TRUE (graph.fftButton.isVisible());
    // 20 px wide with 4 px to the right edge: 400 - 20 - 4 = 376. It starts at y 24, where the
    // grid button, at 4 and 20 px high, ends.
    EXPECT_EQ (graph.fftButton.getBounds(), Rectangle<int> (376, 24, 20, 20));
    EXPECT_FALSE (graph.options.isVisible());

    click (graph.fftButton);
    EXPECT_TRUE (graph.options.isVisible());
    // The panel's right edge is 206 + 166 = 372, which leaves a gap of 4 px to the button at 376.
    EXPECT_EQ (graph.options.getBounds(), Rectangle<int> (206, 24, 166, 200));
    // The rows of the panel: b = 27, d = 52.
    EXPECT_EQ (graph.options.displayButtons[0]->getBounds(), Rectangle<int> (4, 47, 52, 27));
    // Columns are d = 52 apart, from 4 to 56 to 108, and rows are 58 apart, from 47 to 105 to 163.
    // The three buttons checked lie on a diagonal, so each row and each column is covered once.
    EXPECT_EQ (graph.options.colourButtons[1]->getBounds(), Rectangle<int> (56, 105, 52, 27));
    EXPECT_EQ (graph.options.lengthButtons[2]->getBounds(), Rectangle<int> (108, 163, 52, 27));
    writeArtefact (snapshot (graph.options), "spectrum-options-panel");

    // This point is outside both the panel, which starts at x 206, and the button, so the press
    // reaches the graph itself.
    sendMouseDown (graph, { 40, 150 });
    sendMouseUp (graph, { 40, 150 });
    EXPECT_FALSE (graph.options.isVisible());
    EXPECT_FALSE (graph.fftButton.getToggleState());

    graph.setSize (400, 90);
    EXPECT_FALSE (graph.fftButton.isVisible()) << "no room below 100 px";
}

//==============================================================================
namespace
{
    // The entries differ only in their controller number; channel 1 and value 64 are the same for
    // each.
    MidiMapEntry controllerEntry (int number)
    {
        MidiMapEntry e;
        e.message = MidiMessage::controllerEvent (1, number, 64);
        return e;
    }

    // Gives each test a graph with band index 2 selected, set to a type that has gain, so that X
    // is its frequency and Y its gain. The pointers x and y come from the equaliser and are
    // checked against the graph's own, so a failure in the set-up stops a test before it starts.
    class BandMenu : public test::fxui::EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            // The sink is one object shared by the whole program. It is silenced here because some
            // tests start MIDI learning, and the old one is kept so that TearDown can put it back.
            previousSink = MidiLearner::noticeSink();
            MidiLearner::noticeSink() = [] (const String&) {};
            eq.prepareToPlay (48000.0, 512);
            auto& band = eq.getBand (2);
            band.inUse = true;
            band.enabled = true;
            band.filterType = 8;
            // Storing filterType alone is not enough: this call brings the band's parameters in
            // line with the type, such as whether its gain is enabled. It has to follow each
            // change of type.
            eq.applyBandFilterType (2);
            graph = std::make_unique<ParaFreqGraph> (&eq);
            graph->setSelectedBand (2);
            x = eq.getFrequencyParam (2);
            y = eq.getGainParam (2);
            ASSERT_EQ (graph->paramX.get(), x);
            ASSERT_EQ (graph->paramY.get(), y);
        }
        void TearDown() override
        {
            // Menus are closed while the graph that opened them still exists, and only then is the
            // graph destroyed.
            PopupMenu::dismissAllActiveMenus();
            graph.reset();
            MidiLearner::noticeSink() = previousSink;
            EditorTest::TearDown();
        }

        // Submenus are found by the parameter's own name, so the lookups keep working when the
        // selected band or its Y parameter changes.
        const PopupMenu* xMenu (const PopupMenu& m) const { return findSubMenu (m, x->getName (100)); }
        const PopupMenu* yMenu (const PopupMenu& m) const { return findSubMenu (m, y->getName (100)); }

        TolvaneEQAP eq;
        // Declared after the equaliser it points to, so it would be destroyed first even without
        // the reset in TearDown.
        std::unique_ptr<ParaFreqGraph> graph;
        MidiParam* x = nullptr;
        MidiParam* y = nullptr;
        std::function<void (const String&)> previousSink;
    };
}

TEST_F (BandMenu, OffersASubMenuPerParameterWithoutEditParameter)
{
    const auto menu = graph->createBandMenu();
    EXPECT_EQ (menuTexts (menu), StringArray ({ "Freq 3", "Gain 3" }));
    // The two entries that open the submenus carry the bare ids 1 and 2. A later test passes the
    // same ids to menuFinished and expects no parameter to be inverted.
    for (PopupMenu::MenuItemIterator it (menu); it.next();)
        EXPECT_TRUE (it.getItem().itemID == 1 || it.getItem().itemID == 2);
    ASSERT_NE (xMenu (menu), nullptr);
    EXPECT_EQ (menuTexts (*xMenu (menu)), StringArray ({ "Midi Learn", "Mods", "Add Modulator", "Invert" }));

    // A band without gain offers its Q.
    eq.getBand (2).filterType = 1;
    eq.applyBandFilterType (2);
    // Selecting the band again after its type changed makes the graph take up the band's new Y
    // parameter, Q in place of gain.
    graph->setSelectedBand (2);
    EXPECT_EQ (menuTexts (graph->createBandMenu()), StringArray ({ "Freq 3", "Q 3" }));

    graph->setSelectedBand (-1);
    EXPECT_EQ (graph->createBandMenu().getNumItems(), 0);
}

TEST_F (BandMenu, ARightClickOnAHandleSelectsItsBandAndOpensTheMenuWithoutMovingIt)
{
    test::fxui::OnScreen screen (*graph, 400, 200);
    // Both selections are cleared, the graph's and the processor's, so that the press has to set
    // each of them.
    graph->setSelectedBand (-1);
    eq.selectedBand = -1;
    // Both values are kept together, since a right press that was treated as a drag could move
    // either one.
    const auto before = std::make_pair (x->getValue(), y->getValue());
    const auto handle = graph->getHandlePosition (2).toInt();
    sendMouseDown (*graph, handle, ModifierKeys::rightButtonModifier);
    sendMouseUp (*graph, handle, ModifierKeys::rightButtonModifier);
    EXPECT_EQ (graph->getSelectedBand(), 2);
    EXPECT_EQ (eq.selectedBand, 2);
    EXPECT_EQ (graph->paramX.get(), x);
    EXPECT_EQ (std::make_pair (x->getValue(), y->getValue()), before);
    // The call returns true only if a menu was open, so it serves as the check and closes the menu
    // as well.
    EXPECT_TRUE (PopupMenu::dismissAllActiveMenus()) << "the band's menu was open";
    test::deliverPending();
    // The fixture owns the graph beyond this test, so it is taken out of its parent before the
    // local screen goes away.
    graph->getParentComponent()->removeChildComponent (graph.get());
}

TEST_F (BandMenu, AFirstPressOnTheFirstBandDragsThatBandNotTheProcessorsFirstParameters)
{
    auto& first = eq.getBand (0);
    first.inUse = true;
    first.enabled = true;
    first.filterType = 8;
    eq.applyBandFilterType (0);
    // The fixture's graph already has band 2 selected, so a new one is needed. It starts on band
    // 0, which means that the press does not change the selection and must still lead to the right
    // parameters.
    ParaFreqGraph fresh (&eq);
    test::fxui::OnScreen screen (fresh, 400, 200);
    ASSERT_EQ (fresh.getSelectedBand(), 0);
    // Watched because a drag that is not bound to the band could end up in parameters that belong
    // to no band, such as this one.
    auto* postGain = eq.getPostGainParam();
    const auto postGainBefore = postGain->getValue();

    const auto handle = fresh.getHandlePosition (0).toInt();
    sendMouseDown (fresh, handle);
    sendMouseDrag (fresh, handle + Point<int> (60, -30));
    sendMouseUp (fresh, handle + Point<int> (60, -30));
    EXPECT_EQ (fresh.paramX.get(), eq.getFrequencyParam (0));
    // The width is 400 px, so the value is the release position over 400; the tolerance of 0.01
    // equals 4 px.
    EXPECT_NEAR (eq.getFrequencyParam (0)->getValue(), (float) (handle.x + 60) / 400.0f, 0.01f);
    EXPECT_EQ (postGain->getValue(), postGainBefore);
}

TEST_F (BandMenu, QuantisationSubMenusAndTheBaseKeyFollowTheParameter)
{
    // With a single quantisable mode the submenu has the plain name; once a second mode is added,
    // both names say which mode they mean. StringArray::contains compares whole strings, so
    // "Quantization" is not found inside "Beat Quantization".
    x->setModeRange (ParameterValueObject::beatMode, NormalisableRange<float> (0.0f, 4.0f), false);
    auto texts = menuTexts (*xMenu (graph->createBandMenu()));
    EXPECT_TRUE (texts.contains ("Quantization"));
    EXPECT_FALSE (texts.contains ("Beat Quantization"));

    x->setModeRange (ParameterValueObject::pitchMode, NormalisableRange<float> (0.0f, 127.0f), true);
    texts = menuTexts (*xMenu (graph->createBandMenu()));
    EXPECT_TRUE (texts.contains ("Beat Quantization"));
    EXPECT_TRUE (texts.contains ("Pitch Quantization"));
    EXPECT_FALSE (texts.contains ("Quantization"));
    EXPECT_FALSE (texts.contains ("Base Key")) << "only while pitch quantisation is active";

    // A scale is now active on the parameter, so a menu built after this line has to offer the
    // base key. Menus are built anew for each check because an existing one does not follow the
    // parameter.
    x->getValueObject()->setPitchQuantisation (2741);
    const auto menu = graph->createBandMenu();
    ASSERT_NE (findSubMenu (*xMenu (menu), "Base Key"), nullptr);
    const int fSharp = findItemId (*findSubMenu (*xMenu (menu), "Base Key"), "F#");
    // F# is six semitones above C, so its id is 60000 + 6, plus the offset that marks the X
    // parameter.
    EXPECT_EQ (fSharp, ParaFreqGraph::xMenuOffset + 60006);
    graph->menuFinished (fSharp);
    EXPECT_EQ (x->getValueObject()->getBaseKey(), 6);
}

TEST_F (BandMenu, EachSubMenusChoicesReachOnlyItsOwnParameter)
{
    // Both parameters get both modes, so either could take a rhythm or a scale. A choice sent to
    // the wrong one would then change it instead of being dropped unnoticed.
    for (auto* p : { x, y })
    {
        p->setModeRange (ParameterValueObject::beatMode, NormalisableRange<float> (0.0f, 4.0f), false);
        p->setModeRange (ParameterValueObject::pitchMode, NormalisableRange<float> (0.0f, 127.0f), true);
    }
    auto& vx = *x->getValueObject();
    auto& vy = *y->getValueObject();

    const auto menu = graph->createBandMenu();
    const int straight = findItemId (*xMenu (menu), "straight");
    // The id is made of the X offset, a base of 50000 for rhythms and the index 3, which is what
    // beatQIndex must hold afterwards.
    ASSERT_EQ (straight, ParaFreqGraph::xMenuOffset + 50003);
    graph->menuFinished (straight);
    EXPECT_EQ (vx.beatQIndex.load(), 3);
    EXPECT_EQ (vy.beatQIndex.load(), 0);
    EXPECT_EQ (vy.pitchQIndex.load(), 1) << "X's rhythm never becomes Y's scale";

    const int major = findItemId (*yMenu (menu), "major");
    // Built the same way with the Y offset and a base of 40000 for scales: 42741 - 40000 gives the
    // 2741 expected in pitchQIndex.
    ASSERT_EQ (major, ParaFreqGraph::yMenuOffset + 42741);
    graph->menuFinished (major);
    EXPECT_EQ (vy.pitchQIndex.load(), 2741);
    EXPECT_EQ (vx.beatQIndex.load(), 3) << "Y's scale leaves X alone";

    // Set to a known key first, so that a 5 meant for X would be noticed if it arrived here.
    vy.setBaseKey (0);
    graph->menuFinished (ParaFreqGraph::xMenuOffset + 60005);
    EXPECT_EQ (vx.getBaseKey(), 5);
    EXPECT_EQ (vy.getBaseKey(), 0) << "X's base key never becomes Y's rhythm or key";
    EXPECT_EQ (vy.beatQIndex.load(), 0);

    // Inverting twice gives back the direction; ids without an offset do nothing.
    y->applyValue (0.3f, true);
    // The value 0.3 is away from the middle, where inverting would change nothing, so a value that
    // is not restored by the second inversion shows up.
    const auto before = y->getValue();
    graph->menuFinished (ParaFreqGraph::yMenuOffset + ParameterMenuIds::invert);
    EXPECT_TRUE (y->isInverted());
    EXPECT_FALSE (x->isInverted());
    graph->menuFinished (ParaFreqGraph::yMenuOffset + ParameterMenuIds::invert);
    EXPECT_FALSE (y->isInverted());
    EXPECT_FLOAT_EQ (y->getValue(), before);
    // A menu that is closed without a choice reports 0, and the others are ids without a valid
    // offset. None of them may fall through to either parameter's invert action.
    for (int id : { 0, 1, 2, ParameterMenuIds::invert, 60006, 300012 })
        graph->menuFinished (id);
    EXPECT_FALSE (x->isInverted());
    EXPECT_FALSE (y->isInverted());

    // Learning is started on X only and then ended by the clear entry, which leaves no learning
    // parameter behind for later tests.
    graph->menuFinished (ParaFreqGraph::xMenuOffset + MidiLearner::learnMenuId);
    EXPECT_TRUE (x->isLearning());
    EXPECT_FALSE (y->isLearning());
    graph->menuFinished (ParaFreqGraph::xMenuOffset + MidiLearner::clearMenuId);
    EXPECT_FALSE (x->isLearning());
}

TEST_F (BandMenu, TwelveMappingLinesDoNothing)
{
    // Twelve different controllers, 20 to 31, so that each mapping gets a line of its own in the
    // menu.
    for (int i = 0; i < 12; ++i)
        x->addMapping (controllerEntry (20 + i));
    const auto menu = graph->createBandMenu();
    const auto* midi = findSubMenu (*xMenu (menu), "Midi Learn");
    ASSERT_NE (midi, nullptr);
    Array<int> mappingIds;
    for (PopupMenu::MenuItemIterator it (*midi); it.next();)
    {
        const int id = it.getItem().itemID - ParaFreqGraph::xMenuOffset;
        // Separators have the id 0, and learn and clear are not mappings; what is left are the
        // lines for the mappings. The X offset is taken off only for the comparison, and the full
        // id is stored for menuFinished.
        if (id != MidiLearner::learnMenuId && id != MidiLearner::clearMenuId && it.getItem().itemID != 0)
            mappingIds.add (it.getItem().itemID);
    }
    // Fatal on purpose: with an empty list the loop below would check nothing and the test would
    // pass.
    ASSERT_EQ (mappingIds.size(), 12);

    const int mixers = ModMixer::getOpenMixers().size();
    for (const int id : mappingIds)
    {
        const int local = id - ParaFreqGraph::xMenuOffset;
        // The local ids must be a run of twelve from firstMappingMenuId, so they cannot collide
        // with the learn or clear ids.
        EXPECT_TRUE (local >= MidiLearner::firstMappingMenuId && local < MidiLearner::firstMappingMenuId + 12) << local;
        graph->menuFinished (id);
    }
    EXPECT_FALSE (x->isInverted());
    EXPECT_FALSE (x->isLearning());
    EXPECT_TRUE (x->hasMappings());
    EXPECT_EQ (ModMixer::getOpenMixers().size(), mixers);
}

TEST_F (BandMenu, MixModsOpensTheMixerAtTheMouseOnlyInsideAnEditor)
{
    // The list of open mixers is static, so tests compare with the count at their start and not
    // with zero.
    const int open = ModMixer::getOpenMixers().size();
    graph->menuFinished (ParaFreqGraph::xMenuOffset + ParameterMenuIds::mixMods);
    EXPECT_EQ (ModMixer::getOpenMixers().size(), open) << "no AP_Layout around the graph";

    // createEditor hands over ownership, so the pointer is held here and the editor is destroyed
    // when the test ends.
    std::unique_ptr<AudioProcessorEditor> editor (eq.createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    frame->getContent()->addAndMakeVisible (*graph);
    Desktop::setMousePosition ({ 300, 320 });
    // The new mouse position may not be reported at once, so the test waits up to two seconds for
    // it; the mixer's place depends on it.
    ASSERT_TRUE (pumpUntil ([] { return Desktop::getMousePosition() == Point<int> (300, 320); }, 2000));

    graph->menuFinished (ParaFreqGraph::yMenuOffset + ParameterMenuIds::mixMods);
    // Must hold before getLast, which would otherwise give no mixer or one that belongs to
    // somebody else.
    ASSERT_EQ (ModMixer::getOpenMixers().size(), open + 1);
    auto* mixer = ModMixer::getOpenMixers().getLast();
    EXPECT_EQ (mixer->parameterIndex, eq.getParams().indexOf (y));
    EXPECT_TRUE (mixer->isOnDesktop());
    // The mouse is at (300, 320), and the window opens 2 px below it.
    EXPECT_EQ (mixer->getScreenPosition(), Point<int> (300, 322));
    // The mixer is a desktop window of its own and does not go away with the editor, so it is
    // closed here. The graph then leaves the editor's content, because the fixture destroys it
    // later.
    ModMixer::closeAllFor (&eq);
    frame->getContent()->removeChildComponent (graph.get());
}

//==============================================================================
namespace
{
    /** An equaliser at 48 kHz whose first four bands are peaks at 0.2, 0.4, 0.6 and 0.8 of the
        axis and 0 dB, shown in a 400 x 200 graph: their handles sit at x 80, 160, 240, 320,
        y 100. */
    class EqGraph : public test::fxui::EditorTest
    {
    protected:
        // The graph is built after prepareToPlay and gets its size from the screen, which the
        // pixel positions in the tests rely on. The host starts listening last, when the graph and
        // its screen are complete.
        void SetUp() override
        {
            EditorTest::SetUp();
            eq.prepareToPlay (48000.0, 512);
            graph = std::make_unique<ParaFreqGraph> (&eq);
            screen = std::make_unique<test::fxui::OnScreen> (*graph, 400, 200);
            eq.addListener (&host);
        }
        void TearDown() override
        {
            // The recorder is the last member and so would be destroyed before the equaliser,
            // which must not keep a listener that is gone. The screen is reset before the graph it
            // shows.
            eq.removeListener (&host);
            PopupMenu::dismissAllActiveMenus();
            screen.reset();
            graph.reset();
            EditorTest::TearDown();
        }

        /** Press, drag in steps and release, straight to the graph. */
        void drag (Point<int> from, Point<int> to, const std::function<void()>& halfway = {})
        {
            // The callback runs between the two drag events, while the button is still down, so a
            // test can change the selection in the middle of a gesture. The first drag goes to the
            // midpoint: from (160, 100) to (200, 60) that is (180, 80).
            sendMouseDown (*graph, from);
            sendMouseDrag (*graph, (from + to) / 2);
            if (halfway)
                halfway();
            sendMouseDrag (*graph, to);
            sendMouseUp (*graph, to);
            test::deliverPending();
        }

        void doubleClick (Point<int> at)
        {
            // Calls the handler directly with a click count of 2, so no press or release comes
            // before it to change the selection.
            graph->mouseDoubleClick (makeMouseEvent (*graph, at, ModifierKeys::leftButtonModifier, 2));
        }

        /** Every band's use, type, order and parameter values. */
        std::vector<float> bandState()
        {
            // Seven numbers per band in a fixed order, so 7 * b + 4 is the frequency of band b and
            // 7 * b + 5 its gain. The drag test reads the vector by these positions, and they have
            // to change together with this list.
            std::vector<float> v;
            for (int b = 0; b < TolvaneEQAP::numBands; ++b)
            {
                auto& band = eq.getBand (b);
                v.insert (v.end(), { (float) band.inUse.load(), (float) band.enabled.load(), (float) band.filterType.load(),
                                     (float) band.order.load(), eq.getFrequencyParam (b)->getValue(),
                                     eq.getGainParam (b)->getValue(), eq.getQParam (b)->getValue() });
            }
            return v;
        }

        TolvaneEQAP eq;
        std::unique_ptr<ParaFreqGraph> graph;
        std::unique_ptr<test::fxui::OnScreen> screen;
        test::fxui::HostRecorder host;
    };
}

TEST_F (EqGraph, APressWithin16PixelsOfEitherHandleSelectsAndElsewhereNoneAndClosesThePanel)
{
    // Modulation moves band 2's sound 40 px right of where the user set it.
    eq.getFrequencyParam (1)->setModOffset (0.1f);
    // An offset of 0.1 on a 400 px axis is 40 px, from 160 to 200. With true the position is the
    // one the user set, with false the modulated one.
    ASSERT_NEAR (graph->getHandlePosition (1, true).x, 160.0f, 0.5f);
    ASSERT_NEAR (graph->getHandlePosition (1, false).x, 200.0f, 0.5f);

    struct Case { Point<int> at; int band; const char* what; };
    // The points lie on either side of the 16 px limit. The third is 17 px from the base handle
    // and about 43 px from the current one, so neither catches it.
    const Case cases[] = {
        { { 160, 115 }, 1, "15 px below the base handle" },
        { { 200, 85 }, 1, "15 px above the current handle" },
        { { 160, 117 }, -1, "17 px from the base, farther from the current" },
        { { 30, 30 }, -1, "an empty spot" },
    };
    for (const auto& c : cases)
    {
        // Band 3 is the expected result in none of the cases, so a press that does nothing cannot
        // look like a success.
        eq.selectBand (3);
        graph->setSelectedBand (3);
        graph->fftButton.triggerClick();
        test::deliverPending();
        ASSERT_TRUE (graph->options.isVisible());

        sendMouseDown (*graph, c.at);
        sendMouseUp (*graph, c.at);
        EXPECT_EQ (graph->getSelectedBand(), c.band) << c.what;
        // The graph drops its selection to -1 on an empty press, but the processor still holds
        // band 3 from the start of the case.
        EXPECT_EQ (eq.selectedBand, c.band >= 0 ? c.band : 3) << c.what << ": an empty press keeps the processor's band";
        EXPECT_FALSE (graph->options.isVisible()) << c.what;
        EXPECT_FALSE (graph->fftButton.getToggleState()) << c.what;
    }
}

TEST_F (EqGraph, ADragMovesOnlyTheBandItsPressHitInThatPresssGestures)
{
    eq.selectBand (2);
    graph->setSelectedBand (2);
    const auto before = bandState();
    // Messages from the set-up are delivered before the records are cleared; otherwise they could
    // arrive later and count as part of the drag.
    test::deliverPending();
    host.begins.clear();
    host.ends.clear();
    host.values.clear();

    // An empty press, then the editor realigns the graph with the processor's band 2.
    drag ({ 30, 30 }, { 300, 60 }, [this] { graph->setSelectedBand (eq.selectedBand); });
    // Band 2 is selected again halfway, yet the drag must not adopt it: what a drag moves is
    // decided by the press alone.
    EXPECT_EQ (bandState(), before) << "a press that hit nothing drags nothing";
    EXPECT_TRUE (host.begins.empty()) << "and opens no gesture";
    EXPECT_TRUE (host.values.empty());

    // A press on band 1; halfway the selection moves to band 3 (the band list, a realign).
    drag ({ 160, 100 }, { 200, 60 }, [this] { eq.selectBand (3); graph->setSelectedBand (3); });
    // The release at (200, 60) gives 200 / 400 = 0.5 for the frequency and 1 - 60 / 200 = 0.7 for
    // the gain, as y runs downwards.
    EXPECT_NEAR (eq.getFrequencyParam (1)->getValue(), 0.5f, 0.01f);
    EXPECT_NEAR (eq.getGainParam (1)->getValue(), 0.7f, 0.01f);
    // Band 3 matters most here, since it became the selected one while the drag was still going
    // on.
    for (int b : { 0, 2, 3 })
    {
        EXPECT_FLOAT_EQ (eq.getFrequencyParam (b)->getValue(), before[(size_t) (7 * b + 4)]) << b;
        EXPECT_FLOAT_EQ (eq.getGainParam (b)->getValue(), before[(size_t) (7 * b + 5)]) << b;
    }
    for (int index : { eq.getFrequencyParam (1)->getParameterIndex(), eq.getGainParam (1)->getParameterIndex() })
    {
        // Exactly one begin and one end each: the change of selection halfway must neither leave
        // the gesture open nor start a second one.
        EXPECT_EQ (host.begins[index], 1) << index;
        EXPECT_EQ (host.ends[index], 1) << index;
    }
    EXPECT_EQ (host.begins.size(), 2u) << "no other parameter's gesture";
    EXPECT_FALSE (eq.getFrequencyParam (1)->isInGesture());
}

TEST_F (EqGraph, BandsWithoutGainDragTheirQWithTheHandleAtTheirQHeight)
{
    // All four types run on the same band. The drags are vertical, so the handle stays at x 160,
    // and each round sets Q back to 0.25 to start from the same height.
    for (int type : { 1, 2, 3, 4 })
    {
        eq.getBand (1).filterType = type;
        eq.applyBandFilterType (1);
        ASSERT_FALSE (eq.getGainParam (1)->isEnabled()) << type;
        auto* q = eq.getQParam (1);
        auto* gain = eq.getGainParam (1);
        q->applyValue (0.25f, false);
        const float gainBefore = gain->getValue();
        // A Q of 0.25 puts the handle at 200 x 0.75 = 150, where the drag starts. It ends at y 40,
        // which is 1 - 40 / 200 = 0.8.
        EXPECT_NEAR (graph->getHandlePosition (1).y, 200.0f * 0.75f, 0.5f) << type;

        drag ({ 160, 150 }, { 160, 40 });
        EXPECT_NEAR (q->getValue(), 0.8f, 0.01f) << type;
        EXPECT_FLOAT_EQ (gain->getValue(), gainBefore) << type;
        EXPECT_NEAR (graph->getHandlePosition (1).y, 40.0f, 1.0f) << type;
    }
}

TEST_F (EqGraph, ADoubleClickPlacesAFreeBandOrSelectsTheOneNearbyAndWithAllInUseDoesNothing)
{
    // The free band keeps its low-pass type and four-stage slope.
    eq.getBand (4).filterType = 1;
    // Indices 0 to 3 are taken by the fixture's bands, so index 4 is the first free one and the
    // double click has to pick it.
    eq.getBand (4).order = 4;
    doubleClick ({ 300, 50 });
    auto& placed = eq.getBand (4);
    EXPECT_TRUE (placed.inUse.load());
    EXPECT_TRUE (placed.enabled.load());
    EXPECT_EQ (placed.filterType.load(), 1);
    EXPECT_EQ (placed.order.load(), 4);
    // The click at x 300 is 300 / 400 = 0.75 of the axis.
    EXPECT_NEAR (eq.getFrequencyParam (4)->getValue(), 0.75f, 0.005f);
    EXPECT_NEAR (eq.getGainParam (4)->getRealValue(), 18.0f, 0.01f) << "36 - 72 x 50 / 200 dB, whatever the type";
    EXPECT_EQ (graph->getSelectedBand(), 4);
    EXPECT_EQ (eq.selectedBand, 4);

    // Within 0.05 of the axis and 10 px of band 3's handle: selects it, places nothing.
    doubleClick ({ 248, 108 });
    // The click is 8 px right of and 8 px below the handle at (240, 100), and 8 / 400 = 0.02 is
    // inside the 0.05 allowed along the axis.
    EXPECT_EQ (graph->getSelectedBand(), 2);
    // Index 5 would be the next free band, so it shows whether the click placed another one.
    EXPECT_FALSE (eq.getBand (5).inUse.load());

    for (int b = 0; b < TolvaneEQAP::numBands; ++b)
        eq.getBand (b).inUse = true;
    const auto before = bandState();
    doubleClick ({ 20, 20 });
    EXPECT_EQ (bandState(), before) << "no free band";
    // Although nothing can be placed, the double click on an empty spot still clears the graph's
    // selection.
    EXPECT_EQ (graph->getSelectedBand(), -1);
}

TEST_F (EqGraph, TheInfoButtonHidesTheGridItsLabelsAndTheFftButton)
{
    EXPECT_EQ (graph->gridButton.getBounds(), Rectangle<int> (376, 4, 20, 20));
    EXPECT_TRUE (graph->gridButton.getToggleState());
    const auto withGrid = screen->snapshot();
    EXPECT_TRUE (graph->fftButton.isVisible());

    graph->gridButton.triggerClick();
    test::deliverPending();
    const auto without = screen->snapshot();
    EXPECT_FALSE (graph->fftButton.isVisible());

    // The 1 kHz line and the 0 dB line, away from the handles.
    const int x1k = (int) (400.0f * melSpectrumRange.convertTo0to1 (1000.0f));
    // A strip one pixel wide from y 20 to 79, above the handles at y 100. More than 50 of its 60
    // pixels have to change, so a stray label or curve would not be enough.
    EXPECT_GT (countDifferences (withGrid.getClippedImage ({ x1k, 20, 1, 60 }), without.getClippedImage ({ x1k, 20, 1, 60 }), 2), 50);
    // The axis spans 72 dB from +36 down, so -12 dB is at 200 x 48 / 72 = 133. The strip covers x
    // 40 to 79 along that line.
    EXPECT_GT (countDifferences (withGrid.getClippedImage ({ 40, 133, 40, 1 }), without.getClippedImage ({ 40, 133, 40, 1 }), 2), 30)
        << "the -12 dB line";
    writeArtefact (withGrid, "eq-graph-grid");
    writeArtefact (without, "eq-graph-no-grid");

    graph->gridButton.triggerClick();
    test::deliverPending();
    screen->snapshot();
    EXPECT_TRUE (graph->fftButton.isVisible());
}

// Repaints for the spectra over an unchanged equaliser reuse its picture; a moved band, a
// new selection or the grid switch draw it again at the next one.
TEST_F (EqGraph, AnUnchangedEqualiserIsNotDrawnAgainAndEachChangeIs)
{
    // Only two bands stay in use: one to change the gain of, the other to select and later switch
    // off.
    for (int b = 0; b < TolvaneEQAP::numBands; ++b)
        eq.getBand (b).inUse = b == 1 || b == 2;
    test::deliverPending();
    // The first snapshot uses up whatever changed during the set-up, so that graphChanged starts
    // from false.
    const auto first = screen->snapshot();
    EXPECT_FALSE (graph->graphChanged());
    EXPECT_EQ (countDifferences (first, screen->snapshot(), 0), 0) << "the kept picture is the drawn one";
    EXPECT_FALSE (graph->graphChanged());

    // The changes build on one another: each picture is compared with the one before it, not with
    // the first. Band 2 is therefore still selected when it is switched off.
    const std::pair<const char*, std::function<void()>> changes[] = {
        { "gain", [this] { eq.getGainParam (1)->setRealValue (12.0f); } },
        { "selection", [this] { graph->setSelectedBand (2); } },
        { "grid", [this] { graph->gridButton.setToggleState (false, sendNotificationSync); } },
        { "band off", [this] { eq.getBand (2).enabled = false; } },
    };
    auto before = screen->snapshot();
    for (const auto& [name, change] : changes)
    {
        change();
        // Asked before the snapshot, and the picture below must differ all the same, so asking
        // does not use up the change; only drawing does.
        EXPECT_TRUE (graph->graphChanged()) << name;
        test::deliverPending();
        const auto after = screen->snapshot();
        EXPECT_GT (countDifferences (before, after, 6), 10) << name;
        EXPECT_FALSE (graph->graphChanged()) << name << ": drawn once";
        before = after;
    }
}

TEST_F (EqGraph, ADisabledBandIsGreyWithoutACurveAndABandNotInUseIsNotDrawn)
{
    for (int b = 0; b < TolvaneEQAP::numBands; ++b)
        eq.getBand (b).inUse = b == 1;
    // 18 dB is halfway between 0 and +36, so the handle moves from y 100 to y 50 and the curve
    // stands clear of the flat line.
    eq.getGainParam (1)->setRealValue (18.0f);
    test::runSignal (eq, test::spectra::pinkNoise (0.0f), 9600);
    eq.selectBand (1);
    graph->setSelectedBand (1);
    graph->applyDisplayOptions (1, 1); // no highlight in the spectra
    graph->gridButton.triggerClick(); // no grid: only bands and curves differ
    test::deliverPending();

    const auto handle = graph->getHandlePosition (1).toInt();
    ASSERT_NEAR (handle.y, 50, 1);
    // A 16 px square centred on the handle. Inside it the tests judge the handle, outside it the
    // curves.
    const auto handleArea = Rectangle<int> (handle.x - 8, handle.y - 8, 16, 16);
    const auto shot = [this] { return screen->snapshot(); };
    // Three pictures of the same scene: band on, band off but in use, and band not in use. Only
    // these flags change between them, so any difference comes from how the band is drawn.
    const auto enabled = shot();
    eq.getBand (1).enabled = false;
    const auto disabled = shot();
    eq.getBand (1).inUse = false;
    const auto unused = shot();

    // Away from the handle only the curves differ.
    const auto outside = [&] (const Image& a, const Image& b)
    {
        // Counts the pixels outside the handle's square whose colours are more than 6 apart;
        // smaller differences do not count as a drawn curve.
        int n = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 400; ++x)
                if (! handleArea.contains (x, y) && channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 6)
                    ++n;
        return n;
    };
    EXPECT_GT (outside (enabled, unused), 200) << "the band's curve and the whole curve";
    // Must be exactly 0, as the two pictures may differ only in the handle, which a disabled band
    // keeps and an unused one loses.
    EXPECT_EQ (outside (disabled, unused), 0) << "a disabled band draws no curve";
    EXPECT_GT (countDifferences (disabled.getClippedImage (handleArea), unused.getClippedImage (handleArea), 6), 20);
    // Compares the spot with one of the same size 100 px to the left in the same picture. This
    // works only because the grid is off, since a grid line in just one of them would count as a
    // difference.
    EXPECT_EQ (countDifferences (unused.getClippedImage (handleArea), unused.getClippedImage (handleArea.translated (-100, 0)), 6), 0)
        << "a band not in use leaves its spot as empty as any other";

    // The disabled handle is grey, the enabled one in the band's colour.
    const auto ring = [&] (const Image& img)
    {
        // Reads the handle 6 px right of its centre, near the edge of the 16 px square.
        return img.getPixelAt (handle.x + 6, handle.y);
    };
    // Saturation is near 0 for grey whatever its brightness, so it tells grey from a band colour
    // without naming the colour.
    EXPECT_LT (ring (disabled).getSaturation(), 0.1f);
    EXPECT_GT (ring (enabled).getSaturation(), 0.3f);
    writeArtefact (enabled, "eq-graph-band-enabled");
    writeArtefact (disabled, "eq-graph-band-disabled");
}

} // namespace para_freq_graph_test
