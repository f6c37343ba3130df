#include "ui/effect_editors/EffectEditorKit.h"
#include "effects/dynamics_eq/AudioVisualAP.h"
#include "ui/effect_editors/AudioVisual_UI.h"
#include "ui/effect_editors/FFTGraphView.h"
#include "ui/effect_editors/OscScope.h"
#include "ui/effect_editors/Spectrogram.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

namespace audio_visual_editor_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class AudioVisualEditor : public test::fxui::EditorTest {};

    /** Rows of the picture holding any drawn pixel: first and last, -1 when none. */
    Range<int> drawnRows (const Image& picture)
    {
        int first = -1, last = -1;
        for (int y = 0; y < picture.getHeight(); ++y)
            if (countPixels (picture, { 0, y, picture.getWidth(), 1 }, [] (Colour c) { return c.getAlpha() > 8; }) > 0)
            {
                if (first < 0)
                    first = y;
                last = y;
            }
        return { first, last };
    }

    /** Pushes 1000 samples of a sine of the given amplitude and period to the scope's queue. */
    void pushSine (AudioVisualAP& p, float amplitude, float period)
    {
        float sine[1000];
        for (int i = 0; i < 1000; ++i)
            sine[i] = amplitude * std::sin (MathConstants<float>::twoPi * (float) i / period);
        p.getOutputNode().getDisplayQueue (0)->push (sine, 1000);
    }

    /** Draws one frame now, whatever the pacing. */
    void drawFrame (OscScope& scope)
    {
        scope.needsRepaint = true;
        snapshot (scope);
    }
}

