/*
 * Runs the equaliser editor against a live processor: a test changes one side, lets queued
 * messages run, then compares bounds, parameters, pixels or analyser queues on the other. The
 * fixture holds the processor, the editor built on a pointer to it and the screen that hosts the
 * editor, so they have to go in the reverse of that order. Tests that care what the editor finds
 * at opening prepare the processor before calling open(). The selected band links the two sides:
 * the graph, the band list and the strip of controls follow it once messages are delivered.
 */
#include "EffectEditorKit.h"
#include "SpectrumTestKit.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "ui/effect_editors/FilterBandControls.h"
#include "ui/effect_editors/FilterSelectorCombo.h"
#include "ui/effect_editors/TolvaneEditor.h"

namespace tolvane_editor_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    /** An equaliser at 48 kHz (bands 1-4 in use as peaks) and its editor at 800 x 400. */
    class EqEditor : public test::fxui::EditorTest
    {
    protected:
        // The base fixture is set up before the processor is prepared, and TearDown() ends with
        // the base again, so the editor lives entirely inside the base's lifetime.
        void SetUp() override
        {
            EditorTest::SetUp();
            eq.prepareToPlay (48000.0, 512);
        }
        void TearDown() override
        {
            // An assertion that fails while the band list is open leaves the test at once;
            // dismissing menus here keeps that list from outliving the editor it was opened from.
            PopupMenu::dismissAllActiveMenus();
            // The screen was built on a reference to the editor, and the editor on a pointer to
            // eq, so the screen goes first.
            screen.reset();
            editor.reset();
            EditorTest::TearDown();
        }

        TolvaneEditor& open()
        {
            editor = std::make_unique<TolvaneEditor> (&eq);
            screen = std::make_unique<test::fxui::OnScreen> (*editor, 800, 400);
            // Handles whatever building and showing the editor has queued, so that a test's first
            // checks see a settled editor.
            test::deliverPending();
            return *editor;
        }

        /** Each band's fields, for checks that nothing was written. */
        std::vector<int> bandFields()
        {
            // Flags turn into 0 or 1, so one vector comparison covers six values a band. A
            // differing index i belongs to band i / 6: index 13 is band 2, field 1, which is
            // enabled.
            std::vector<int> v;
            for (int b = 0; b < TolvaneEQAP::numBands; ++b)
            {
                auto& band = eq.getBand (b);
                v.insert (v.end(), { band.inUse.load(), band.enabled.load(), band.filterType.load(), band.order.load(),
                                     band.use_L.load(), band.use_R.load() });
            }
            return v;
        }

        // Members are destroyed in reverse order, so the processor declared first outlives the
        // editor and the screen.
        TolvaneEQAP eq;
        std::unique_ptr<TolvaneEditor> editor;
        std::unique_ptr<test::fxui::OnScreen> screen;
    };
}

TEST_F (EqEditor, WithoutABandTheSelectorSaysFilterInGreyAndTheStripChangesNothing)
{
    auto& ui = open();
    // -1 means that no band is selected. The rest of the test rests on that, hence the assertion
    // that stops it.
    ASSERT_EQ (eq.selectedBand, -1);
    EXPECT_EQ (ui.getGraph().getSelectedBand(), -1) << "the graph follows the processor";
    EXPECT_EQ (ui.getBandSelector().getBounds(), Rectangle<int> (0, 376, 20, 20));
    auto& strip = ui.getBandControls();
    // The strip starts 4 px after the 20 px selector and ends at 24 + 748 = 772, which is also the
    // right edge of the graph in the narrow layout.
    EXPECT_EQ (strip.getBounds(), Rectangle<int> (24, 376, 748, 20));

    const auto selector = snapshot (ui.getBandSelector());
    // Text has soft edges, so pixels near mid grey are counted instead of looking for an exact
    // colour.
    EXPECT_GT (countPixels (selector, selector.getBounds(), [] (Colour c) { return channelDistance (c, Colour (0xff808080)) < 40; }), 5)
        << "the grey \"filter\"";
    const auto stripImage = snapshot (strip);
    EXPECT_LT (averageColour (stripImage, { 130, 0, 2, 1 }).getSaturation(), 0.1f) << "a grey strip";

    const auto before = bandFields();
    // triggerClick() only posts the click. The comparison has to wait for deliverPending() below,
    // or it would pass before the buttons had acted.
    for (auto* b : std::initializer_list<Button*> { &strip.enableButton, &strip.removeButton, &strip.leftButton, &strip.rightButton })
        b->triggerClick();
    strip.typeBox.setSelectedId (1);
    strip.orderBox.setSelectedId (8, sendNotificationSync);
    test::deliverPending();
    EXPECT_EQ (bandFields(), before);
}

