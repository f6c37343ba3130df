/*
 * Tests two views of the spectrum analyser by painting them and reading back pixels. The first
 * fixture feeds pink noise through an analyser between paints, so the live curve, its fading trail
 * and the activity level move on paint by paint. The second checks the spectrogram, first against
 * a frame filled by hand, then against a history that a test signal or the transport moves along.
 * There the order matters: signal or transport first, then the history, then a snapshot, because
 * the picture and the drawn index are checked after painting. Several tests also write pictures
 * out for inspection by eye.
 */
#include "EffectEditorKit.h"
#include "SpectrumTestKit.h"
#include "effects/dynamics_eq/FFTProcessor.h"
#include "core/Constants.h"
#include "ui/effect_editors/FFTGraphView.h"
#include "ui/effect_editors/Spectrogram.h"
#include <set>

namespace spectrum_views_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    // The analyser, the noise and the count of samples fed live as long as one test. The transport
    // is declared first, so it is set up before the analyser and outlives it.
    class SpectrumView : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            fft.prepareToPlay (48000.0, 512);
        }

        /** Paints that each see two new blocks of pink noise, as the display's repaints
            would; returns the last picture. */
        Image paintWithAudio (Component& c, int paints)
        {
            Image image;
            for (int i = 0; i < paints; ++i)
            {
                // New audio has to arrive before each snapshot. Two blocks are 1024 samples, so
                // ten paints take in 10240.
                feed (noise, 2);
                image = snapshot (c);
            }
            return image;
        }

        /** Blocks of a signal through the analyser. */
        void feed (const test::SignalFn& signal, int blocks)
        {
            // fed is the sample position to start from. Without it successive calls would repeat
            // the same stretch, and a sweep or any other signal that depends on position would
            // jump back.
            test::runSignal (fft, signal, blocks * 512, 2, 512, fed);
            fed += blocks * 512;
        }

        // Looks at each pixel, so a single faint one is enough to raise the result. A fully
        // transparent image gives 0.
        static int maxAlpha (const Image& image)
        {
            int m = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    m = jmax (m, (int) image.getPixelAt (x, y).getAlpha());
            return m;
        }

        test::ScopedTransport transport; // 48 kHz shared rate
        FFTProcessor fft;
        int fed = 0;
        // Copies of this function share one generator through its shared state. Both channels get
        // the same value, because a new one is drawn when the sample number changes, not when the
        // channel does.
        const test::SignalFn noise = test::spectra::pinkNoise (0.5f);
    };

    /** The brightness of a pixel, 0..1, ignoring alpha. */
    float brightnessAt (const Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).withAlpha (1.0f).getBrightness();
    }
}

TEST_F (SpectrumView, WithoutATrailOnlyTheCurrentCurveShows)
{
    FFTGraphView view (&fft);
    test::modui::show (view, 300, 300);
    // Ten paints first, so that the trail is well above what one curve can leave. Otherwise the
    // low limit after switching persistence off would prove nothing.
    paintWithAudio (view, 10);
    ASSERT_TRUE (view.isCurveReady());
    EXPECT_GT (maxAlpha (view.getTrail()), 40) << "ten curves add up in the trail";

    view.setTrailPersistence (0.0f);
    const auto image = paintWithAudio (view, 1);
    // One fill at an eighth of full opacity: nothing older survives.
    EXPECT_LE (maxAlpha (view.getTrail()), 33);
    // An eighth of 255 is about 32, so the limit of 33 above leaves one step for rounding. Staying
    // above 0 shows that the newest curve still reaches the trail.
    EXPECT_GT (maxAlpha (view.getTrail()), 0);
    EXPECT_FALSE (isBlank (image));
    view.removeFromDesktop();
}

