/*
 * Shows a bare panel frame that a timer repaints, and words a caption about the loaded impulse for
 * others to display.
 */
#include "IR_Histogram.h"
#include "effects/space/ConvolutionProcessor.h"
#include "ui/widgets/ImageBox.h"

using namespace juce;

IR_Histogram::IR_Histogram (ConvolutionProcessor* p) : processor (p)
{
    // Not opaque: the panel routine draws only a frame, so the parent shows through.
    setInterceptsMouseClicks (false, false);
    startTimer (repaintMs);
}

IR_Histogram::~IR_Histogram()
{
    stopTimer();
}

// A null processor counts as length 0. Samples become milliseconds, at 44100 Hz when no rate is
// set yet: 22050 samples then give 500 ms.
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
    paintHoverPanel (g, *this);
}