TEST_F (EqEditor, TypesWithoutGainHideTheGainKnobAndWidenFrequencyAndQ)
{
    auto& ui = open();
    eq.selectBand (0);
    test::deliverPending();
    auto& strip = ui.getBandControls();
    // A strip 748 x 20: controls 17 px, margins 1 px, the knobs start at 127.
    struct Case { int type; bool gain; int width; };
    // Types 1 and 4 have no gain, so two knobs share the width: 2 * 282 + 1 = 565 px. Types 5 and
    // 8 fit three: 3 * 188 + 2 = 566 px.
    for (const auto& c : { Case { 1, false, 282 }, Case { 4, false, 282 }, Case { 5, true, 188 }, Case { 8, true, 188 } })
    {
        // The type is written straight into the band, so the processor has to apply it and the
        // editor has to be refreshed by hand before the strip is read.
        eq.getBand (0).filterType = c.type;
        eq.applyBandFilterType (0);
        ui.refreshControls();
        EXPECT_EQ (strip.gainSlider.isVisible(), c.gain) << c.type;
        EXPECT_EQ (strip.freqSlider.getBounds(), Rectangle<int> (128, 1, c.width, 17)) << c.type;
        // With gain, two knobs and two margins come before Q: 128 + 2 * 188 + 2 = 506. Without it,
        // one knob and one margin do: 128 + 282 + 1 = 411.
        EXPECT_EQ (strip.qSlider.getX(), c.gain ? 128 + 3 * c.width + 2 - c.width : 128 + c.width + 1) << c.type;
        EXPECT_EQ (strip.qSlider.getWidth(), c.width) << c.type;
        // Q ends at 694 with gain and at 693 without, so the remove button ends at 747 or 746,
        // inside the 748 px strip either way.
        EXPECT_EQ (strip.removeButton.getRight(), strip.qSlider.getRight() + 3 * 17 + 2) << c.type;
        EXPECT_EQ (strip.freqSlider.getMidiParam(), eq.getFrequencyParam (0));
    }
}