TEST_F (SpectrumView, WhenTheAudioStopsTheTrailGreysAndActivityFallsTo0In20Paints)
{
    FFTGraphView view (&fft);
    test::modui::show (view, 300, 300);
    paintWithAudio (view, 10);
    ASSERT_FLOAT_EQ (view.getActivity(), 100.0f) << "ten paints with audio: 10 each";

    // The last block arrived long ago.
    fft.lastActivityTime = Time::getMillisecondCounter() - 1000;
    // Each paint without audio takes 5 off: 95 after the first, 50 after the tenth, 0 after the
    // twentieth. Checking each step catches a fall of the wrong shape, not just a wrong end value.
    for (int paint = 1; paint <= 20; ++paint)
    {
        // A plain snapshot, since paintWithAudio() would send new noise through the analyser.
        snapshot (view);
        EXPECT_FLOAT_EQ (view.getActivity(), 100.0f - 5.0f * (float) paint) << paint;
    }
    const auto& trail = view.getTrail();
    int coloured = 0, visible = 0;
    // Every third pixel in both directions is sample enough, a ninth of the picture.
    for (int y = 0; y < trail.getHeight(); y += 3)
        for (int x = 0; x < trail.getWidth(); x += 3)
        {
            const auto c = trail.getPixelAt (x, y);
            // A transparent pixel has no visible colour, so it counts neither as trail nor as
            // grey.
            if (c.getAlpha() == 0)
                continue;
            ++visible;
            // A saturation up to 0.02 still passes as grey, which leaves room for rounding in
            // faint pixels.
            if (c.getSaturation() > 0.02f)
                ++coloured;
        }
    EXPECT_GT (visible, 0) << "the trail is still there";
    EXPECT_EQ (coloured, 0) << "and grey";
    view.removeFromDesktop();
}

TEST_F (SpectrumView, ASpectrumWithoutValuesDrawsNothing)
{
    FFTGraphView view (&fft);
    test::modui::show (view, 300, 300);
    // A curve and a trail must be on show first, or the blank picture below would pass without
    // anything having been cleared.
    ASSERT_FALSE (isBlank (paintWithAudio (view, 2)));

    // One entry per point of the view. A negative value stands for a point without a reading.
    std::vector<float> none ((size_t) view.getNumPoints(), -1.0f);
    view.buildCurve (none.data(), (int) none.size());
    EXPECT_TRUE (view.getCurve().isEmpty());
    EXPECT_TRUE (isBlank (snapshot (view))) << "neither the old curve nor the trail";

    // Gaps and non-finite values are skipped; the rest still spans the view.
    std::vector<float> some ((size_t) view.getNumPoints(), -1.0f);
    some[10] = 1.0f;
    some[11] = std::numeric_limits<float>::infinity();
    some[12] = std::numeric_limits<float>::quiet_NaN();
    // Points 10 and 200 hold the only usable values, with an infinity and a NaN right after the
    // first. The bounds must still be the full 300 by 300, so a bad value may neither cut the
    // curve short nor spoil its scale. The index needs getNumPoints() to be above 200.
    some[200] = 3.0f;
    view.buildCurve (some.data(), (int) some.size());
    const auto bounds = view.getCurve().getBounds();
    EXPECT_FLOAT_EQ (bounds.getX(), 0.0f);
    EXPECT_FLOAT_EQ (bounds.getRight(), 300.0f);
    EXPECT_FLOAT_EQ (bounds.getY(), 0.0f);
    EXPECT_FLOAT_EQ (bounds.getBottom(), 300.0f);
    view.removeFromDesktop();
}

TEST_F (SpectrumView, AnAnalyserEditorShowsItsSpectrum)
{
    std::unique_ptr<Component> editor (fft.createUI());
    auto* view = dynamic_cast<FFTGraphView*> (editor.get());
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getBounds(), Rectangle<int> (0, 0, 300, 300));
    // Both start as true, so the false checked below has to come from the view.
    bool self = true, children = true;
    view->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self) << "clicks reach the component beneath";
}

TEST_F (SpectrumView, ArtefactsInBothThemes)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    const std::pair<const char*, Colour> themes[] = { { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } };
    for (const auto& theme : themes)
    {
        // The seed belongs to the default look and feel, which outlives this test, so it has to be
        // set before the view is built and put back after the loop.
        sheet->setSeedColour (theme.second);
        test::modui::Backdrop backdrop (std::make_unique<FFTGraphView> (&fft));
        test::modui::show (backdrop, 400, 250);
        const auto image = paintWithAudio (backdrop, 12); // a trail builds up
        // More than 500 of the 100000 pixels must be clearly coloured, which a backdrop with a
        // missing or grey curve would not reach.
        EXPECT_GT (countPixels (image, image.getBounds(), [] (Colour c) { return c.getSaturation() > 0.3f; }), 500) << theme.first;
        writeArtefact (image, String ("spectrum-view-pink-") + theme.first);
    }
    // Later tests paint with the same style sheet. The checks inside the loop are EXPECTs, which
    // carry on after a failure, so this line is still reached.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

