/*
 * Draws a scrolling-free spectrogram: the history is a ring of frames, each frame has a fixed
 * column in a cached picture, and a play line marks the current one. Painting first fits the
 * picture to the ring's length and the view's height, then catchUp renders the frames added since
 * the last paint, and the picture is stretched over the view. Height selects the frequency or
 * coefficient and the hue, while the analysis value sets the brightness. The frames are shared
 * with their writer, so they are read only under the history's lock.
 */
#include "Spectrogram.h"
#include "effects/dynamics_eq/FFT_History.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"
#include "core/Constants.h"
#include <cmath>

using namespace juce;

namespace
{
    /** The pixel value for a height v whose frequency lies at binFraction of the 20 Hz to
        20 kHz bin range. */
    float spectrogramValue (const FFTFrame& frame, float v, float binFraction, int mode) noexcept
    {
        // Truncates to an index. A height of exactly 1, the top row, gives count itself, one past
        // the end, which is why every use is range checked and returns 0 there.
        const auto indexIn = [v] (int count) { return (int) ((float) count * v); };
        switch (mode)
        {
            case Spectrogram::fftMagnitude:
            case Spectrogram::fftPhase:
            case Spectrogram::fftChange:
            {
                const int count = (int) frame.bins.size();
                const int bin = (int) ((float) count * binFraction);
                if (! isPositiveAndBelow (bin, count))
                    return 0.0f;
                const auto& b = frame.bins[(size_t) bin];
                if (mode == Spectrogram::fftMagnitude)
                    return b.magnitude;
                // Phase is shown only where the magnitude exceeds 0.01, since the phase of a
                // nearly silent bin is noise. Adding 1 lifts phases from -1 upwards to
                // non-negative values, which catchUp needs to draw them.
                if (mode == Spectrogram::fftPhase)
                    return b.magnitude > 0.01f ? b.phase + 1.0f : 0.0f;
                return b.magnitudeChange;
            }
            case Spectrogram::melChange:
            {
                const int i = indexIn (FFTFrame::numMel);
                return isPositiveAndBelow (i, FFTFrame::numMel) ? frame.melChange[(size_t) i] : 0.0f;
            }
            case Spectrogram::cepstrum:
            case Spectrogram::cepstrumChange:
            {
                const int i = indexIn (FFTFrame::numCepstrum);
                if (! isPositiveAndBelow (i, FFTFrame::numCepstrum))
                    return 0.0f;
                const auto& c = mode == Spectrogram::cepstrum ? frame.cepstrum : frame.melChangeCepstrum;
                // Scaled to a quarter before the common brightness scale: a coefficient of 4
                // becomes 1, which catchUp turns into a level of 0.4.
                return c[(size_t) i] * 0.25f;
            }
            // Plain mel values, also used for any mode id not listed above.
            default:
            {
                const int i = indexIn (FFTFrame::numMel);
                return isPositiveAndBelow (i, FFTFrame::numMel) ? frame.melValues[(size_t) i] : 0.0f;
            }
        }
    }

    float spectrogramBinFraction (float v)
    {
        // Heights are spaced by mel but bins are linear in frequency, so the height is converted
        // to a frequency first: 10010 Hz gives 9990 / 19980 = 0.5, the middle bin.
        return (convertSpectrumFullRange_Mel (20.0f, 20000.0f, v) - 20.0f) / 19980.0f;
    }

    /** Purple with its hue raised by v (wrapping), full saturation, the level as brightness. */
    PixelARGB spectrogramPixel (float v, float level) noexcept
    {
        static const float purpleHue = Colour (0xff800080).getHue();
        float hue = purpleHue + v;
        // Keeps the fractional part. Purple's hue is about 0.833, so v = 0.5 gives 1.333 and wraps
        // to 0.333, a green; v = 1 comes back to purple.
        hue -= std::floor (hue);
        return Colour::fromHSV (hue, 1.0f, level, 1.0f).getPixelARGB();
    }
}

