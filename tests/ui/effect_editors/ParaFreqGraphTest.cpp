#include "EffectEditorKit.h"
#include "SpectrumTestKit.h"
#include "ui/MenuTestKit.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "modulation/ModMixer.h"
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

    class GraphOptions : public test::fxui::EditorTest
    {
    protected:
        void SetUp() override
        {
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
            b.triggerClick();
            ASSERT_TRUE (test::deliverPending());
        }

        /** The index of the ticked button of a row, -1 unless exactly one is ticked. */
        template <typename Row>
        static int tickedIn (const Row& row)
        {
            int ticked = -1, count = 0;
            for (size_t k = 0; k < row.size(); ++k)
                if (row[k]->getToggleState())
                {
                    ticked = (int) k;
                    ++count;
                }
            return count == 1 ? ticked : -1;
        }

        static std::array<int, 3> analyserSizes (TolvaneEQAP& p)
        {
            return { p.inputAnalyser.getFFTSize(), p.outputAnalyser.getFFTSize(), p.differenceAnalyser.getFFTSize() };
        }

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
    struct Case { int button; bool input, output, difference; float inputTrail, outputTrail, differenceTrail; };
    const Case cases[] = {
        { 2, false, false, true, 0.0f, 0.5f, 0.85f }, // "Diff": only the outlined difference
        { 0, false, true, false, 0.0f, 0.9f, 0.85f }, // "Out": the output with a long trail
        { 1, true, true, false, 0.0f, 0.5f, 0.85f },  // "In/Out"
    };
    for (const auto& c : cases)
    {
        click (*graph.options.displayButtons[(size_t) c.button]);
        const auto name = graph.options.displayButtons[(size_t) c.button]->getButtonText();
        EXPECT_EQ (tickedIn (graph.options.displayButtons), c.button) << name;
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
    EXPECT_TRUE (graph.inputView.isVisible());
    EXPECT_TRUE (graph.highlightMode);
}

TEST_F (GraphOptions, SpectrumColoursOutputAndDifferenceAsARainbowAndKeepsTheInput)
{
    ParaFreqGraph graph (&eq);
    test::fxui::OnScreen screen (graph, 400, 200);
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
    click (*graph.options.displayButtons[2]);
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
        ParaFreqGraph graph (&eq);
        click (*graph.options.displayButtons[2]);
        click (*graph.options.colourButtons[0]);
        click (*graph.options.lengthButtons[2]);
    }
    EXPECT_EQ ((int) eq.getSettingsProperty (ParaFreqGraph::displayKey, -1), 2);
    {
        ParaFreqGraph graph (&eq);
        EXPECT_EQ (tickedIn (graph.options.displayButtons), 2);
        EXPECT_EQ (tickedIn (graph.options.colourButtons), 0);
        EXPECT_EQ (tickedIn (graph.options.lengthButtons), 2);
        EXPECT_TRUE (graph.differenceView.isVisible());
        EXPECT_FALSE (graph.highlightMode);
        EXPECT_EQ (eq.outputAnalyser.getFFTSize(), 16384);
    }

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
    EXPECT_EQ (graph.fftButton.getBounds(), Rectangle<int> (376, 24, 20, 20));
    EXPECT_FALSE (graph.options.isVisible());

    click (graph.fftButton);
    EXPECT_TRUE (graph.options.isVisible());
    EXPECT_EQ (graph.options.getBounds(), Rectangle<int> (206, 24, 166, 200));
    // The rows of the panel: b = 27, d = 52.
    EXPECT_EQ (graph.options.displayButtons[0]->getBounds(), Rectangle<int> (4, 47, 52, 27));
    EXPECT_EQ (graph.options.colourButtons[1]->getBounds(), Rectangle<int> (56, 105, 52, 27));
    EXPECT_EQ (graph.options.lengthButtons[2]->getBounds(), Rectangle<int> (108, 163, 52, 27));
    writeArtefact (snapshot (graph.options), "spectrum-options-panel");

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
    MidiMapEntry controllerEntry (int number)
    {
        MidiMapEntry e;
        e.message = MidiMessage::controllerEvent (1, number, 64);
        return e;
    }

    class BandMenu : public test::fxui::EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            previousSink = MidiLearner::noticeSink();
            MidiLearner::noticeSink() = [] (const String&) {};
            eq.prepareToPlay (48000.0, 512);
            auto& band = eq.getBand (2);
            band.inUse = true;
            band.enabled = true;
            band.filterType = 8;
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
            PopupMenu::dismissAllActiveMenus();
            graph.reset();
            MidiLearner::noticeSink() = previousSink;
            EditorTest::TearDown();
        }

        const PopupMenu* xMenu (const PopupMenu& m) const { return findSubMenu (m, x->getName (100)); }
        const PopupMenu* yMenu (const PopupMenu& m) const { return findSubMenu (m, y->getName (100)); }

        TolvaneEQAP eq;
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
    for (PopupMenu::MenuItemIterator it (menu); it.next();)
        EXPECT_TRUE (it.getItem().itemID == 1 || it.getItem().itemID == 2);
    ASSERT_NE (xMenu (menu), nullptr);
    EXPECT_EQ (menuTexts (*xMenu (menu)), StringArray ({ "Midi Learn", "Mods", "Invert" }));

    // A band without gain offers its Q.
    eq.getBand (2).filterType = 1;
    eq.applyBandFilterType (2);
    graph->setSelectedBand (2);
    EXPECT_EQ (menuTexts (graph->createBandMenu()), StringArray ({ "Freq 3", "Q 3" }));

    graph->setSelectedBand (-1);
    EXPECT_EQ (graph->createBandMenu().getNumItems(), 0);
}

