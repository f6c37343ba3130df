#include "IR_Histogram.h"
#include "effects/space/ConvolutionProcessor.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

IR_Histogram::IR_Histogram (ConvolutionProcessor* p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
    startTimer (333);
}

IR_Histogram::~IR_Histogram()
{
    stopTimer();
}

String IR_Histogram::getCaption() const
{
    const int length = processor != nullptr ? processor->getCurrentImpulseLength() : 0;
    if (length <= 0)
        return "No impulse";
    const auto rate = processor->getSampleRate() > 0.0 ? processor->getSampleRate() : 44100.0;
    return File (processor->getImpulseFile()).getFileNameWithoutExtension() + "  "
           + String (roundToInt (1000.0 * length / rate)) + " ms";
}

void IR_Histogram::paint (Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::deepBackgroundColourId));
    g.fillRect (area);

    const int length = processor != nullptr ? processor->getCurrentImpulseLength() : 0;
    const auto rate = processor != nullptr && processor->getSampleRate() > 0.0 ? processor->getSampleRate() : 44100.0;
    const auto longest = ConvolutionProcessor::maxImpulseSeconds * rate;
    const auto fraction = (float) jlimit (0.0, 1.0, (double) length / longest);
    if (fraction > 0.0f)
    {
        auto bar = area.reduced (2.0f).withTrimmedTop (area.getHeight() * 0.5f);
        g.setColour (findColour (StyleSheet::indicatorColourId).withAlpha (0.6f));
        g.fillRect (bar.withWidth (bar.getWidth() * fraction));
    }

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (Font (12.0f));
    g.drawText (getCaption(), area.reduced (30.0f, 2.0f).withHeight (area.getHeight() * 0.5f),
                Justification::centredLeft, true);
    g.setColour (findColour (StyleSheet::outlineColourId));
    g.drawRect (area, 1.0f);
}

void IR_Histogram::timerCallback()
{
    const int length = processor != nullptr ? processor->getCurrentImpulseLength() : 0;
    if (length != shownLength)
    {
        shownLength = length;
        repaint();
    }
}