// The initial size is provisional, as paint rescales the picture to the ring and the view. It
// starts cleared, so columns not yet drawn stay transparent over the background; jmax avoids an
// image of zero height.
Spectrogram::Spectrogram (FFT_History* h)
    : history (h),
      picture (Image::ARGB, 1000, jmax (1, (h != nullptr ? h->getFrameSize() : 1024) / 2), true)
{
    modeBox.addItemList ({ "FFT Mag", "FFT Phase", "FFT Change", "Mel FFT", "Mel Change", "MFCC", "MFCC Change" }, 1);
    modeBox.setSelectedId (fftMagnitude, sendNotificationAsync);
    addAndMakeVisible (modeBox);
    // Clicks on the view itself fall through to what lies behind it, while the mode box still
    // receives its own.
    setInterceptsMouseClicks (false, true);
}

Spectrogram::~Spectrogram() = default;

void Spectrogram::resized()
{
    modeBox.setBounds (4, 4, 100, 20);
}

float Spectrogram::getValueAt (const FFTFrame& frame, float v) const
{
    return getValueAt (frame, v, modeBox.getSelectedId());
}

float Spectrogram::getValueAt (const FFTFrame& frame, float v, int mode)
{
    return spectrogramValue (frame, v, spectrogramBinFraction (v), mode);
}

const std::vector<float>& Spectrogram::getGridFrequencies()
{
    static const std::vector<float> frequencies = []
    {
        std::vector<float> f;
        for (float hz = 20.0f;;)
        {
            // The step is added before storing, so 20 itself is left out: 30, 40 ... 100, 200 ...
            // 1000, 2000 ... 10000, 12000 ... 20000. The values are whole numbers that a float
            // holds exactly, which lets paintGrid compare them with ==.
            hz += hz < 100.0f ? 10.0f : hz < 1000.0f ? 100.0f : hz < 10000.0f ? 1000.0f : 2000.0f;
            if (hz > 20000.0f)
                break;
            f.push_back (hz);
        }
        return f;
    }();
    return frequencies;
}

// Renders the frames from drawnIndex up to, but not including, the current one. The history must
// not be null; paint checks that before calling.
void Spectrogram::catchUp()
{
    const int L = history->getNumFrames();
    const int w = history->getCurrentFrame();
    const int rows = picture.getHeight();
    const int width = picture.getWidth();
    if (L <= 0 || rows <= 0 || ! isPositiveAndBelow (w, L))
        return;
    // Starts again from the first frame when the ring has become shorter than the saved position.
    if (! isPositiveAndBelow (drawnIndex, L))
        drawnIndex = 0;
    if (drawnIndex == w)
        return;

    // Heights and bin positions per row, shared by every column of this catch-up.
    std::vector<float> rowV ((size_t) rows), rowBin ((size_t) rows);
    for (int r = 0; r < rows; ++r)
    {
        rowV[(size_t) r] = 1.0f - (float) r / (float) rows;
        rowBin[(size_t) r] = spectrogramBinFraction (rowV[(size_t) r]);
    }
    column.resize ((size_t) rows);
    // Read once, so all columns of this pass share a mode. Columns drawn earlier are not redrawn
    // here and keep the look of the mode they were drawn in.
    const int mode = modeBox.getSelectedId();

    Image::BitmapData pixels (picture, Image::BitmapData::readWrite);
    while (drawnIndex != w)
    {
        bool drawn = false;
        {
            // The history owns its frames and rewrites them under this lock: the column's
            // values are read before it is released.
            const ScopedLock sl (history->getLock());
            const auto* frame = history->getFrame (drawnIndex);
            if (frame != nullptr && ! frame->empty)
            {
                float level = 0.0f;
                for (int r = 0; r < rows; ++r)
                {
                    const float value = spectrogramValue (*frame, rowV[(size_t) r], rowBin[(size_t) r], mode);
                    // A negative value leaves the level of the row above in place, starting from 0
                    // at the top. Otherwise 1.25 gives a level of 0.5, and 2.5 or more gives full
                    // brightness.
                    if (value >= 0.0f)
                        level = jlimit (0.0f, 1.0f, value / 2.5f);
                    column[(size_t) r] = spectrogramPixel (rowV[(size_t) r], level);
                }
                drawn = true;
            }
        }
        if (drawn)
        {
            const int x0 = (int) ((float) width * (float) drawnIndex / (float) L);
            // The range includes the next frame's first column, so no gap appears when the picture
            // is wider than the ring: with 1000 columns and 300 frames, frame 3 fills 10 to 13 and
            // frame 4 starts at 13. jmin keeps the last frame inside the picture.
            const int x1 = jmin (width - 1, (int) ((float) width * (float) (drawnIndex + 1) / (float) L));
            for (int r = 0; r < rows; ++r)
                for (int x = x0; x <= x1; ++x)
                    *reinterpret_cast<PixelARGB*> (pixels.getPixelPointer (x, r)) = column[(size_t) r];
        }
        // Advances even when the frame was null or empty, since the loop would otherwise never
        // end; such a frame's column keeps its old pixels.
        drawnIndex = (drawnIndex + 1) % L;
    }
}