TEST_F (BandMenu, ARightClickOnAHandleSelectsItsBandAndOpensTheMenuWithoutMovingIt)
{
    test::fxui::OnScreen screen (*graph, 400, 200);
    graph->setSelectedBand (-1);
    eq.selectedBand = -1;
    const auto before = std::make_pair (x->getValue(), y->getValue());
    const auto handle = graph->getHandlePosition (2).toInt();
    sendMouseDown (*graph, handle, ModifierKeys::rightButtonModifier);
    sendMouseUp (*graph, handle, ModifierKeys::rightButtonModifier);
    EXPECT_EQ (graph->getSelectedBand(), 2);
    EXPECT_EQ (eq.selectedBand, 2);
    EXPECT_EQ (graph->paramX.get(), x);
    EXPECT_EQ (std::make_pair (x->getValue(), y->getValue()), before);
    EXPECT_TRUE (PopupMenu::dismissAllActiveMenus()) << "the band's menu was open";
    test::deliverPending();
    graph->getParentComponent()->removeChildComponent (graph.get());
}

TEST_F (BandMenu, AFirstPressOnTheFirstBandDragsThatBandNotTheProcessorsFirstParameters)
{
    auto& first = eq.getBand (0);
    first.inUse = true;
    first.enabled = true;
    first.filterType = 8;
    eq.applyBandFilterType (0);
    ParaFreqGraph fresh (&eq);
    test::fxui::OnScreen screen (fresh, 400, 200);
    ASSERT_EQ (fresh.getSelectedBand(), 0);
    auto* postGain = eq.getPostGainParam();
    const auto postGainBefore = postGain->getValue();

    const auto handle = fresh.getHandlePosition (0).toInt();
    sendMouseDown (fresh, handle);
    sendMouseDrag (fresh, handle + Point<int> (60, -30));
    sendMouseUp (fresh, handle + Point<int> (60, -30));
    EXPECT_EQ (fresh.paramX.get(), eq.getFrequencyParam (0));
    EXPECT_NEAR (eq.getFrequencyParam (0)->getValue(), (float) (handle.x + 60) / 400.0f, 0.01f);
    EXPECT_EQ (postGain->getValue(), postGainBefore);
}

TEST_F (BandMenu, QuantisationSubMenusAndTheBaseKeyFollowTheParameter)
{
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

    x->getValueObject()->setPitchQuantisation (2741);
    const auto menu = graph->createBandMenu();
    ASSERT_NE (findSubMenu (*xMenu (menu), "Base Key"), nullptr);
    const int fSharp = findItemId (*findSubMenu (*xMenu (menu), "Base Key"), "F#");
    EXPECT_EQ (fSharp, ParaFreqGraph::xMenuOffset + 60006);
    graph->menuFinished (fSharp);
    EXPECT_EQ (x->getValueObject()->getBaseKey(), 6);
}

