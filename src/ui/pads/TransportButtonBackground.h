#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The face shared by the transport module's play and stop buttons: a soft radial light in the
    button's text-button colour (its on colour when on or when its property "alwaysOn" is set),
    square or with rounded corners by its property "square", with a darker 1-pixel outline.
    Nothing for buttons under 10 x 10 pixels. Message thread. */
void drawTransportButtonBackground (juce::Graphics& g, juce::Component& button, bool highlighted, bool on);