void Spectrogram::paint (Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setGradientFill (ColourGradient (Colours::transparentBlack, 0.0f, 0.0f,
                                       findColour (StyleSheet::surfaceColourId), 0.0f, (float) H, false));
    g.fillAll();
    if (history == nullptr || W <= 0 || H <= 0)
        return;

    const int L = jmax (1, history->getNumFrames());
    // Must come before catchUp, which takes its rows and columns from the picture's size.
    // Rescaling stretches what is already drawn instead of discarding it.
    if (picture.getWidth() != L || picture.getHeight() != H)
        picture = picture.rescaled (L, H);
    catchUp();

    // One frame is a whole number of screen columns: no blending with its neighbours.
    g.setImageResamplingQuality (Graphics::lowResamplingQuality);
    g.drawImage (picture, getLocalBounds().toFloat());

    const float playX = (float) history->getCurrentFrame() / (float) L * (float) W;
    g.setColour (Colour (0xffffd700).withAlpha ((uint8) 128));
    g.drawLine (playX, 4.0f, playX, (float) H - 4.0f, 2.5f);

    paintGrid (g, W, H);
    paintGlowBackground (g, *this);
    paintLitFrame (g);
}

void Spectrogram::paintGrid (Graphics& g, int W, int H) const
{
    g.setFont (Font (11.0f));
    for (const float f : getGridFrequencies())
    {
        const float p = jlimit (0.0f, 1.0f, melSpectrumRange.convertTo0to1 (f));
        // Flips the axis, as y grows downwards: 20 kHz lands at 0 and low frequencies near the
        // bottom.
        const int y = (int) ((1.0f - p) * (float) H);
        // The lines leave the left 30 pixels to the labels and 4 pixels free at the right, so a
        // view of 34 pixels or less gets none.
        if (W - 4 > 30)
        {
            g.setColour (Colours::white.withAlpha ((uint8) 18));
            g.fillRect (30, y, W - 34, 1);
        }
        if (f == 100.0f || f == 1000.0f || f == 10000.0f)
        {
            g.setColour (Colours::white.withAlpha ((uint8) 76));
            g.drawText (String ((int) f), 4, y - 10, 26, 20, Justification::centred, false);
        }
    }
}

void Spectrogram::paintLitFrame (Graphics& g)
{
    // The edge facing away from the display's centre is lit, the more the farther the view
    // sits from it.
    const auto screen = getScreenBounds().toFloat();
    // Without a display the centre is the view's own, the offset is zero and all four edges keep
    // the base brightness.
    Point<float> displayCentre = screen.getCentre();
    if (auto* display = Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        displayCentre = display->userArea.toFloat().getCentre();
    const auto offset = screen.getCentre() - displayCentre;
    const float a = std::atan2 (offset.y, offset.x);
    const float o = jlimit (0.0f, 1.0f, offset.getDistanceFromOrigin() / 200.0f);

    const auto base = findColour (StyleSheet::surfaceColourId);
    const int w = getWidth(), h = getHeight();
    // Edges in the order of their outward directions: right, bottom, left, top.
    const Rectangle<int> edges[] = { { w - 2, 0, 2, h }, { 0, h - 2, w, 2 }, { 0, 0, 2, h }, { 0, 0, w, 2 } };
    for (int k = 0; k < 4; ++k)
    {
        // The cosine compares the offset's direction with the edge's own, a quarter turn apart per
        // edge. A view 200 pixels or more directly to the right of the centre gives 1.5 at the
        // right edge, 0.5 at the left and 1 at the top and bottom.
        const float factor = 1.0f + 0.5f * o * std::cos (a - (float) k * MathConstants<float>::halfPi);
        g.setColour (base.withBrightness (jmin (1.0f, base.getBrightness() * factor)));
        g.fillRect (edges[k]);
    }
}
