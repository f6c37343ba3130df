/*
 * Feeds known signals and settings to the spectrum, goniometer, spectrogram and equaliser views,
 * then compares what they draw with positions worked out by hand. Audio goes in through a
 * processor or a queue, and a snapshot makes the view take it up, so the checks on curves, trails
 * and pictures come after a snapshot. The equaliser tests set up one band first and then check
 * both directions: the view shows the band, and user actions change it.
 */
#include "EffectEditorKit.h"
#include "effects/dynamics_eq/FFTProcessor.h"
#include "effects/dynamics_eq/FFT_History.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "core/Constants.h"
#include "ui/effect_editors/FFTGraphView.h"
#include "ui/effect_editors/FilterBandControls.h"
#include "ui/effect_editors/Goniometer.h"
#include "ui/effect_editors/ParaFreqGraph.h"
#include "ui/effect_editors/Spectrogram.h"
#include "ui/widgets/ParameterMenu.h"
#include "ui/modulation/ModMixer.h"

namespace analyser_views_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class AnalyserViews : public test::DataRootsTest
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }

        /** Feeds the analyser blocks of a sine at hz (full scale), 48 kHz. */
        static void feedSine (FFTProcessor& fft, float hz, int blocks)
        {
            AudioBuffer<float> block (2, 512);
            MidiBuffer midi;
            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < 512; ++i)
                {
                    // The sample index runs on across blocks, so the sine has no jump at a block
                    // edge. Each new call starts again at phase zero.
                    const auto v = std::sin (MathConstants<float>::twoPi * hz * (float) (b * 512 + i) / 48000.0f);
                    block.setSample (0, i, v);
                    block.setSample (1, i, v);
                }
                fft.process (block, midi);
            }
        }

        /** A prepared equaliser's band in use and enabled at that type. */
        static FilterBand& useBand (TolvaneEQAP& eq, int index, int type)
        {
            eq.prepareToPlay (48000.0, 512);
            auto& band = eq.getBand (index);
            band.inUse = true;
            band.enabled = true;
            band.filterType = type;
            // The call is given only the index, so the type has to be stored in the band before
            // it.
            eq.applyBandFilterType (index);
            return band;
        }

        test::ScopedTransport transport; // 48 kHz shared rate
    };
}

TEST_F (AnalyserViews, SpectrumViewDrawsASineAtItsMelPositionAndFadesItsTrail)
{
    // The view keeps a pointer to the analyser, so the analyser is declared first and destroyed
    // last.
    FFTProcessor fft;
    fft.prepareToPlay (48000.0, 512);
    FFTGraphView view (&fft);
    EXPECT_EQ (view.getTrailPersistence(), 0.9f);
    test::modui::show (view, 300, 300);
    EXPECT_EQ (view.getNumPoints(), 256);

    feedSine (fft, 1000.0f, 16);
    // The snapshot comes before the curve checks because painting is what builds the curve.
    const auto image = snapshot (view);
    ASSERT_TRUE (view.isCurveReady());
    // The curve is stretched to the full height: its highest point is the sine's.
    const auto& curve = view.getCurve();
    // Pixel rows grow downwards, so the highest point of the curve is the one with the smallest y.
    float bestY = 1.0e9f, bestX = -1.0f;
    for (Path::Iterator it (curve); it.next();)
        if (it.elementType == Path::Iterator::lineTo && it.y1 < bestY)
        {
            bestY = it.y1;
            bestX = it.x1;
        }
    const float expectedX = 300.0f * melSpectrumRange.convertTo0to1 (1000.0f);
    // The curve has 256 points over 300 pixels; three point spacings, about 3.5 pixels, are
    // allowed.
    EXPECT_NEAR (bestX, expectedX, 300.0f / 256.0f * 3.0f) << "1 kHz on the mel axis";
    EXPECT_FALSE (isBlank (image));
    writeArtefact (image, "fft-graph-view-1k");

    // The gradient runs from the left edge to the right edge, whatever it was given.
    view.setGradient (ColourGradient (Colours::red, 40.0f, 50.0f, Colours::blue, 60.0f, 70.0f, false));
    EXPECT_EQ (view.getFillGradient().point1, Point<float> (0.0f, 0.0f));
    EXPECT_EQ (view.getFillGradient().point2, Point<float> (300.0f, 0.0f));

    // With a trail the curves add up paint by paint; without one the trail holds only the
    // current curve, filled at an eighth of full opacity. Audio arrives before each paint.
    const auto maxAlpha = [] (const Image& image)
    {
        // The strongest alpha in the image measures how far fills have piled up; an empty image
        // gives 0.
        int m = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                m = jmax (m, (int) image.getPixelAt (x, y).getAlpha());
        return m;
    };
    for (int i = 0; i < 12; ++i)
    {
        feedSine (fft, 1000.0f, 1);
        snapshot (view);
    }
    // One fill at an eighth gives about 255 / 8 = 32, so a value over 60 needs several paints
    // added together.
    EXPECT_GT (maxAlpha (view.getTrail()), 60);
    view.setTrailPersistence (0.0f);
    feedSine (fft, 1000.0f, 1);
    snapshot (view);
    // A single fill of about 32 fits under 33 with room for rounding, while any left-over trail
    // would push it higher.
    EXPECT_LE (maxAlpha (view.getTrail()), 33);
    // An empty trail would pass the upper limit too, so something must have been drawn.
    EXPECT_GT (maxAlpha (view.getTrail()), 0);
    view.removeFromDesktop();
}

