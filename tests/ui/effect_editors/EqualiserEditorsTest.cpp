/*
 * Lays out the two equaliser editors and checks bounds, parameters and painted pixels. The
 * ten-band tests put the editor on a pass-through processor whose first two parameters are not
 * bands, so band b is knob and parameter b + 2. Mouse presses go to the editor, which picks the
 * band from x and the value from y and writes it to the parameter; the bar then paints itself from
 * that parameter. The multiband editor has a single parameter in front of its bands, so there the
 * offset is 1.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "support/TestProcessors.h"
#include "effects/dynamics_eq/FFTProcessor.h"
#include "effects/dynamics_eq/GraphicEQProcessor.h"
#include "effects/dynamics_eq/MultiBandEQProcessor.h"
#include "ui/effect_editors/FFTGraphView.h"
#include "ui/effect_editors/GraphicEQUI.h"
#include "ui/effect_editors/MultiBandEQ_UI.h"

namespace equaliser_editors_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class EqualiserEditors : public test::fxui::EditorTest {};

    /** A graphic equaliser of ten bands: "Mix", "Q" and ten band gains. */
    struct TenBands
    {
        // Order matters: the editor refers to the processor and the analyser, so it is declared
        // last and destroyed first.
        test::PassThroughProcessor processor { 12 };
        FFTProcessor analyser;
        GraphicEQUI editor { processor, &analyser };
    };

    bool drawn (Colour c) { return c.getAlpha() > 0; }
}

TEST_F (EqualiserEditors, TenBandsLieSideBySideFourPixelsIn)
{
    TenBands eq;
    // The bands and the spectrum lie 4 px inside each edge: 450 - 8 = 442 wide and 150 - 8 = 142
    // high.
    eq.editor.setSize (450, 150);
    EXPECT_EQ (eq.editor.getNumBands(), 10);
    ASSERT_NE (eq.editor.getSpectrum(), nullptr);
    EXPECT_EQ (eq.editor.getSpectrum()->getBounds(), Rectangle<int> (4, 4, 442, 142));
    EXPECT_EQ (eq.editor.getSpectrum()->getTrailPersistence(), 0.0f) << "only the current spectrum";

    // bw = 44.2: bars 44 px wide at 4, 48, 92, ... 401.
    const int expectedX[] = { 4, 48, 92, 136, 180, 225, 269, 313, 357, 401 };
    // A bar starts at 4 + 44.2 * c, cut to whole pixels: band 4 at 180.8 goes to 180, band 5 at
    // 225.0 to 225. Computing each start from the left edge keeps rounding from adding up; it
    // shows as a 1 px gap between 224 and 225 instead.
    for (int c = 0; c < 10; ++c)
    {
        auto* bar = eq.editor.getKnob (c + 2);
        ASSERT_NE (dynamic_cast<GraphicEQUI::EQSlider*> (bar), nullptr);
        EXPECT_EQ (bar->getBounds(), Rectangle<int> (expectedX[c], 4, 44, 142)) << "band " << c;
        EXPECT_TRUE (bar->isVisible());
        EXPECT_FALSE (bar->getLabel().isVisible()) << "bars carry no caption";
    }
    for (int i : { 0, 1 })
    {
        EXPECT_FALSE (eq.editor.getKnob (i)->isVisible()) << "\"Mix\" and \"Q\" are not placed";
        EXPECT_TRUE (eq.editor.getKnob (i)->getBounds().isEmpty());
    }

    // The real equaliser: its 31 bands tile the same span, the last ending at 446.
    GraphicEQProcessor graphic;
    std::unique_ptr<Component> made (graphic.createUI());
    auto* ui = dynamic_cast<GraphicEQUI*> (made.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), Rectangle<int> (0, 0, 450, 150));
    EXPECT_EQ (ui->getNumBands(), GraphicEQProcessor::numBands);
    EXPECT_EQ (ui->getKnob (2)->getX(), 4);
    EXPECT_EQ (ui->getKnob (2)->getMidiParam(), graphic.getBandParam (0));
    // Band numBands - 1 is knob numBands + 1 because of the two parameters in front.
    const auto* last = ui->getKnob (GraphicEQProcessor::numBands + 1);
    EXPECT_EQ (last->getMidiParam(), graphic.getBandParam (GraphicEQProcessor::numBands - 1));
    EXPECT_NEAR (last->getRight(), 446, 1);
}