TEST_F (EqEditor, BelowTheNaturalSizeOnlyTheGraphShowsAndTheSideButtonSwitchesColumns)
{
    auto& ui = open();
    EXPECT_EQ (ui.getName(), "Para EQ UI");
    EXPECT_TRUE ((bool) ui.getProperties()["miniview"]) << "the frame lays it out small instead of scaling it";
    // The first two sizes fall one pixel short in a single direction, which shows that width or
    // height alone is enough to leave the full layout.
    for (auto size : { Point<int> (799, 400), Point<int> (800, 399), Point<int> (300, 150) })
    {
        ui.setSize (size.x, size.y);
        EXPECT_EQ (ui.getGraph().getBounds(), ui.getLocalBounds()) << size.toString();
        // JUCE paints children in index order, so the last index is the front one.
        EXPECT_EQ (ui.getIndexOfChildComponent (&ui.getGraph()), ui.getNumChildComponents() - 1) << "in front";
    }
    // Exactly the natural size already counts as the full layout.
    ui.setSize (800, 400);

    struct Column { const char* text; Rectangle<int> graph, knob, meter, limiter, button; };
    // The side column starts 4 px right of the graph: 772 + 4 = 776 when narrow, 726 + 4 = 730
    // when wide.
    const Column narrow { "<<", { 0, 0, 772, 372 }, { 776, 0, 24, 74 }, { 776, 78, 24, 148 }, { 776, 230, 24, 120 }, { 776, 352, 20, 20 } };
    const Column wide { ">>", { 0, 0, 726, 372 }, { 740, 10, 50, 50 }, { 750, 78, 30, 148 }, { 730, 230, 66, 118 }, { 730, 352, 20, 20 } };
    // The click at the end of a pass sets up the next one. The third pass proves that a second
    // click leads back to the narrow column.
    for (const auto* c : { &narrow, &wide, &narrow })
    {
        EXPECT_EQ (ui.getSidePanelButton().getButtonText(), c->text);
        EXPECT_EQ (ui.getGraph().getBounds(), c->graph) << c->text;
        EXPECT_EQ (ui.getMixSlider().getBounds(), c->knob) << c->text;
        EXPECT_EQ (ui.getOutputMeter().getBounds(), c->meter) << c->text;
        EXPECT_EQ (ui.getLimiterPanel().getBounds(), c->limiter) << c->text;
        EXPECT_EQ (ui.getSidePanelButton().getBounds(), c->button) << c->text;
        ui.getSidePanelButton().triggerClick();
        test::deliverPending();
    }
    EXPECT_EQ (ui.getMixSlider().getMidiParam(), eq.getParam (0));
    EXPECT_EQ (ui.getOutputMeter().getFader()->getMidiParam(), eq.getPostGainParam());
}

TEST_F (EqEditor, TheBandListShowsTenColouredItemsAndAChoiceSelectsTheBandEverywhere)
{
    auto& ui = open();
    // Gives the list a disabled band among the first four, so bands 0, 1 and 3 are the enabled
    // ones.
    eq.getBand (2).enabled = false;
    eq.selectBand (1);
    test::deliverPending();
    // Building the menu without showing it lets its items be read with no modal window open.
    const auto menu = ui.getBandSelector().buildBandMenu();
    int n = 0;
    for (PopupMenu::MenuItemIterator it (menu); it.next(); ++n)
    {
        const auto& item = it.getItem();
        const auto own = eq.getBand (n).colour;
        // Item IDs start at 1 because a JUCE menu reports 0 when it is dismissed; the band is the
        // ID minus 1.
        EXPECT_EQ (item.itemID, n + 1);
        EXPECT_EQ (item.text, String (n + 1));
        EXPECT_EQ (item.isTicked, n == 1) << n;
        EXPECT_NE (item.image, nullptr) << n;
        const bool enabled = eq.getBand (n).enabled.load();
        EXPECT_EQ (enabled, n < 4 && n != 2) << n;
        // The hue is compared for enabled bands only: at a twentieth of the saturation, 8-bit
        // channels are too coarse to give it back.
        if (enabled)
            EXPECT_NEAR (item.colour.getHue(), own.getHue(), 0.01f) << n;
        EXPECT_NEAR (item.colour.getSaturation(), enabled ? own.getSaturation() : own.getSaturation() * 0.05f, 0.02f)
            << n << ": disabled bands nearly grey";
    }
    EXPECT_EQ (n, 10);

    // Band 7 is not in use: choosing it brings it in at 800 Hz; graph and strip follow.
    ui.getBandSelector().menuFinished (7);
    test::deliverPending();
    EXPECT_EQ (eq.selectedBand, 6);
    EXPECT_TRUE (eq.getBand (6).inUse.load());
    EXPECT_TRUE (eq.getBand (6).enabled.load());
    EXPECT_NEAR (eq.getFrequencyParam (6)->getRealValue(), 800.0f, 10.0f);
    EXPECT_EQ (ui.getGraph().getSelectedBand(), 6);
    EXPECT_EQ (ui.getGraph().paramX.get(), eq.getFrequencyParam (6));
    EXPECT_EQ (ui.getBandControls().qSlider.getMidiParam(), eq.getQParam (6));
    // 0 is the result of a dismissed menu and must not be taken for band -1.
    ui.getBandSelector().menuFinished (0);
    EXPECT_EQ (eq.selectedBand, 6) << "a dismissed list changes nothing";

    // A click opens the list; closing it clears the box's open mark.
    auto& box = ui.getBandSelector();
    ASSERT_TRUE (clickOnScreen (box, { 10, 10 }));
    const auto modal = [] { return ModalComponentManager::getInstance()->getNumModalComponents(); };
    ASSERT_TRUE (pumpUntil ([&] { return modal() > 0; }, 5000)) << "the list is open";
    EXPECT_TRUE (box.isPopupActive());
    box.menuFinished (0);
    EXPECT_FALSE (box.isPopupActive());
    // The open mark is cleared at once, but the modal list may need more messages to go away, so
    // its end is waited for.
    EXPECT_TRUE (pumpUntil ([&] { return modal() == 0; }, 5000)) << "no list left open";
    writeArtefact (snapshot (ui.getBandSelector()), "eq-band-selector");
}