//==============================================================================
namespace
{
    class SpectrogramView : public test::DataRootsTest
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }
        // Gives each array its own formula, so a mode that reads the wrong array returns a number
        // that matches no other case: at index 32, for example, the two cepstra hold 36 and 132.
        static FFTFrame makeFrame()
        {
            FFTFrame frame (1024);
            for (size_t i = 0; i < frame.bins.size(); ++i)
                frame.bins[i] = { 0.001f * (float) i, 0.5f, 0.3f, 0.0f, 0.0f };
            for (size_t i = 0; i < FFTFrame::numMel; ++i)
            {
                frame.melValues[i] = 0.01f * (float) i;
                frame.melChange[i] = -0.02f * (float) i;
            }
            for (size_t i = 0; i < FFTFrame::numCepstrum; ++i)
            {
                frame.cepstrum[i] = 4.0f + (float) i;
                frame.melChangeCepstrum[i] = 100.0f + (float) i;
            }
            // Marks the frame as computed, like one the history has filled itself.
            frame.empty = false;
            return frame;
        }
    };
}

TEST_F (SpectrogramView, EachModeReadsItsOwnValues)
{
    const auto frame = makeFrame();
    const float v = 0.5f;
    // The bins are spaced evenly from 20 Hz to 20 kHz while v runs along the mel scale, hence the
    // detour through a frequency. For 800 Hz this gives 512 * 780 / 19980 = 19.99, cut down to bin
    // 19.
    const int bin = (int) (512.0f * (convertSpectrumFullRange_Mel (20.0f, 20000.0f, v) - 20.0f) / 19980.0f);
    struct Case { int mode; float expected; const char* what; };
    // At v = 0.5 the mel arrays are read at 0.5 * 128 = 64 and the cepstra at 0.5 * 64 = 32. The
    // phase case also needs the bin's magnitude to be above 0.01, which holds from bin 11 up.
    const Case cases[] = {
        { Spectrogram::fftMagnitude, 0.001f * (float) bin, "the bin of 800 Hz on 20 Hz .. 20 kHz" },
        { Spectrogram::fftPhase, 1.5f, "phase + 1 above magnitude 0.01" },
        { Spectrogram::fftChange, 0.3f, "the bin's change" },
        { Spectrogram::melSpectrum, 0.64f, "mel band 64 of 128" },
        { Spectrogram::melChange, -1.28f, "mel change 64" },
        { Spectrogram::cepstrum, 0.25f * 36.0f, "coefficient 32 of 64, a quarter" },
        { Spectrogram::cepstrumChange, 0.25f * 132.0f, "the mel change's coefficient 32, a quarter" },
        { 99, 0.64f, "any other id as the mel spectrum" } };
    for (const auto& c : cases)
        EXPECT_NEAR (Spectrogram::getValueAt (frame, v, c.mode), c.expected, 1.0e-5f) << c.what;

    // Outside the arrays: 0.
    EXPECT_EQ (Spectrogram::getValueAt (frame, 1.0f, Spectrogram::melSpectrum), 0.0f);
    // v = 1 points one past the last entry, 128 in an array of 0..127 and 64 in one of 0..63, so
    // the range check has to come before the read.
    EXPECT_EQ (Spectrogram::getValueAt (frame, 1.0f, Spectrogram::cepstrum), 0.0f);

    // A quiet bin's phase draws black.
    auto quiet = frame;
    // Only the magnitude changes. The phase is still 0.5, so a result of 0 can come from nothing
    // but the magnitude limit.
    for (auto& b : quiet.bins)
        b.magnitude = 0.005f;
    EXPECT_EQ (Spectrogram::getValueAt (quiet, v, Spectrogram::fftPhase), 0.0f);

    // The view reads the box's mode.
    FFT_History* none = nullptr;
    // The view is built without a history: the mode box and a frame passed in by the caller are
    // all this part needs.
    Spectrogram view (none);
    ASSERT_EQ (view.getModeBox().getNumItems(), 7);
    EXPECT_EQ (view.getModeBox().getItemText (6), "MFCC Change");
    EXPECT_EQ (view.getModeBox().getSelectedId(), 1);
    view.getModeBox().setSelectedId (Spectrogram::cepstrumChange, dontSendNotification);
    // With the box on the mel change's cepstrum the view should give 0.25 * 132 = 33, far from the
    // mel spectrum's 0.64.
    EXPECT_NE (view.getValueAt (frame, v), Spectrogram::getValueAt (frame, v, Spectrogram::melSpectrum));
}

