/*
 * Draws an auto filter's response curve into the graph's image and keeps two selectors in step
 * with the filter's band. A pick goes through typePicked or orderPicked to the processor, and
 * refreshFromProcessor then reads the band back; change messages from the processor take the same
 * way back. For drawing, graphChanged tells whether the curve is out of date, and renderGraph
 * fetches the path, derives its transform and passes both to paintResponse. Hovering only fades
 * the selectors, and only after showTypeSelector has switched that on.
 */
#include "FilterGraph.h"
#include "effects/dynamics_eq/AutoFilterProcessor.h"
#include "FFTGraphView.h"
#include "ui/widgets/StyleSheet.h"
#include <cmath>

using namespace juce;

namespace
{
    constexpr int freqIndex = 2, resIndex = 3;
    // The two arrays are paired by position; the id is the order value handed to setOrder, the
    // name only its label.
    constexpr int orderIds[] = { 1, 2, 4, 8 };
    constexpr const char* orderNames[] = { "12", "24", "48", "96" };
}

FilterGraph::FilterGraph (AutoFilterProcessor* p)
    : XY_Graph (p, freqIndex, resIndex), filter (p)
{
    keepsWholePicture = true;
    for (size_t i = 0; i < std::size (orderIds); ++i)
        orderBox.addItem (orderNames[i], orderIds[i]);
    // Added without being made visible, so the box first appears through a hover fade.
    addChildComponent (orderBox);
    orderBox.onChange = [this] { orderPicked(); };

    // The icons are the look and feel's; without it the items keep their ids, drawn blank.
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    // Entry id - 1 belongs to filter type id, so the order here must follow the type numbers: the
    // peak icon at position 6 is type 7.
    const DrawablePath* icons[] = { sheet != nullptr ? &sheet->lowPassIcon : nullptr,
                                    sheet != nullptr ? &sheet->highPassIcon : nullptr,
                                    sheet != nullptr ? &sheet->bandPassIcon : nullptr,
                                    sheet != nullptr ? &sheet->notchIcon : nullptr,
                                    sheet != nullptr ? &sheet->lowShelfIcon : nullptr,
                                    sheet != nullptr ? &sheet->highShelfIcon : nullptr,
                                    sheet != nullptr ? &sheet->peakIcon : nullptr };
    const DrawablePath blank;
    for (int id = 1; id <= 7; ++id)
        typeSelector.addItem (icons[id - 1] != nullptr ? *icons[id - 1] : blank, id);
    addChildComponent (typeSelector);
    typeSelector.onChange = [this] (int index) { typePicked (index); };

    if (p != nullptr)
        setSpectrumView (std::make_unique<FFTGraphView> (&p->getAnalyser()));

    // The graph gets no exit event when the pointer leaves from a selector, so the watcher listens
    // there, nested children included.
    orderBox.addMouseListener (&exitWatcher, true);
    typeSelector.addMouseListener (&exitWatcher, true);

    setMouseCursor (MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (false);
    // The selectors stay hidden until an owner shows the type selector (the reverb's graph never does).
    showOnHover = false;
    if (filter != nullptr)
        filter->addChangeListener (this);
    refreshFromProcessor();
}

FilterGraph::~FilterGraph()
{
    if (filter != nullptr)
        filter->removeChangeListener (this);
    // Stops running fades without jumping to their end state, before the selectors they act on are
    // destroyed.
    animator.cancelAllAnimations (false);
    // The watcher is declared after the selectors and so is destroyed before them; it must be off
    // their listener lists by then.
    orderBox.removeMouseListener (&exitWatcher);
    typeSelector.removeMouseListener (&exitWatcher);
}

// The type selector shows at once, while the order box still waits for the first hover.
void FilterGraph::showTypeSelector()
{
    typeSelector.setVisible (true);
    typeSelector.toFront (false);
    showOnHover = true;
    refreshFromProcessor();
}

void FilterGraph::refreshFromProcessor()
{
    if (filter == nullptr)
        return;
    auto& band = filter->getBand();
    {
        // Showing the band's state must not write it back: a loaded type 8 or an order that
        // the box does not list would otherwise be changed by merely opening an editor.
        const ScopedValueSetter<bool> guard (refreshing, true);
        const int type = band.filterType.load();
        // Stays -1 when no item has the band's type, so the selector shows no selection.
        int index = -1;
        for (int i = 0; i < typeSelector.getNumItems(); ++i)
            if (typeSelector.getItemId (i) == type)
                index = i;
        typeSelector.setSelectedId (index);
        orderBox.setSelectedId (band.order.load(), dontSendNotification);
    }
    if (spectrumView != nullptr)
        if (auto* enabled = filter->getEnabledParam())
            spectrumView->setEnabled (enabled->getValueObject()->getValue() != 0.0f);
    repaint();
}

void FilterGraph::setAxes (MidiParam* x, MidiParam* y)
{
    paramX = x;
    paramY = y;
    repaint();
}

void FilterGraph::setSpectrumView (std::unique_ptr<Component> view)
{
    // The old view leaves the child list before the assignment below deletes it.
    if (spectrumView != nullptr)
        removeChildComponent (spectrumView.get());
    spectrumView = std::move (view);
    if (spectrumView == nullptr)
        return;
    spectrumView->setInterceptsMouseClicks (false, false);
    // Position 0 is the back of the child order, which keeps the view behind the selectors.
    addAndMakeVisible (*spectrumView, 0);
    // The graph's size has not changed, so the new view gets its bounds only through this call.
    resized();
    refreshFromProcessor();
}

void FilterGraph::typePicked (int index)
{
    if (refreshing || filter == nullptr)
        return;
    // A negative index is passed on as type 0, unlike orderPicked, which drops an empty selection.
    const int id = index >= 0 ? typeSelector.getItemId (index) : 0;
    filter->setFilterType (id);
    // Reads the band back, so the selector shows what the band holds after the call and not merely
    // what was picked.
    refreshFromProcessor();
}

void FilterGraph::orderPicked()
{
    if (refreshing || filter == nullptr)
        return;
    const int id = orderBox.getSelectedId();
    if (id <= 0)
        return;
    filter->setOrder (id);
    refreshFromProcessor();
}

// ---- drawing -------------------------------------------------------------------------

AffineTransform FilterGraph::responseTransform (Rectangle<float> bounds, int width, int height)
{
    // Path y is minus dB, so the top is the highest gain. A curve from +12 to -60 dB has y from
    // -12 to 60 and is shown from -12 to 24; at a height of 108 that is 100 / 36 = 2.78 px per dB,
    // with 0 dB at 4 + 12 * 2.78 = 37.3. A flat curve gets -6 to 6, which puts 0 dB in the middle
    // at 54.
    auto top = jmin (bounds.getY(), -6.0f);
    const auto bottom = jlimit (6.0f, 24.0f, bounds.getBottom());
    top = jmin (top, bottom);
    // An empty curve gets the identity, since the scale below divides by its width.
    if (bounds.getWidth() <= 0.0f || bottom - top <= 0.0f)
        return {};
    const auto sx = (float) jmax (width - 8, 0) / bounds.getWidth();
    const auto sy = (float) jmax (height - 8, 0) / (bottom - top);
    return AffineTransform (sx, 0.0f, 4.0f - bounds.getX() * sx, 0.0f, sy, 4.0f - top * sy);
}

void FilterGraph::renderGraph()
{
    if (filter == nullptr)
        return;
    const int w = getWidth(), h = getHeight();
    Graphics g (graphImage);
    // Lets the drawing use component coordinates whatever the image's resolution: an image 600 px
    // wide for a graph of 300 is scaled by 2.
    g.addTransform (AffineTransform::scale ((float) graphImage.getWidth() / (float) jmax (1, w),
                                            (float) graphImage.getHeight() / (float) jmax (1, h)));

    // Recomputes only when the band was redesigned; the path is rebuilt once it was cleared.
    filter->refreshResponseCurve (w);
    curvePath = filter->getResponsePath();
    curveTransform = responseTransform (curvePath.getBounds(), w, h);
    paintResponse (g, curvePath, curveTransform, 0.0f);
}

bool FilterGraph::graphChanged()
{
    if (filter == nullptr)
        return false;
    auto& band = filter->getBand();
    // The response holds one point per pixel column, so a count other than the width means that
    // the graph was resized since.
    return band.responseDirty.load() || band.response.size() != getWidth();
}

AffineTransform FilterGraph::paintResponse (Graphics& g, const Path& curve, AffineTransform transform, float baselineValue)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    auto* parent = getParentComponent();
    if (! isEnabled() || parent == nullptr || ! parent->isShowing() || getWidth() < 20
        || curve.getBounds().getWidth() <= 0.0f)
        return {};

    const auto background = findColour (StyleSheet::deepBackgroundColourId);
    g.setColour (background);
    g.fillRect (0.0f, 0.0f, w, h);

    // Transforms a copy, so the caller's curve stays in path units.
    auto drawn = curve;
    drawn.applyTransform (transform);
    float baseX = 0.0f, baselineY = baselineValue;
    transform.transformPoint (baseX, baselineY);
    // A baseline outside the view is moved to its nearest edge, so the fill ends inside the image.
    baselineY = jlimit (0.0f, h, baselineY);

    // Shifts the brightness by half the range and wraps round, so the curve stands out on dark and
    // light backgrounds alike: 0.1 becomes 0.6 and 0.7 becomes 0.2.
    const auto c = background.withBrightness (std::fmod (background.getBrightness() + 0.5f, 1.0f));

    // The area between the curve and the baseline, fading out towards the baseline.
    const auto b = drawn.getBounds();
    Path area;
    area.startNewSubPath (b.getX(), baselineY);
    bool first = true;
    for (Path::Iterator it (drawn); it.next();)
    {
        if (it.elementType == Path::Iterator::closePath)
            continue;
        // Takes the first point of each element, which for a move or a line is its end point.
        const Point<float> pt (it.x1, it.y1);
        // Goes along the baseline to below the curve's first point, so the left side of the area
        // rises vertically.
        if (first)
            area.lineTo (pt.x, baselineY);
        area.lineTo (pt);
        first = false;
    }
    area.lineTo (b.getRight(), baselineY);
    area.closeSubPath();

    const auto edge = c.withRotatedHue (0.1f).withAlpha ((uint8) 168);
    ColourGradient fill (edge, 0.0f, 0.0f, edge, 0.0f, jmax (1.0f, h), false);
    // The vertical gradient has the edge colour at the top and bottom and is transparent at the
    // baseline, so boosts and cuts both grow stronger away from it. A baseline of 37.3 in a height
    // of 108 puts the clear stop at 0.35.
    fill.addColour (jlimit (0.0, 1.0, (double) (baselineY / jmax (1.0f, h))), c.withAlpha (0.0f));
    g.setGradientFill (fill);
    g.fillPath (area);

    // A radial gradient from the centre to the corner: the line is opaque in the middle, 80% at
    // 0.7 of the radius and 20% at the corners.
    ColourGradient stroke (c, w * 0.5f, h * 0.5f, c.withRotatedHue (0.2f).withAlpha ((uint8) 51), 0.0f, 0.0f, true);
    stroke.addColour (0.7, c.withAlpha ((uint8) 204));
    g.setGradientFill (stroke);
    g.strokePath (drawn, PathStrokeType (1.3f));

    ++curvesDrawn;
    return transform;
}

