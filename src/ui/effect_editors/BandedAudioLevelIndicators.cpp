/*
 * Draws a bar for each of three compressor bands and turns a drag into a new threshold. The timer
 * only asks for a repaint; paint then reads the parameters afresh through valueOf, so no value is
 * stored here. Drawing reads the outer processor's parameters with band 0 at the bottom, while
 * dragging goes through rowAt and thresholdForRow to the inner compressors with row 0 at the top.
 */
#include "BandedAudioLevelIndicators.h"
#include "effects/dynamics_eq/MBandCompressorProcessor.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    constexpr int firstBandParam = 3;
    constexpr int innerThresholdIndex = 3;
}

BandedAudioLevelIndicators::BandedAudioLevelIndicators (MBandCompressorProcessor* p) : processor (p)
{
    startTimer (repaintMs);
}

BandedAudioLevelIndicators::~BandedAudioLevelIndicators()
{
    stopTimer();
}

float BandedAudioLevelIndicators::valueOf (int index) const
{
    auto* param = processor != nullptr ? processor->getParam (index) : nullptr;
    // Clamping keeps the bar widths in barBounds between 0 and the view's width.
    return param != nullptr ? jlimit (0.0f, 1.0f, param->getValue()) : 0.0f;
}

Rectangle<float> BandedAudioLevelIndicators::barBounds (int band) const
{
    const auto w = (float) getWidth();
    // The parameters from index 3 on are split into three equal blocks, one per band: 18
    // parameters would give 5 each, so band 2 would start at 13.
    const int perBand = processor != nullptr ? (processor->getNumParams() - firstBandParam) / 3 : 0;
    const auto t = valueOf (firstBandParam + perBand * band);
    // In a view 200 px wide, a value of 0.25 gives a bar 150 px wide starting at x = 50; a value
    // of 1 gives an empty bar, which paint skips.
    const auto c = (1.0f - t) * w;
    const auto y0 = (float) (80 - 40 * band);
    return { w - c, y0 + 5.0f, c, 30.0f };
}

void BandedAudioLevelIndicators::paint (Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto widget = findColour (StyleSheet::widgetColourId);
    g.setGradientFill (ColourGradient (widget, 0.0f, 0.0f, findColour (StyleSheet::backgroundColourId), w, 0.0f, false));
    g.fillAll();

    const int perBand = processor != nullptr ? (processor->getNumParams() - firstBandParam) / 3 : 0;
    for (int b = 0; b < 3 && perBand > 0; ++b)
    {
        const auto bar = barBounds (b);
        const auto c = bar.getWidth();
        if (c <= 0.0f)
            continue;
        const auto r = valueOf (firstBandParam + 1 + perBand * b);
        // With r = 0 the gradient runs to the right edge; with r = 1 it ends 1 px after its start,
        // and that extra pixel keeps the two points apart.
        g.setGradientFill (ColourGradient (widget, w - c, 0.0f, findColour (StyleSheet::deepBackgroundColourId),
                                           w + 1.0f - r * c, 0.0f, false));
        g.fillRect (bar);
        g.setColour (widget);
        g.drawRect (bar.withWidth (c + 1.0f), 1.0f);
    }

    g.setColour (findColour (StyleSheet::textColourId));
    g.drawRect (0.0f, 0.0f, w, h - 1.0f, 1.0f);
}

int BandedAudioLevelIndicators::rowAt (float y) const noexcept
{
    const int third = getHeight() / 3;
    // A view under 3 px high has no rows (and no division by zero).
    if (third <= 0)
        return -1;
    // The division drops the remainder: at a height of 100 a third is 33, so y = 99 gives row 3
    // and returns -1.
    const int row = (int) (y / (float) third);
    return isPositiveAndBelow (row, 3) ? row : -1;
}

MidiParam* BandedAudioLevelIndicators::thresholdForRow (int row) const
{
    if (processor == nullptr)
        return nullptr;
    CompressorProcessor* inner[] = { &processor->hiBand, &processor->midBand, &processor->loBand };
    return isPositiveAndBelow (row, 3) ? inner[row]->getParam (innerThresholdIndex) : nullptr;
}

void BandedAudioLevelIndicators::mouseDrag (const MouseEvent& e)
{
    if (getWidth() <= 0)
        return;
    if (auto* threshold = thresholdForRow (rowAt (e.position.y)))
        threshold->applyValue (e.position.x / (float) getWidth(), true);
}