TEST_F (EqEditor, SwitchingLeftOffTakesTheBandOutOfTheOverallCurveAtTheNextRender)
{
    auto& ui = open();
    // With bands 1 to 3 out, band 0 alone shapes the overall curve, so taking it out has to leave
    // exactly 1.
    for (int b = 1; b < 4; ++b)
        eq.getBand (b).inUse = false;
    eq.getGainParam (0)->setRealValue (12.0f);
    test::runSignal (eq, test::spectra::pinkNoise (0.0f), 9600);
    eq.selectBand (0);
    test::deliverPending();
    // The snapshot forces a render, and the response is read only after it; the same holds after
    // the click below.
    screen->snapshot();
    const int k = (int) (0.2f * (float) eq.getResponseFrequencies().size());
    // The response is a linear factor. 12 dB is about 3.98, so 3.0 leaves room for an entry k that
    // is not right at the peak.
    ASSERT_GT (eq.getTotalResponse()[k], 3.0);

    ui.getBandControls().leftButton.triggerClick();
    test::deliverPending();
    EXPECT_FALSE (eq.getBand (0).use_L.load());
    screen->snapshot();
    EXPECT_NEAR (eq.getTotalResponse()[k], 1.0, 1.0e-6) << "out of the overall curve";
    EXPECT_GT (eq.getResponsePath (0).getBounds().getHeight(), 10.0f) << "its own curve stays";
}

TEST_F (EqEditor, OpeningOnAStoredType7Order3BandChangesNeitherAndOnlyAUsersChoiceWrites)
{
    ValueTree state ("state");
    for (int b = 0; b < TolvaneEQAP::numBands; ++b)
    {
        // Band 0 alone gets true for both flags; the other bands are stored as false.
        state.setProperty ("set" + String (b), b == 0, nullptr);
        state.setProperty ("enabled" + String (b), b == 0, nullptr);
    }
    state.setProperty ("filterType0", 7, nullptr);
    state.setProperty ("order0", 3, nullptr);
    eq.loadExtraState (state);
    eq.selectBand (0);
    // Read after the state is loaded but before an editor exists, so a range altered by opening
    // one would show.
    const auto qRange = eq.getQParam (0)->getCurrentRange();

    auto& ui = open();
    // Painting and queued messages both get their chance to write before the band is checked.
    screen->snapshot();
    test::deliverPending();
    auto& strip = ui.getBandControls();
    EXPECT_EQ (strip.typeBox.getSelectedIndex(), -1) << "type 7 has no item";
    EXPECT_EQ (strip.orderBox.getSelectedId(), 0);
    EXPECT_EQ (eq.getBand (0).filterType.load(), 7);
    EXPECT_EQ (eq.getBand (0).order.load(), 3);
    EXPECT_EQ (eq.getQParam (0)->getCurrentRange().end, qRange.end);

    // Item ID 2 stores type 3, so an item's ID is not the type number. The order box differs: its
    // ID 4 stores order 4.
    strip.typeBox.setSelectedId (2); // band-pass
    EXPECT_EQ (eq.getBand (0).filterType.load(), 3);
    strip.orderBox.setSelectedId (4, sendNotificationSync);
    EXPECT_EQ (eq.getBand (0).order.load(), 4);
}