TEST_F (SpectrogramView, TheMelChangeCarriesItsOwnCepstrum)
{
    test::spectra::FilledHistory filled;
    filled.fill (test::spectra::sweep (100.0, 8000.0, test::spectra::FilledHistory::bar, 0.5f));
    // Taken before the frame is fetched and held until the test ends, so the history cannot
    // rewrite the frame while it is being read.
    const ScopedLock sl (filled.history->getLock());
    // Frame 40 is among the computed frames 0..63. Around its position, 40 * 750 = 30000 samples,
    // the sweep has climbed to about 393 Hz and is still rising, so neighbouring frames differ.
    const auto* frame = filled.history->getFrame (40);
    ASSERT_NE (frame, nullptr);
    ASSERT_FALSE (frame->empty);
    float changeEnergy = 0.0f, difference = 0.0f;
    // Coefficient 0 stays out of the sums and is checked on its own below.
    for (size_t k = 1; k < FFTFrame::numCepstrum; ++k)
    {
        changeEnergy += std::abs (frame->melChangeCepstrum[k]);
        difference += std::abs (frame->melChangeCepstrum[k] - frame->cepstrum[k]);
    }
    EXPECT_GT (changeEnergy, 0.0f) << "a sweep changes from frame to frame";
    // The limit is a share of the change's own size, so it holds at any signal level. A plain copy
    // of the frame's cepstrum would give a difference of 0.
    EXPECT_GT (difference, 0.1f * changeEnergy) << "not the cepstrum of the mel values";
    EXPECT_EQ (frame->melChangeCepstrum[0], 0.0f);
}

TEST_F (SpectrogramView, FramesNeverComputedDrawNothingAndThePlayLineMarksTheWriteIndex)
{
    // An analyser without a bar buffer: the history moves on, its frames stay empty.
    test::ScopedTransport transport;
    FFTProcessor source;
    FFT_History history (source);
    transport.set (2.0);
    history.poll();
    // Beat 2 of a 4-beat bar is halfway through 128 frames, hence 64.
    ASSERT_EQ (history.getCurrentFrame(), 64);

    Spectrogram view (&history);
    test::fxui::OnScreen screen (view, 300, 600);
    const auto image = screen.snapshot();
    EXPECT_EQ (view.getDrawnIndex(), 64);
    EXPECT_TRUE (isBlank (view.getPicture())) << "empty frames leave their columns as they were";

    // The gold line at 64 / 128 of the width.
    const auto isGold = [] (Colour c) { return c.getRed() > 120 && c.getGreen() > 90 && c.getBlue() + 60 < c.getRed(); };
    // 64 / 128 of 300 px is x 150. The pixel ten to the left must not be gold, which rules out a
    // wide band or a gold background.
    EXPECT_TRUE (isGold (image.getPixelAt (150, 300))) << image.getPixelAt (150, 300).toString();
    EXPECT_FALSE (isGold (image.getPixelAt (140, 300)));
}