void FilterGraph::paintOverlay (Graphics& g)
{
    if (! sharedData->debugDisplay.load() || getWidth() < 300 || getHeight() < 250)
        return;
    g.setColour (findColour (StyleSheet::overlayColourId));
    g.drawLine (5.0f, 5.0f, 5.0f, (float) getHeight() - 5.0f);

    const auto least = jmin (1.0f - curvePath.getBounds().getY(), 0.5f);
    const auto v = least > 0.0f ? 20.0f * std::log10 (least) : -100.0f;
    g.setColour (Colour (0xffd3d3d3).withAlpha ((uint8) 0x73));
    g.setFont (Font (10.0f));
    g.drawText ("m " + String (v) + "dB", 10, 10, 50, 15, Justification::centredLeft, true);
}

void FilterGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    if (spectrumView != nullptr)
        spectrumView->setBounds (1, 1, w - 2, h - 2);
    // The selectors stack in the top right corner with 2 px gaps: 2 + 20 + 2 puts the order box at
    // 24.
    typeSelector.setBounds (w - 52, 2, 50, 20);
    orderBox.setBounds (w - 52, 24, 50, 20);
    XY_Graph::resized();
}

// ---- hover ---------------------------------------------------------------------------

void FilterGraph::mouseEnter (const MouseEvent&)
{
    typeSelector.toFront (false);
    if (! showOnHover)
        return;
    // fadeIn also makes a hidden component visible, which is how the order box comes to be shown.
    animator.fadeIn (&typeSelector, fadeInMs);
    animator.fadeIn (&orderBox, fadeInMs);
}

void FilterGraph::mouseExit (const MouseEvent& e)
{
    fadeOutUnlessHovered (e);
}

void FilterGraph::fadeOutUnlessHovered (const MouseEvent& e)
{
    if (! showOnHover)
        return;
    // At an exit the source already names the component the pointer went to.
    auto* under = e.source.getComponentUnderMouse();
    // Moving from the graph onto a selector also counts as an exit, but the pointer is then over a
    // child and nothing fades. Over no component at all, under is null, both tests fail and the
    // fade starts.
    if (under == this || isParentOf (under))
        return;
    animator.fadeOut (&typeSelector, fadeOutMs);
    animator.fadeOut (&orderBox, fadeOutMs);
}

void FilterGraph::changeListenerCallback (ChangeBroadcaster*)
{
    refreshFromProcessor();
}
