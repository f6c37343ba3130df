/*
 * Wires a pair of buttons to one switch parameter, each click writing 1 for peak or 0 for RMS
 * inside a host gesture.
 */
#include "DetectorButtons.h"
#include "core/MidiParam.h"

using namespace juce;

void applySwitchAsHostEdit (MidiParam* parameter, bool on)
{
    if (parameter == nullptr)
        return;
    parameter->beginGesture();
    parameter->applyValue (on ? 1.0f : 0.0f, true);
    parameter->endGesture();
}

void setUpDetectorButtons (TextButton& peak, TextButton& rms, std::function<MidiParam*()> usePeak, std::function<void()> after)
{
    struct Detector
    {
        TextButton& button;
        const char* tip;
        Colour on;
        bool peak;
    };
    for (auto d : { Detector { peak, "Peak Mode\nUse Peak as the trigger", Colour (0xff8b0000), true },
                    Detector { rms, "RMS Mode\nUse RMS as the trigger", Colour (0xff90ee90), false } })
    {
        d.button.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
        d.button.setTooltip (d.tip);
        d.button.setColour (TextButton::buttonColourId, Colour (0xff555555));
        d.button.setColour (TextButton::buttonOnColourId, d.on);
        d.button.getProperties().set ("square", true);
        // The handler outlives the loop's d, so it copies the flag and both callables. usePeak is
        // asked again at each click, so it may return another parameter or null; after must hold a
        // function, as calling an empty one throws.
        d.button.onClick = [usePeak, after, isPeak = d.peak] {
            applySwitchAsHostEdit (usePeak(), isPeak);
            after();
        };
    }
}
