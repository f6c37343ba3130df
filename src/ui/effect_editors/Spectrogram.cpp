#include "Spectrogram.h"
#include "effects/dynamics_eq/FFT_History.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"
#include "core/Constants.h"
#include <cmath>

using namespace juce;

Spectrogram::Spectrogram (FFT_History* h)
    : history (h),
      picture (Image::ARGB, 1000, jmax (1, (h != nullptr ? h->getFrameSize() : 1024) / 2), true)
{
    modeBox.addItemList ({ "FFT Mag", "FFT Phase", "FFT Change", "Mel FFT", "Mel Change", "MFCC", "MFCC Change" }, 1);
    modeBox.setSelectedId (1, sendNotificationAsync);
    addAndMakeVisible (modeBox);
    setInterceptsMouseClicks (false, true);
}

Spectrogram::~Spectrogram() = default;

void Spectrogram::resized()
{
    modeBox.setBounds (4, 4, 100, 20);
}

float Spectrogram::getValueAt (const FFTFrame& frame, float v) const
{
    const int mode = modeBox.getSelectedId();
    const auto indexIn = [v] (int count) { return (int) ((float) count * v); };
    if (mode >= 1 && mode <= 3)
    {
        const float f = convertSpectrumFullRange_Mel (20.0f, 20000.0f, v);
        const int count = (int) frame.bins.size();
        const int bin = (int) ((float) count * (f - 20.0f) / 19980.0f);
        if (! isPositiveAndBelow (bin, count))
            return 0.0f;
        const auto& b = frame.bins[(size_t) bin];
        if (mode == 1)
            return b.magnitude;
        if (mode == 2)
            return b.magnitude > 0.01f ? b.phase + 1.0f : 0.0f;
        return b.magnitudeChange;
    }
    if (mode == 5)
    {
        const int i = indexIn (FFTFrame::numMel);
        return isPositiveAndBelow (i, FFTFrame::numMel) ? frame.melChange[(size_t) i] : 0.0f;
    }
    if (mode == 6)
    {
        const int i = indexIn (FFTFrame::numCepstrum);
        return isPositiveAndBelow (i, FFTFrame::numCepstrum) ? frame.cepstrum[(size_t) i] * 0.25f : 0.0f;
    }
    // "Mel FFT", and "MFCC Change", which has no values of its own.
    const int i = indexIn (FFTFrame::numMel);
    return isPositiveAndBelow (i, FFTFrame::numMel) ? frame.melValues[(size_t) i] : 0.0f;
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
    if (picture.getWidth() != L || picture.getHeight() != H)
        picture = picture.rescaled (L, H);

    const int w = history->getCurrentFrame();
    const int rows = picture.getHeight();
    while (drawnIndex != w && isPositiveAndBelow (drawnIndex, L))
    {
        const int x0 = (int) ((float) picture.getWidth() * (float) drawnIndex / (float) L);
        const int x1 = jmin (picture.getWidth() - 1, (int) ((float) picture.getWidth() * (float) (drawnIndex + 1) / (float) L));
        float level = 0.0f;
        // One lock per column: the history's thread waits at most one column's reading.
        const ScopedLock sl (history->getLock());
        auto* frame = history->getFrame (drawnIndex);
        for (int r = 0; r < rows; ++r)
        {
            const float v = 1.0f - (float) r / (float) rows;
            const float value = frame != nullptr ? getValueAt (*frame, v) : -1.0f;
            if (value >= 0.0f)
                level = jlimit (0.0f, 1.0f, value / 2.5f);
            float hue = Colour (0xff800080).getHue() + v;
            const auto c = Colour (0xff800080).withHue (hue - std::floor (hue)).withBrightness (level).withAlpha ((uint8) 255);
            for (int x = x0; x <= x1; ++x)
                picture.setPixelAt (x, r, c);
        }
        drawnIndex = (drawnIndex + 1) % L;
    }

    g.drawImage (picture, getLocalBounds().toFloat());

    const float playX = (float) w / (float) L * (float) W;
    g.setColour (Colour (0xffffd700).withAlpha ((uint8) 128));
    g.drawLine (playX, 4.0f, playX, (float) H - 4.0f, 2.5f);

    for (float f = 20.0f; f <= 20000.0f;)
    {
        f += f < 100.0f ? 10.0f : f < 1000.0f ? 100.0f : f < 10000.0f ? 1000.0f : 2000.0f;
        if (f > 20000.0f)
            break;
        const float p = jlimit (0.0f, 1.0f, melSpectrumRange.convertTo0to1 (f));
        const int y = (int) ((1.0f - p) * (float) H);
        if (W - 4 > 30)
        {
            g.setColour (Colours::white.withAlpha ((uint8) 18));
            g.fillRect (30, y, W - 34, 1);
        }
        if (f == 100.0f || f == 1000.0f || f == 10000.0f)
        {
            g.setColour (Colours::white.withAlpha ((uint8) 76));
            g.setFont (Font (11.0f));
            g.drawText (String ((int) f), 4, y - 10, 26, 20, Justification::centred, false);
        }
    }

    paintGlowBackground (g, *this);
    g.setColour (findColour (StyleSheet::surfaceColourId));
    g.drawRect (getLocalBounds(), 2);
}