TEST_F (BandMenu, EachSubMenusChoicesReachOnlyItsOwnParameter)
{
    for (auto* p : { x, y })
    {
        p->setModeRange (ParameterValueObject::beatMode, NormalisableRange<float> (0.0f, 4.0f), false);
        p->setModeRange (ParameterValueObject::pitchMode, NormalisableRange<float> (0.0f, 127.0f), true);
    }
    auto& vx = *x->getValueObject();
    auto& vy = *y->getValueObject();

    const auto menu = graph->createBandMenu();
    const int straight = findItemId (*xMenu (menu), "straight");
    ASSERT_EQ (straight, ParaFreqGraph::xMenuOffset + 50003);
    graph->menuFinished (straight);
    EXPECT_EQ (vx.beatQIndex.load(), 3);
    EXPECT_EQ (vy.beatQIndex.load(), 0);
    EXPECT_EQ (vy.pitchQIndex.load(), 1) << "X's rhythm never becomes Y's scale";

    const int major = findItemId (*yMenu (menu), "major");
    ASSERT_EQ (major, ParaFreqGraph::yMenuOffset + 42741);
    graph->menuFinished (major);
    EXPECT_EQ (vy.pitchQIndex.load(), 2741);
    EXPECT_EQ (vx.beatQIndex.load(), 3) << "Y's scale leaves X alone";

    vy.setBaseKey (0);
    graph->menuFinished (ParaFreqGraph::xMenuOffset + 60005);
    EXPECT_EQ (vx.getBaseKey(), 5);
    EXPECT_EQ (vy.getBaseKey(), 0) << "X's base key never becomes Y's rhythm or key";
    EXPECT_EQ (vy.beatQIndex.load(), 0);

    // Inverting twice gives back the direction; ids without an offset do nothing.
    y->applyValue (0.3f, true);
    const auto before = y->getValue();
    graph->menuFinished (ParaFreqGraph::yMenuOffset + ParameterMenuIds::invert);
    EXPECT_TRUE (y->isInverted());
    EXPECT_FALSE (x->isInverted());
    graph->menuFinished (ParaFreqGraph::yMenuOffset + ParameterMenuIds::invert);
    EXPECT_FALSE (y->isInverted());
    EXPECT_FLOAT_EQ (y->getValue(), before);
    for (int id : { 0, 1, 2, ParameterMenuIds::invert, 60006, 300012 })
        graph->menuFinished (id);
    EXPECT_FALSE (x->isInverted());
    EXPECT_FALSE (y->isInverted());

    graph->menuFinished (ParaFreqGraph::xMenuOffset + MidiLearner::learnMenuId);
    EXPECT_TRUE (x->isLearning());
    EXPECT_FALSE (y->isLearning());
    graph->menuFinished (ParaFreqGraph::xMenuOffset + MidiLearner::clearMenuId);
    EXPECT_FALSE (x->isLearning());
}

TEST_F (BandMenu, TwelveMappingLinesDoNothing)
{
    for (int i = 0; i < 12; ++i)
        x->addMapping (controllerEntry (20 + i));
    const auto menu = graph->createBandMenu();
    const auto* midi = findSubMenu (*xMenu (menu), "Midi Learn");
    ASSERT_NE (midi, nullptr);
    Array<int> mappingIds;
    for (PopupMenu::MenuItemIterator it (*midi); it.next();)
    {
        const int id = it.getItem().itemID - ParaFreqGraph::xMenuOffset;
        if (id != MidiLearner::learnMenuId && id != MidiLearner::clearMenuId && it.getItem().itemID != 0)
            mappingIds.add (it.getItem().itemID);
    }
    ASSERT_EQ (mappingIds.size(), 12);

    const int mixers = ModMixer::getOpenMixers().size();
    for (const int id : mappingIds)
    {
        const int local = id - ParaFreqGraph::xMenuOffset;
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
    const int open = ModMixer::getOpenMixers().size();
    graph->menuFinished (ParaFreqGraph::xMenuOffset + ParameterMenuIds::mixMods);
    EXPECT_EQ (ModMixer::getOpenMixers().size(), open) << "no AP_Layout around the graph";

    std::unique_ptr<AudioProcessorEditor> editor (eq.createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    frame->getContent()->addAndMakeVisible (*graph);
    Desktop::setMousePosition ({ 300, 320 });
    ASSERT_TRUE (pumpUntil ([] { return Desktop::getMousePosition() == Point<int> (300, 320); }, 2000));

    graph->menuFinished (ParaFreqGraph::yMenuOffset + ParameterMenuIds::mixMods);
    ASSERT_EQ (ModMixer::getOpenMixers().size(), open + 1);
    auto* mixer = ModMixer::getOpenMixers().getLast();
    EXPECT_EQ (mixer->parameterIndex, eq.getParams().indexOf (y));
    EXPECT_TRUE (mixer->isOnDesktop());
    EXPECT_EQ (mixer->getScreenPosition(), Point<int> (300, 322));
    ModMixer::closeAllFor (&eq);
    frame->getContent()->removeChildComponent (graph.get());
}

} // namespace para_freq_graph_test
