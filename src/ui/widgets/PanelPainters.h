#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Stateless painters shared by the program's panels, buttons, frames and curve graphs. Each
    reads the component's theme colours through findColour, so a colour-shifting view supplies
    its shifted colours; several take their light direction from where the component sits on
    its display. Called from paint, message thread. */

/** A title strip over r: radial gradient from 10020 to 10001, centred title in 10008, a rule
    along the bottom edge. */
void paintTitledPanel (juce::Graphics& g, juce::Component& c, const juce::String& title, juce::Rectangle<float> r);

/** A rounded header box in 10031 over r with the label centred in 10032. */
void paintSectionHeader (juce::Graphics& g, juce::Component& c, const juce::String& label, juce::Rectangle<float> r);

/** Where paintGlowBackground's radial gradient runs for c (local pixels) and its colours. */
struct GlowLayout
{
    juce::Colour inner, outer;
    juce::Point<float> centre, edge;
};
GlowLayout getGlowLayout (const juce::Component& c);

/** A soft radial glow in 10006 halfway to white over the clip area, its centre pulled from
    the middle of c towards the centre of the display; sized as for at least 200 x 200. */
void paintGlowBackground (juce::Graphics& g, juce::Component& c);

/** 4-pixel shaded strips in 10001 along the four edges of c. */
void paintShadedFrame (juce::Graphics& g, juce::Component& c);

/** The light angle of paintRaisedFace, radians: from c's centre towards the top middle of its
    display. */
float getLightAngle (const juce::Component& c);

/** A rounded face filled with a lit gradient of base (10001 of c when base is transparent
    black) with a lit 1-pixel rim; desaturated while disabled, brighter while hovered and
    when c is itself a desktop window. */
void paintRaisedFace (juce::Graphics& g, juce::Component& c, juce::Colour base = juce::Colour());

/** The same painter under the names other views use. */
inline void paintPanelBackground (juce::Graphics& g, juce::Component& c, juce::Colour base = juce::Colour())
{
    paintRaisedFace (g, c, base);
}
inline void paintLitPanel (juce::Graphics& g, juce::Component& c, juce::Colour base = juce::Colour())
{
    paintRaisedFace (g, c, base);
}

/** A rounded panel of col over r with a two-pass radial-gradient rim. */
void paintShiftingGradient (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour col);

/** A rounded panel over c with a horizontal two-tone gradient of 10001 and a rim in 10002. */
void paintTwoTonePanel (juce::Graphics& g, juce::Component& c);

/** Fills c in 10034, maps curve (value coordinates) into c with margin m so that it always
    covers rangeStart .. rangeEnd and x = 0, fills the area between it and baselineValue and
    strokes it. Returns the mapping; the identity, with nothing drawn, when c is narrower than
    20 pixels or the curve has no width. */
juce::AffineTransform paintCurveGraph (juce::Graphics& g, juce::Component& c, juce::Path curve,
                                       float rangeStart, float rangeEnd, float baselineValue, float margin);

/** The area between the curve's first sub-path and the line y = baselineY, left open. */
juce::Path makeAreaUnderCurve (const juce::Path& curve, float baselineY);
