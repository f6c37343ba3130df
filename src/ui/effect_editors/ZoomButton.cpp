/*
 * Turns a drag into zoom changes measured from the value at the press, and sizes the icon from the
 * current zoom. The press has to come first, since each drag event adds its whole offset to that
 * stored value, so limits applied by the setter don't build up an error.
 */
#include "ZoomButton.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

ZoomButton::ZoomButton (std::function<float()> get, std::function<void (float)> set, float step)
    : getZoom (std::move (get)), setZoom (std::move (set)), stepsPerPixel (step)
{
}

void ZoomButton::mouseDown (const MouseEvent&) { zoomAtDown = getZoom(); }

void ZoomButton::mouseDrag (const MouseEvent& e)
{
    const auto dx = (float) roundToInt (e.position.x - e.mouseDownPosition.x);
    const auto dy = (float) roundToInt (e.position.y - e.mouseDownPosition.y);
    setZoom (zoomAtDown + stepsPerPixel * dx - stepsPerPixel * dy);
    repaint();
}

Rectangle<float> ZoomButton::getIconArea() const
{
    const auto w = (float) getWidth();
    // Half the icon's side: 0.25 w at zoom 100 and 0.48 w at 2100, just inside the half width.
    const float d = w * (0.25f + 0.23f * (getZoom() - 100.0f) / 2000.0f);
    const float e = w / 2.0f - d;
    return { e, e, 2.0f * d, 2.0f * d };
}

void ZoomButton::paint (Graphics& g)
{
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        sheet->zoomInIcon.drawWithin (g, getIconArea(), RectanglePlacement::stretchToFit, 1.0f);
}