TEST_F (SpectrogramView, TheGridMarksTheDecadesStepsAndLabelsThreeOfThem)
{
    const auto& grid = Spectrogram::getGridFrequencies();
    ASSERT_FALSE (grid.empty());
    EXPECT_EQ (grid.front(), 30.0f);
    EXPECT_EQ (grid.back(), 20000.0f);
    for (float f : { 90.0f, 100.0f, 900.0f, 1000.0f, 9000.0f, 10000.0f, 12000.0f, 18000.0f })
        EXPECT_NE (std::find (grid.begin(), grid.end(), f), grid.end()) << f;
    EXPECT_EQ (std::find (grid.begin(), grid.end(), 11000.0f), grid.end()) << "2 kHz steps from 10 kHz";
    // 30 to 90 in tens makes 7, 100 to 900 in hundreds 9, 1000 to 9000 in thousands 9, and 10000
    // to 20000 in steps of 2000 makes 6: 31 in all.
    EXPECT_EQ (grid.size(), (size_t) (7 + 9 + 9 + 6));

    test::ScopedTransport transport;
    // No audio reaches this analyser, so no frame colours disturb the brightness comparisons
    // below.
    FFTProcessor source;
    FFT_History history (source);
    Spectrogram view (&history);
    const int W = 300, H = 600;
    test::fxui::OnScreen screen (view, W, H);
    const auto image = screen.snapshot();

    // High frequencies are at the top. One that converts to 0.75 lands on row (1 - 0.75) * 600 =
    // 150. The cut to a whole row must match the view's own, or the lines would be looked for one
    // row off.
    const auto rowOf = [H] (float f) { return (int) ((1.0f - melSpectrumRange.convertTo0to1 (f)) * (float) H); };
    // A set, because two grid frequencies may fall on the same row.
    std::set<int> lines;
    for (float f : grid)
        lines.insert (rowOf (f));
    // Each line is lighter than the rows beside it that are no line; none elsewhere.
    const int x = 200;
    // Leaves out three rows at each end, which keeps both neighbours inside the image.
    for (int y = 3; y < H - 3; ++y)
    {
        const bool isLine = lines.count (y) > 0;
        const int neighbour = lines.count (y + 1) == 0 ? y + 1 : y - 1;
        // A row between two lines has no plain row to be compared with, so it is passed over.
        if (lines.count (y + 1) > 0 && lines.count (y - 1) > 0)
            continue;
        const float lift = brightnessAt (image, x, y) - brightnessAt (image, x, neighbour);
        // The two limits leave a gap between 0.015 and 0.02, so a row cannot pass both as a line
        // and as background.
        if (isLine)
            EXPECT_GT (lift, 0.02f) << "line at row " << y;
        else if (lines.count (neighbour) == 0)
            EXPECT_LT (std::abs (lift), 0.015f) << "no line at row " << y;
    }

    // Labels at 100, 1000 and 10000 Hz only, in the left margin.
    const auto labelInk = [&] (float f)
    {
        // A box of 26 by 12 pixels centred on the line's row. The reference brightness is taken 12
        // rows further down, outside the box.
        const auto area = Rectangle<int> (4, rowOf (f) - 6, 26, 12).getIntersection (image.getBounds());
        const auto base = brightnessAt (image, 17, rowOf (f) + 12);
        return countPixels (image, area, [base] (Colour c) { return c.withAlpha (1.0f).getBrightness() > base + 0.08f; });
    };
    for (float f : { 100.0f, 1000.0f, 10000.0f })
        EXPECT_GT (labelInk (f), 5) << f;
    // These frequencies have grid lines but no label. The count of 0 also shows that a line by
    // itself stays under the 0.08 step and is not taken for ink.
    for (float f : { 200.0f, 2000.0f, 400.0f })
        EXPECT_EQ (labelInk (f), 0) << f;
    writeArtefact (image, "spectrogram-grid");
}