TEST_F (EqEditor, TheThreeSpectraAreFedOnlyWhileAnEditorShowsThemAndTheAudioIsTheSameEither)
{
    TolvaneEQAP unwatched;
    unwatched.prepareToPlay (48000.0, 512);
    for (auto* p : { &eq, &unwatched })
        p->getGainParam (1)->setRealValue (6.0f);
    // A fixed seed gives the same noise on each run.
    Random r (11);
    AudioBuffer<float> input (2, 512);
    MidiBuffer midi;
    // Samples each analyser of eq queued for one block; unwatched runs the same block.
    auto feed = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                input.setSample (ch, i, r.nextFloat() - 0.5f);
        // process() works in place, so each equaliser gets its own copy of the same input.
        auto a = input, b = input;
        std::array<FFTProcessor*, 3> analysers { &eq.inputAnalyser, &eq.outputAnalyser, &eq.differenceAnalyser };
        std::array<int, 3> queued {};
        // Starts from minus the old count and adds the new one below: 100 waiting before and 612
        // after give -100 + 612 = 512.
        for (size_t k = 0; k < 3; ++k)
            queued[k] = -analysers[k]->getNumWaiting();
        eq.process (a, midi);
        unwatched.process (b, midi);
        for (size_t k = 0; k < 3; ++k)
            queued[k] += analysers[k]->getNumWaiting();
        // The samples must match exactly. Both equalisers have run the same number of blocks, so
        // their filter states stay in step.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                EXPECT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
        return queued;
    };
    const std::array<int, 3> none {}, all { 512, 512, 512 };
    EXPECT_EQ (feed(), none);
    EXPECT_FALSE (eq.differenceAnalyser.signalPresent.load());
    open();
    EXPECT_EQ (feed(), all);
    EXPECT_TRUE (eq.differenceAnalyser.signalPresent.load());
    EXPECT_EQ (feed(), all);
    screen.reset();
    editor.reset();
    EXPECT_EQ (feed(), none);
}

TEST_F (EqEditor, ArtefactsWithFourBandsOverPinkNoiseInEachDisplayModeAndTheme)
{
    eq.getGainParam (0)->setRealValue (-9.0f);
    eq.getGainParam (1)->setRealValue (6.0f);
    eq.getGainParam (2)->setRealValue (-4.0f);
    eq.getGainParam (3)->setRealValue (10.0f);
    eq.selectBand (1);
    const auto noise = test::spectra::pinkNoise (0.4f);
    // The display mode is kept in shared settings, so it is removed at the end to keep it out of
    // later tests.
    auto settings = shared->getSettingsTree (eq.getName());
    const char* const modes[] = { "out", "in-out", "diff" };
    for (int mode = 0; mode < 3; ++mode)
    {
        // Set before the editors are built, so that they open in this mode.
        eq.setSettingsProperty (ParaFreqGraph::displayKey, mode);
        const auto images = test::modui::artefactsInBothThemes (String ("eq-editor-") + modes[mode], 800, 400, [&]
        {
            auto ui = std::make_unique<TolvaneEditor> (&eq);
            // The analysers' queues fill as a host plays, then the spectra read them.
            test::runSignal (eq, noise, 48000);
            ui->getGraph().inputView.repaint();
            return std::unique_ptr<Component> (std::move (ui));
        });
        EXPECT_FALSE (isBlank (images[0])) << modes[mode];
        EXPECT_GT (countDifferences (images[0], images[1], 8), 1000) << modes[mode];
    }
    settings.removeProperty (ParaFreqGraph::displayKey, nullptr);
}

} // namespace tolvane_editor_test