TEST_F (AudioVisualEditor, OpensOnTheScopeAndTheBoxSwitchesTheViews)
{
    AudioVisualAP p;
    std::unique_ptr<Component> made (p.createUI());
    auto* ui = dynamic_cast<AudioVisual_UI*> (made.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_TRUE ((bool) ui->getProperties()["miniview"]);
    test::fxui::OnScreen screen (*ui, 600, 300);
    test::deliverPending();

    EXPECT_EQ (ui->getViewBox().getBounds(), Rectangle<int> (270, 4, 60, 17));
    EXPECT_EQ (ui->getViewBox().getText(), "Input");
    EXPECT_TRUE (ui->getScope().isVisible());
    EXPECT_FALSE (ui->getSpectrum().isVisible());
    EXPECT_FALSE (ui->getSpectrogram().isVisible());
    EXPECT_EQ (ui->getScope().getBounds(), Rectangle<int> (0, 0, 600, 300));

    struct Choice { int id; bool scope, spectrum, spectrogram; };
    for (const auto& c : { Choice { 2, false, true, false }, Choice { 3, false, false, true }, Choice { 1, true, false, false } })
    {
        ui->getViewBox().setSelectedId (c.id, sendNotificationSync);
        EXPECT_EQ (ui->getScope().isVisible(), c.scope) << c.id;
        EXPECT_EQ (ui->getSpectrum().isVisible(), c.spectrum) << c.id;
        EXPECT_EQ (ui->getSpectrogram().isVisible(), c.spectrogram) << c.id;
        EXPECT_EQ (ui->getSpectrum().getBounds(), Rectangle<int> (0, 0, 600, 300));
    }

    // A new editor opens on the scope again.
    ui->getViewBox().setSelectedId (2, sendNotificationSync);
    std::unique_ptr<Component> again (p.createUI());
    test::deliverPending();
    EXPECT_TRUE (dynamic_cast<AudioVisual_UI*> (again.get())->getScope().isVisible());
}

TEST_F (AudioVisualEditor, SilenceDrawsAFlatTraceAtTheMiddle)
{
    AudioVisualAP p;
    OscScope scope (p);
    scope.setSeed (7);
    scope.setSize (600, 300);
    ASSERT_EQ (scope.getPicture().getBounds(), Rectangle<int> (600, 300));

    const float silence[256] = {};
    p.getOutputNode().getDisplayQueue (0)->push (silence, 256);
    drawFrame (scope);
    EXPECT_EQ (scope.getWriteIndex(), 256);
    EXPECT_FLOAT_EQ (scope.getPeak(), 0.0f);
    const auto rows = drawnRows (scope.getPicture());
    EXPECT_GE (rows.getStart(), 147);
    EXPECT_LE (rows.getEnd(), 152) << "a flat line at the middle of the +-1.1 range";
    const auto bounds = scope.getTrace().getBounds();
    EXPECT_NEAR (bounds.getY(), 0.05f * 300.0f, 0.01f);
    EXPECT_NEAR (bounds.getBottom(), 0.95f * 300.0f, 0.01f);
}

TEST_F (AudioVisualEditor, APeakOfOnePointFiveStaysWithinTheInnerNinetyPercent)
{
    AudioVisualAP p;
    OscScope scope (p);
    scope.setSeed (3);
    scope.setSize (400, 200);
    pushSine (p, 1.5f, 100.0f);
    drawFrame (scope);
    EXPECT_NEAR (scope.getPeak(), 1.5f, 0.01f);
    const auto rows = drawnRows (scope.getPicture());
    EXPECT_GE (rows.getStart(), 10 - 2) << "5 % of 200, less the stroke";
    EXPECT_LE (rows.getEnd(), 190 + 2);
    EXPECT_LT (rows.getStart(), 20) << "the trace uses the range";
    EXPECT_GT (rows.getEnd(), 180);

    // Positive samples are drawn upwards: the ring's first quarter period is a rise.
    const auto trace = scope.getTrace();
    Path::Iterator it (trace);
    std::vector<float> ys;
    while (it.next())
        if (it.elementType == Path::Iterator::lineTo)
            ys.push_back (it.y1);
    ASSERT_GE (ys.size(), (size_t) 30);
    EXPECT_LT (ys[24], ys[0]);

    // The afterimage: with silence the sine fades by 0.7 + 0.2 x the brightness drift.
    const auto topAlpha = [&]
    {
        int a = 0;
        const auto& picture = scope.getPicture();
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                a = jmax (a, (int) picture.getPixelAt (x, y).getAlpha());
        return a;
    };
    const int loud = topAlpha();
    ASSERT_GT (loud, 150);
    const float silence[1000] = {};
    p.getOutputNode().getDisplayQueue (0)->push (silence, 1000);
    drawFrame (scope);
    const float factor = 0.7f + 0.2f * scope.getBrightnessDrift();
    EXPECT_NEAR ((float) topAlpha(), (float) loud * factor, 3.0f);

    // Below 50 x 50 the picture keeps its size.
    scope.setSize (40, 40);
    EXPECT_EQ (scope.getPicture().getBounds(), Rectangle<int> (400, 200));
}

// The scope keeps its glow and background between paints and blends only the afterimage's
// drawn pixels: its pixels are those of drawing the layers one over the other, for the whole
// view and for a part of it.
TEST_F (AudioVisualEditor, TheScopesPaintEqualsItsLayersDrawnOneOverTheOther)
{
    AudioVisualAP p;
    OscScope scope (p);
    scope.setSeed (11);
    scope.setSize (300, 160);
    for (int frame = 0; frame < 3; ++frame)
    {
        pushSine (p, 0.8f, 170.0f);
        drawFrame (scope);
    }
    // No further frame: what is painted next shows the same afterimage.
    scope.maxRepaintRate = 0.001f;
    scope.isDueForRepaint();

    const auto layered = render (300, 160, [&] (Graphics& g) {
        g.fillAll (scope.findColour (StyleSheet::deepBackgroundColourId));
        g.drawImageAt (scope.getPicture(), 0, 0);
        paintGlowBackground (g, scope);
        paintShadedFrame (g, scope);
    });
    const auto painted = snapshot (scope);
    writeArtefact (painted, "oscscope-layers");
    EXPECT_EQ (countDifferences (painted, layered), 0);

    const Rectangle<int> part (40, 30, 120, 70);
    const auto partial = scope.createComponentSnapshot (part, false);
    EXPECT_EQ (countDifferences (partial, layered.getClippedImage (part)), 0);
}

// A frame drawn at a vertical blank repaints only the rows the afterimage held or holds:
// a flat trace of silence repaints a band across the middle, never the whole view.
TEST_F (AudioVisualEditor, AFrameRepaintsOnlyTheRowsOfTheAfterimage)
{
    struct ClipRecorder : OscScope
    {
        using OscScope::OscScope;
        void paint (Graphics& g) override
        {
            clips.add (g.getClipBounds());
            OscScope::paint (g);
        }
        RectangleList<int> clips;
    };

    AudioVisualAP p;
    ClipRecorder scope (p);
    scope.setSeed (5);
    test::fxui::OnScreen screen (scope, 600, 300);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! scope.clips.isEmpty(); }));
    const float silence[1000] = {};
    for (int frame = 0; frame < 60; ++frame)
    {
        p.getOutputNode().getDisplayQueue (0)->push (silence, 1000);
        EXPECT_FALSE (scope.hasNewFrame()) << "the scope repaints what it changed itself";
    }
    test::pumpFor (200);

    scope.clips.clear();
    p.getOutputNode().getDisplayQueue (0)->push (silence, 1000);
    scope.hasNewFrame();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! scope.clips.isEmpty(); }));
    const auto band = scope.clips.getBounds();
    EXPECT_EQ (band.getWidth(), 600);
    EXPECT_LT (band.getHeight(), 300);
    EXPECT_TRUE (band.getVerticalRange().contains (150)) << band.toString();
}

} // namespace audio_visual_editor_test