TEST_F (EqualiserEditors, APressSetsTheBandUnderTheMouseToItsHeightClamped)
{
    TenBands eq;
    eq.editor.setSize (450, 150);
    // The value is 1 - y / 150, over the editor's full height and not the bars' 142 px: y 30 gives
    // 0.8. The band comes from (x - 4) / 44.2: x 60 gives 1.27, so band 1.
    struct Press { Point<int> at; int band; float value; };
    const Press presses[] = {
        { { 0, 0 }, 0, 1.0f },        // far left, top
        { { 449, 150 }, 9, 0.0f },    // far right, bottom
        { { 60, 75 }, 1, 0.5f },      // inside band 1, half height
        { { -80, -30 }, 0, 1.0f },    // outside clamps to the first band and 1
        { { 900, 400 }, 9, 0.0f },    // and to the last band and 0
        { { 226, 30 }, 5, 0.8f },     // band 5 starts at 225
    };
    for (const auto& p : presses)
    {
        // No press in the table yields 0.25, so a band that still holds it was left alone.
        for (int i = 2; i < 12; ++i)
            eq.processor.getParam (i)->setRealValue (0.25f);
        sendMouseDown (eq.editor, p.at);
        sendMouseUp (eq.editor, p.at);
        for (int b = 0; b < 10; ++b)
            EXPECT_NEAR (eq.processor.getParam (b + 2)->getRealValue(), b == p.band ? p.value : 0.25f, 1.0e-4f)
                << p.at.toString() << " band " << b;
    }
}

TEST_F (EqualiserEditors, ADragAcrossTheBarsDrawsTheCurveInOneGesturePerBand)
{
    TenBands eq;
    test::fxui::OnScreen screen (eq.editor, 450, 150);
    // Starting from 0 makes a band that the drag skipped show up in the check for a value above 0.
    for (int i = 2; i < 12; ++i)
        eq.processor.getParam (i)->setRealValue (0.0f);
    test::fxui::HostRecorder counter;
    eq.processor.addListener (&counter);

    // From the top of band 0 down to the bottom of band 9, pressed on a bar (a child).
    ASSERT_TRUE (dragOnScreen (eq.editor, { 10, 10 }, { 440, 140 }, 30));
    // The ends are kept per parameter, so a size of 10 means that ten different bands have
    // finished their gesture.
    ASSERT_TRUE (pumpUntil ([&] { return counter.ends.size() >= 10; }));
    // A further wait, so that a second gesture arriving late would still be counted and break the
    // checks for exactly one.
    pumpFor (150);
    // Removed before the recorder goes out of scope, so the processor keeps no pointer to it.
    eq.processor.removeListener (&counter);

    // Above the parameters' range, so band 0 passes its comparison.
    float previous = 2.0f;
    for (int b = 0; b < 10; ++b)
    {
        const float v = eq.processor.getParam (b + 2)->getRealValue();
        EXPECT_GT (v, 0.0f) << "band " << b << " was drawn";
        EXPECT_LT (v, previous) << "the curve falls from left to right, band " << b;
        previous = v;
        EXPECT_EQ (counter.begins[b + 2], 1) << "band " << b;
        EXPECT_EQ (counter.ends[b + 2], 1) << "band " << b;
    }
    EXPECT_EQ (counter.begins.count (0) + counter.begins.count (1), (size_t) 0) << "\"Mix\" and \"Q\" untouched";
}