TEST_F (AnalyserViews, ASpectrumViewUnder50PxPaintsNothing)
{
    FFTProcessor fft;
    fft.prepareToPlay (48000.0, 512);
    FFTGraphView view (&fft);
    // The width is ample; the height of 40 alone stops the painting.
    test::modui::show (view, 300, 40);
    // The larger view draws a curve from this same amount of audio, so a blank picture here comes
    // from the size.
    feedSine (fft, 1000.0f, 16);
    EXPECT_TRUE (isBlank (snapshot (view)));
    EXPECT_FALSE (view.isCurveReady());
    view.removeFromDesktop();
}

TEST_F (AnalyserViews, GoniometerDrawsAMonoSignalOnTheDiagonalAndWaitsFor20Samples)
{
    // The test keeps its own references to the queues, to push samples and later to see how many
    // the scope left unread.
    LockFreeQueue::Ptr left (new LockFreeQueue (4096)), right (new LockFreeQueue (4096));
    Goniometer scope (left, right);
    test::modui::show (scope, 200, 200);

    std::vector<float> few (10, 0.5f);
    left->push (few.data(), 10);
    right->push (few.data(), 10);
    snapshot (scope);
    EXPECT_TRUE (isBlank (scope.getPicture())) << "fewer than 20 samples: nothing drawn";

    // The ramp covers -1 to +1 inclusive: index 0 gives -1 and index 399 gives +1. Sent to both
    // channels, it makes each point's two coordinates equal.
    std::vector<float> ramp (400);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = -1.0f + 2.0f * (float) i / (float) (ramp.size() - 1);
    left->push (ramp.data(), (int) ramp.size());
    right->push (ramp.data(), (int) ramp.size());
    snapshot (scope);
    const auto& picture = scope.getPicture();
    ASSERT_EQ (picture.getWidth(), 200);
    // Full scale reaches a quarter of the size from the centre, along the diagonal.
    EXPECT_GT (picture.getPixelAt (100 + 25, 100 + 25).getAlpha(), 0);
    // The centre is 100 and full scale reaches 200 / 4 = 50 pixels, so the trace runs from 50 to
    // 150 and a 25 pixel step lands inside it.
    EXPECT_GT (picture.getPixelAt (100 - 25, 100 - 25).getAlpha(), 0);
    EXPECT_EQ (picture.getPixelAt (100 + 40, 100 - 40).getAlpha(), 0) << "off the diagonal";
    // This pixel is on the diagonal too, but beyond the reach of full scale.
    EXPECT_EQ (picture.getPixelAt (5, 5).getAlpha(), 0) << "outside the middle half";
    // One paint must drain the queue completely, or old samples would delay the display.
    EXPECT_EQ (left->getNumReady(), 0);
    scope.removeFromDesktop();
}

TEST_F (AnalyserViews, SpectrogramModesReadTheFrame)
{
    FFTProcessor fft;
    FFT_History history (fft);
    Spectrogram view (&history);
    auto& box = view.getModeBox();
    // Item indices start at 0 and ids at 1, so the last of the seven items has index 6 and id 7.
    ASSERT_EQ (box.getNumItems(), 7);
    EXPECT_EQ (box.getItemText (6), "MFCC Change");
    EXPECT_EQ (box.getSelectedId(), 1);

    FFTFrame frame (1024);
    // The first three fields differ, so the value returned shows which one a mode has read.
    for (auto& b : frame.bins)
        b = { 0.005f, 0.5f, 0.3f, 0.0f, 0.0f };
    frame.melValues.fill (0.7f);
    frame.cepstrum.fill (2.0f);
    EXPECT_FLOAT_EQ (view.getValueAt (frame, 0.5f), 0.005f);
    // No notification is needed, because getValueAt takes the mode from the box itself.
    box.setSelectedId (2, dontSendNotification);
    // The stored 0.5 is suppressed because this bin's magnitude is only 0.005.
    EXPECT_FLOAT_EQ (view.getValueAt (frame, 0.5f), 0.0f) << "a phase under magnitude 0.01 draws black";
    box.setSelectedId (3, dontSendNotification);
    EXPECT_FLOAT_EQ (view.getValueAt (frame, 0.5f), 0.3f);
    // The cepstrum is scaled by a quarter: 2.0 becomes 0.5. The next mode keeps the sign, so -2.0
    // becomes -0.5.
    box.setSelectedId (6, dontSendNotification);
    EXPECT_FLOAT_EQ (view.getValueAt (frame, 0.5f), 0.5f);
    frame.melChangeCepstrum.fill (-2.0f);
    box.setSelectedId (7, dontSendNotification);
    EXPECT_FLOAT_EQ (view.getValueAt (frame, 0.5f), -0.5f) << "the mel change's cepstrum, a quarter";

    test::modui::show (view, 400, 200);
    const auto image = snapshot (view);
    EXPECT_FALSE (isBlank (image));
    writeArtefact (image, "spectrogram");
    view.removeFromDesktop();
}