TEST_F (SpectrogramView, EachFrameIsTwoPixelsWideIn256PxAndAModeChangeRecoloursOnlyNewColumns)
{
    // Frames every 750 samples, 512 long: loud noise in even frames, silence in odd ones.
    test::spectra::FilledHistory filled (512);
    // Held through a shared pointer because nextFloat() changes the generator, while a lambda's
    // by-value captures are const.
    auto random = std::make_shared<Random> (11);
    filled.fill ([random] (int s, int) { return (s / 750) % 2 == 0 ? 1.6f * random->nextFloat() - 0.8f : 0.0f; });
    ASSERT_EQ (filled.history->getNumFrames(), 128);
    ASSERT_EQ (filled.history->getCurrentFrame(), 64);

    Spectrogram view (filled.history.get());
    test::modui::show (view, 256, 200);
    const auto image = snapshot (view);
    // The picture keeps one column per frame. The 256 px view stretches it, which gives each frame
    // its two pixels.
    ASSERT_EQ (view.getPicture().getWidth(), 128);
    ASSERT_EQ (view.getPicture().getHeight(), 200);

    const auto columnBrightness = [&image] (int x)
    {
        float sum = 0.0f;
        // Averages 120 rows from the middle of the view, since the noise makes single pixels
        // uneven.
        for (int y = 40; y < 160; ++y)
            sum += brightnessAt (image, x, y);
        return sum / 120.0f;
    };
    // Frames 16 to 61 compare x 32 to 124. That stays right of the labels in the left margin and
    // short of the play line at 2 * 64 = 128.
    for (int m = 16; m < 62; ++m)
    {
        const float a = columnBrightness (2 * m), b = columnBrightness (2 * m + 1), next = columnBrightness (2 * m + 2);
        EXPECT_NEAR (a, b, 0.03f) << "frame " << m << " covers two columns";
        EXPECT_GT (std::abs (b - next), 0.15f) << "frame " << m << " ends after two columns";
        if (m % 2 == 0)
            EXPECT_GT (b, next) << m;
    }

    // Mode 4 from now on: the first half keeps its colours, the second half gets the new ones.
    const auto before = view.getPicture().createCopy();
    // The copy above has to be a real one, because JUCE images share their pixels when assigned
    // and would change along with the view. No notification is sent: the view reads the box when
    // it draws.
    view.getModeBox().setSelectedId (Spectrogram::melSpectrum, dontSendNotification);
    filled.completeBar();
    ASSERT_EQ (filled.history->getCurrentFrame(), 0);
    snapshot (view);
    EXPECT_EQ (view.getDrawnIndex(), 0);
    const auto& after = view.getPicture();
    EXPECT_EQ (countDifferences (before.getClippedImage ({ 0, 0, 64, 200 }), after.getClippedImage ({ 0, 0, 64, 200 })), 0);
    // Columns 66 to 125 keep two columns away from the seam at 64 and from the right edge. Of
    // their 12000 pixels up to 10 may be left undrawn.
    EXPECT_GT (countPixels (after, { 66, 0, 60, 200 }, [] (Colour c) { return c.getAlpha() == 255; }), 60 * 200 - 10);
    // The same columns were empty before the mode change, so their pixels can only come from the
    // new mode.
    EXPECT_TRUE (isBlank (before.getClippedImage ({ 66, 0, 60, 200 })));
    view.removeFromDesktop();
}

TEST_F (SpectrogramView, ArtefactsOfThreeModesInBothThemes)
{
    test::spectra::FilledHistory filled;
    // Half a bar long, because fill() computes just the frames of the first half. The sweep
    // reaches 12 kHz as they end.
    const auto sweep = test::spectra::sweep (60.0, 12000.0, test::spectra::FilledHistory::bar / 2, 0.5f);
    const auto noise = test::spectra::pinkNoise (0.1f);
    filled.fill ([&] (int s, int ch) { return sweep (s, ch) + noise (s, ch); });
    for (int mode : { Spectrogram::fftMagnitude, Spectrogram::melSpectrum, Spectrogram::cepstrum })
    {
        const auto images = test::modui::artefactsInBothThemes ("spectrogram-mode-" + String (mode), 512, 256, [&]
        {
            // Each theme gets a newly built view, while the history behind them is shared and must
            // outlive them.
            auto view = std::make_unique<Spectrogram> (filled.history.get());
            view->getModeBox().setSelectedId (mode, dontSendNotification);
            return std::unique_ptr<Component> (std::move (view));
        });
        for (const auto& image : images)
            EXPECT_FALSE (isBlank (image)) << mode;
    }
}

} // namespace spectrum_views_test