TEST_F (EqualiserEditors, ABarFillsFromItsValueAndAtZeroLeavesAOnePixelStrip)
{
    TenBands eq;
    eq.editor.setSize (450, 150);
    auto* bar = eq.editor.getKnob (4);
    ASSERT_EQ (bar->getBounds(), Rectangle<int> (92, 4, 44, 142));

    // Painted rows of the bar's image at three values: the fill's top follows the value.
    struct Row { float value; int firstRow; };
    // The bar is 142 px high and the fill starts at 142 * (1 - value): 0.5 gives row 71. At 0 that
    // would be row 142, outside the image, so the bar shows its strip at row 140 instead.
    const Row rows[] = { { 0.0f, 140 }, { 1.0f, 0 }, { 0.5f, 71 } };
    for (const auto& r : rows)
    {
        eq.processor.getParam (4)->setRealValue (r.value);
        const auto image = snapshot (*bar);
        int first = -1;
        // A row counts as painted when over 30 of the 40 inner columns have some alpha, so a few
        // stray pixels at an edge do not decide it.
        for (int y = 0; y < image.getHeight() && first < 0; ++y)
            if (countPixels (image, { 2, y, 40, 1 }, drawn) > 30)
                first = y;
        EXPECT_EQ (first, r.firstRow) << "value " << r.value;
        EXPECT_EQ (countPixels (image, { 2, 141, 40, 1 }, drawn), 0) << "the bottom pixel row stays empty";
        if (r.value == 0.0f)
            EXPECT_EQ (countPixels (image, { 2, 0, 40, 140 }, drawn), 0) << "only the strip above the bottom row";
    }

    // Louder bars are brighter.
    eq.processor.getParam (4)->setRealValue (0.2f);
    // Rows 135 to 138 are inside the fill at both values, as 0.2 already fills from about row 114.
    // The comparison is therefore of colour and not of filled area.
    const auto quiet = averageColour (snapshot (*bar), { 2, 135, 40, 4 });
    eq.processor.getParam (4)->setRealValue (1.0f);
    const auto loud = averageColour (snapshot (*bar), { 2, 135, 40, 4 });
    EXPECT_GT (loud.getBrightness(), quiet.getBrightness());
}

TEST_F (EqualiserEditors, MultibandEditorPutsTheSpectrumOverFourQuarterKnobs)
{
    MultiBandEQProcessor processor;
    std::unique_ptr<Component> made (processor.createUI());
    auto* ui = dynamic_cast<MultiBandEQ_UI*> (made.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getName(), "MultiBand EQ");
    EXPECT_EQ (ui->getBounds(), Rectangle<int> (0, 0, 450, 250));
    // The spectrum ends at 145; after a 5 px gap the knobs take the 100 px from 150 to the bottom.
    EXPECT_EQ (ui->getSpectrum().getBounds(), Rectangle<int> (0, 0, 450, 145));

    const char* captions[] = { "Low", "Mid", "Mid Hi", "Hi" };
    for (int band = 0; band < 4; ++band)
    {
        auto* knob = ui->getKnob (band + 1);
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getMidiParam(), processor.getBandGainParam (band));
        EXPECT_EQ (knob->getName(), captions[band]);
        const auto b = knob->getBounds();
        EXPECT_EQ (b.getY(), 150);
        EXPECT_EQ (b.getHeight(), 100);
        // A quarter of 450 is 112.5, no whole pixel, hence the tolerance of 1.
        EXPECT_NEAR (b.getX(), 112.5 * band, 1.0);
        EXPECT_NEAR (b.getWidth(), 112.5, 1.0);
    }
    EXPECT_EQ (ui->getKnob (0), nullptr) << "no knob for the mix";
    // The count covers the empty slot 0 as well as the four band knobs, so a loop over the knobs
    // must expect a null.
    EXPECT_EQ (ui->getNumKnobs(), 5) << "nor for the crossovers";
}

} // namespace equaliser_editors_test