TEST_F (AnalyserViews, ParaFreqGraphPlacesHandlesAndSelectsBands)
{
    TolvaneEQAP eq;
    auto& band = useBand (eq, 2, 8);
    eq.getFrequencyParam (2)->setRealValue (1000.0f);
    // The test stops here if the chosen type has no gain, since the handle's height depends on it.
    ASSERT_TRUE (eq.getGainParam (2)->isEnabled());
    eq.getGainParam (2)->setRealValue (12.0f);
    // Order matters: the band reads its parameters, the ramps jump to their targets, and only then
    // is the filter updated. Otherwise it could be designed from values still on their way.
    eq.readBandParameters (2);
    for (auto* ramp : { &band.frequencyRamp, &band.gainRamp, &band.qRamp })
        ramp->settle();
    eq.updateBandFilter (2);

    ParaFreqGraph graph (&eq);
    test::modui::show (graph, 400, 200);
    const auto handle = graph.getHandlePosition (2);
    EXPECT_NEAR (handle.x, 400.0f * melSpectrumRange.convertTo0to1 (1000.0f), 1.0f);
    // The vertical axis runs from +36 dB at the top to -36 dB at the bottom, so +12 dB lies at 24
    // / 72 of 200, about 66.7 pixels.
    EXPECT_NEAR (handle.y, (36.0f - 12.0f) / 72.0f * 200.0f, 0.5f);
    EXPECT_EQ (graph.getBandAt (handle), 2);

    struct Counter : ChangeListener
    {
        void changeListenerCallback (ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    graph.addChangeListener (&counter);
    sendMouseDown (graph, handle.toInt());
    sendMouseUp (graph, handle.toInt());
    EXPECT_EQ (graph.getSelectedBand(), 2);
    EXPECT_EQ (eq.selectedBand, 2);
    // Selecting a band also rebinds the graph's two axes, so a later drag moves that band's
    // parameters.
    EXPECT_EQ (graph.paramX.get(), eq.getFrequencyParam (2));
    EXPECT_EQ (graph.paramY.get(), eq.getGainParam (2));
    // Change messages arrive asynchronously, so the message loop has to run before the count can
    // rise.
    EXPECT_TRUE (pumpUntil ([&] { return counter.count == 1; }));
    // The counter is destroyed before the graph, so it must leave the listener list first.
    graph.removeChangeListener (&counter);

    const auto image = snapshot (graph);
    // The path is in decibels, not pixels, so the boost is its largest y, which the bounds report
    // as the bottom.
    EXPECT_GT (eq.getResponsePath (-1).getBounds().getBottom(), 10.0f) << "the whole curve shows the +12 dB peak";
    writeArtefact (image, "para-freq-graph");
    graph.removeFromDesktop();
}

TEST_F (AnalyserViews, BandControlsShowTheSelectedBandWithoutWritingItBack)
{
    TolvaneEQAP eq;
    auto& band = useBand (eq, 1, 1);
    band.order = 3; // not among the slope box's items
    eq.selectedBand = 1;

    TolvaneEditor::FilterBandControls strip (&eq);
    test::modui::show (strip, 600, 30);
    strip.refreshFromBand();
    // Delivering the pending messages gives any late box callback its chance to overwrite the
    // order before it is checked.
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (band.order.load(), 3) << "showing a band never changes its order";
    EXPECT_EQ (band.filterType.load(), 1);
    EXPECT_EQ (strip.freqSlider.getMidiParam(), eq.getFrequencyParam (1));
    EXPECT_FALSE (strip.gainSlider.isVisible()) << "a low-pass has no gain";
    EXPECT_TRUE (strip.enableButton.getToggleState());

    // A user's pick writes.
    strip.orderBox.setSelectedId (4, sendNotificationSync);
    EXPECT_EQ (band.order.load(), 4);
    strip.leftButton.triggerClick();
    ASSERT_TRUE (test::deliverPending());
    EXPECT_FALSE (band.use_L.load());
    strip.removeButton.triggerClick();
    ASSERT_TRUE (test::deliverPending());
    EXPECT_FALSE (band.inUse.load());

    // The picture shows the strip after its band has been taken out of use.
    writeArtefact (snapshot (strip), "filter-band-controls");
    strip.removeFromDesktop();
}

} // namespace analyser_views_test
